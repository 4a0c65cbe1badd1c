// Package URLs and the layout paths they map to: a path that a layout
// accepts is always relative, below the layout, and of named segments.
#include "engine/urlpath.h"
#include "fuzztext.h"
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pbData, size_t cbData)
{
    // The text is "base\ninstall path"; the URL is composed, then mapped.
    std::vector<std::wstring> parts = SplitLines(ToUnits(pbData, cbData));
    const std::wstring strBase = parts[0];
    const std::wstring strInstall = parts.size() > 1 ? parts[1] : std::wstring();
    std::wstring strUrl(strBase.size() + strInstall.size() + 2, L'\0');
    if (!ComposePackageUrl(strBase.c_str(), strInstall.c_str(), &strUrl[0], strUrl.size()))
    {
        abort();
    }
    std::wstring strRelative;
    const std::wstring strLayoutBase = L"https://downloads.example.com/esd/en/tessal/";
    if (!ComposeLayoutRelativePath(strLayoutBase.c_str(), strUrl.c_str(), &strRelative))
    {
        return 0;
    }
    if (strRelative.empty() || strRelative[0] == L'\\' || strRelative.find(L':') != std::wstring::npos ||
        strRelative.find(L'/') != std::wstring::npos || (L"\\" + strRelative + L"\\").find(L"\\..\\") != std::wstring::npos ||
        (L"\\" + strRelative + L"\\").find(L"\\.\\") != std::wstring::npos)
    {
        abort();
    }
    return 0;
}
