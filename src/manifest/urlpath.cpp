/*
 * Turns the manifest's relative package paths into URLs, URLs back into paths inside an offline
 * layout, and URLs into their mirror URLs. Each function works only on the text it is given. A
 * layout path reaches the caller only when DecodeRelativePart has decoded the URL's rest and
 * HasOnlyNamedSegments has accepted every segment of the result.
 */
#include "manifest/urlpath.h"
#include "diag/safestr.h"
#include <wchar.h>

namespace
{
// The value of one hex digit in either case, or -1 for anything else, the terminating null
// included.
int HexValue(WCHAR ch)
{
    if (ch >= L'0' && ch <= L'9')
    {
        return ch - L'0';
    }
    if (ch >= L'a' && ch <= L'f')
    {
        return ch - L'a' + 10;
    }
    return ch >= L'A' && ch <= L'F' ? ch - L'A' + 10 : -1;
}

// Decodes %XX escapes; false on a broken escape or a character that has
// no place in a file name.
bool DecodeRelativePart(LPCWSTR szRest, std::wstring* pstrDecoded)
{
    for (LPCWSTR p = szRest; *p; ++p)
    {
        WCHAR ch = *p;
        if (ch == L'%')
        {
            int nHigh = HexValue(p[1]);
            // The low digit is read only when the high one was valid, so a "%" just before the end
            // never reads past the terminator.
            int nLow = nHigh < 0 ? -1 : HexValue(p[2]);
            if (nLow < 0)
            {
                return false;
            }
            ch = static_cast<WCHAR>(nHigh * 16 + nLow);
            p += 2;
        }
        // Checked after decoding, so "%3A" is refused just like ":", and a decoded "%2F" becomes a
        // separator just like "/".
        if (ch < 0x20 || wcschr(L":*?\"<>|#", ch))
        {
            return false;
        }
        pstrDecoded->push_back(ch == L'/' ? L'\\' : ch);
    }
    return true;
}

// Every segment is a name that Windows keeps as it is: none empty, and
// none ending in a dot or a blank, which the platform strips (so "a." and
// "a" would be one file) and which "." and ".." are the worst of.
bool HasOnlyNamedSegments(const std::wstring& strPath)
{
    size_t iStart = 0;
    while (iStart <= strPath.size())
    {
        size_t iEnd = strPath.find(L'\\', iStart);
        std::wstring strSegment = strPath.substr(iStart, iEnd == std::wstring::npos ? std::wstring::npos : iEnd - iStart);
        if (strSegment.empty() || strSegment.back() == L'.' || strSegment.back() == L' ')
        {
            return false;
        }
        if (iEnd == std::wstring::npos)
        {
            break;
        }
        iStart = iEnd + 1;
    }
    return true;
}
}

bool ComposePackageUrl(LPCWSTR szBaseUrl, LPCWSTR szInstall, LPWSTR szUrl, size_t cchUrl)
{
    LPCWSTR szBase = szBaseUrl ? szBaseUrl : L"";
    size_t cchBase = wcslen(szBase);
    bool fHasSlash = cchBase != 0 && szBase[cchBase - 1] == L'/';
    return SUCCEEDED(SafeCopy(szUrl, cchUrl, szBase)) && (fHasSlash || SUCCEEDED(SafeAppend(szUrl, cchUrl, L"/"))) &&
           SUCCEEDED(SafeAppend(szUrl, cchUrl, szInstall));
}

bool ComposeLayoutRelativePath(LPCWSTR szBase, LPCWSTR szUrl, std::wstring* pstrRelative)
{
    pstrRelative->clear();
    if (!szBase || !szUrl || szBase[0] == L'\0')
    {
        return false;
    }
    size_t cchBase = wcslen(szBase);
    if (_wcsnicmp(szUrl, szBase, cchBase) != 0)
    {
        return false;
    }
    std::wstring strDecoded;
    if (!DecodeRelativePart(szUrl + cchBase, &strDecoded) || !HasOnlyNamedSegments(strDecoded))
    {
        return false;
    }
    *pstrRelative = strDecoded;
    return true;
}

void ComposeMirrorUrls(LPCWSTR szUrl, LPCWSTR szOrigin, LPCWSTR szMirrors, std::vector<std::wstring>* pUrls)
{
    pUrls->clear();
    const size_t cchOrigin = wcslen(szOrigin);
    if (cchOrigin == 0 || _wcsnicmp(szUrl, szOrigin, cchOrigin) != 0 ||
        (szUrl[cchOrigin] != L'/' && szUrl[cchOrigin] != L'\0'))
    {
        return;
    }
    const bool fSecure = _wcsnicmp(szUrl, L"https://", 8) == 0;
    for (LPCWSTR p = szMirrors; p && *p;)
    {
        LPCWSTR szEnd = wcschr(p, L';');
        std::wstring strMirror(p, szEnd ? szEnd : p + wcslen(p));
        p = szEnd ? szEnd + 1 : nullptr;
        if (!strMirror.empty() && (!fSecure || _wcsnicmp(strMirror.c_str(), L"https://", 8) == 0))
        {
            pUrls->push_back(strMirror + (szUrl + cchOrigin));
        }
    }
}
