/*
 * Splits a dotted four-part version into its digit strings, compares two such versions part by
 * part as decimals of any length, and takes the online version out of the version file's first
 * word. Parts stay strings throughout, so no part is limited by the width of an integer type.
 */
#include "manifest/version.h"

namespace
{
bool IsDigits(const std::wstring& strPart)
{
    for (wchar_t ch : strPart)
    {
        if (ch < L'0' || ch > L'9')
        {
            return false;
        }
    }
    return true;
}

// The order of two parts of digits as numbers of any length (an empty part
// is 0): the platform's long would differ in width from host to host.
int CompareDecimal(const std::wstring& strFirst, const std::wstring& strSecond)
{
    // Leading zeros are stripped so that length decides first: "010" against "9" compares "10"
    // with "9" and gives 1, while "" and "000" both become empty and are equal.
    size_t iFirst = strFirst.find_first_not_of(L'0');
    size_t iSecond = strSecond.find_first_not_of(L'0');
    std::wstring strA = iFirst == std::wstring::npos ? std::wstring() : strFirst.substr(iFirst);
    std::wstring strB = iSecond == std::wstring::npos ? std::wstring() : strSecond.substr(iSecond);
    if (strA.size() != strB.size())
    {
        return strA.size() < strB.size() ? -1 : 1;
    }
    return strA.compare(strB) < 0 ? -1 : strA.compare(strB) > 0 ? 1 : 0;
}
}

bool ParseVersion(const wchar_t* szText, std::wstring rgParts[4])
{
    if (!szText)
    {
        return false;
    }
    std::wstring rgFound[4];
    size_t nPart = 0;
    for (const wchar_t* p = szText; *p; ++p)
    {
        if (*p == L'.')
        {
            // Checked before the next character is stored, so rgFound is never indexed past 3.
            // "1.2.3" fails below with nPart 2, while "1..3.4" passes with an empty second part.
            if (++nPart > 3)
            {
                return false;
            }
            continue;
        }
        rgFound[nPart].push_back(*p);
    }
    if (nPart != 3)
    {
        return false;
    }
    for (const std::wstring& strPart : rgFound)
    {
        if (!IsDigits(strPart))
        {
            return false;
        }
    }
    // rgParts is written only after every check has passed, so a failed parse leaves it untouched.
    for (size_t i = 0; i < 4; ++i)
    {
        rgParts[i] = rgFound[i];
    }
    return true;
}

bool IsVersionNewer(const std::wstring rgOnline[4], const std::wstring rgLocal[4])
{
    for (size_t i = 0; i < 4; ++i)
    {
        int nOrder = CompareDecimal(rgOnline[i], rgLocal[i]);
        if (nOrder != 0)
        {
            return nOrder > 0;
        }
    }
    // Equal versions are not newer.
    return false;
}

std::wstring ExtractOnlineVersion(std::string_view strFile)
{
    auto isSpace = [](char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n' || ch == '\v' || ch == '\f'; };
    size_t iStart = 0;
    while (iStart < strFile.size() && isSpace(strFile[iStart]))
    {
        ++iStart;
    }
    size_t iEnd = iStart;
    while (iEnd < strFile.size() && !isSpace(strFile[iEnd]) && strFile[iEnd] != '\0')
    {
        ++iEnd;
    }
    std::string_view strWord = strFile.substr(iStart, iEnd - iStart);
    size_t iHash = strWord.rfind('#');
    if (iHash == std::string_view::npos)
    {
        return std::wstring();
    }
    std::wstring strVersion;
    for (char ch : strWord.substr(iHash + 1))
    {
        // Each byte is one character.
        strVersion.push_back(static_cast<wchar_t>(static_cast<unsigned char>(ch)));
    }
    return strVersion;
}
