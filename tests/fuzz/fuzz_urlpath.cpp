// Package URLs, the layout paths and the mirror URLs they map to: a path
// that a layout accepts is always relative, below the layout, and of
// named segments. The text is "base\ninstall path\nmirrors".
#include "manifest/urlpath.h"
#include "fuzztext.h"
#include <cstdint>
#include <cstdlib>

namespace
{
// Every mirror URL is a listed origin with the URL's own rest, and an https
// URL is never sent to a plain one.
void CheckMirrors(LPCWSTR szUrl, LPCWSTR szOrigin, LPCWSTR szMirrors)
{
    std::vector<std::wstring> urls;
    ComposeMirrorUrls(szUrl, szOrigin, szMirrors, &urls);
    const std::wstring strRest = wcslen(szUrl) >= wcslen(szOrigin) ? szUrl + wcslen(szOrigin) : L"";
    const bool fSecure = _wcsnicmp(szUrl, L"https://", 8) == 0;
    for (const std::wstring& strUrl : urls)
    {
        if (strUrl.size() < strRest.size() || strUrl.compare(strUrl.size() - strRest.size(), std::wstring::npos, strRest) != 0 ||
            (fSecure && _wcsnicmp(strUrl.c_str(), L"https://", 8) != 0) ||
            std::wstring(szMirrors).find(strUrl.substr(0, strUrl.size() - strRest.size())) == std::wstring::npos)
        {
            abort();
        }
    }
}
}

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
    CheckMirrors(strUrl.c_str(), strBase.c_str(), parts.size() > 2 ? parts[2].c_str() : L"");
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
