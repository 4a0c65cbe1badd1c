// The version file as the server sends it, and the comparison with the
// installed version: the same verdict whichever way round, never both.
#include "manifest/version.h"
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pbData, size_t cbData)
{
    std::string_view strFile(reinterpret_cast<const char*>(pbData), cbData);
    // A second version rides behind the first NUL, for the comparison.
    size_t iSplit = strFile.find('\0');
    std::wstring strOnline = ExtractOnlineVersion(strFile.substr(0, iSplit));
    std::wstring strLocal = iSplit == std::string_view::npos ? std::wstring(L"2.0.0.0")
                                                             : ExtractOnlineVersion(strFile.substr(iSplit + 1));
    std::wstring rgOnline[4];
    std::wstring rgLocal[4];
    if (!ParseVersion(strOnline.c_str(), rgOnline) || !ParseVersion(strLocal.c_str(), rgLocal))
    {
        return 0;
    }
    if (IsVersionNewer(rgOnline, rgLocal) && IsVersionNewer(rgLocal, rgOnline))
    {
        abort();
    }
    if (IsVersionNewer(rgOnline, rgOnline))
    {
        abort();
    }
    return 0;
}
