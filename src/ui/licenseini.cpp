/*
 * Turns the licence index text into a two-level map and reads countries out of it.
 * CLicenseIniReader gathers bytes into a line and hands each finished line to ParseIniLine, which
 * carries the current section name in the reader from line to line. Finish must follow the last
 * Feed so that a final line without a newline still counts. ListLicenseCountries then walks the
 * finished map.
 */
#include "ui/licenseini.h"
#include "diag/safestr.h"
#include <new>
#include <wctype.h>

namespace
{
// Only characters that iswspace accepts are stripped, which includes the '\r' ending a Windows
// line; an all-blank text comes back empty.
std::wstring TrimText(const std::wstring& strText)
{
    size_t nFirst = 0;
    size_t nEnd = strText.size();
    while (nFirst < nEnd && iswspace(strText[nFirst]))
    {
        ++nFirst;
    }
    while (nEnd > nFirst && iswspace(strText[nEnd - 1]))
    {
        --nEnd;
    }
    return strText.substr(nFirst, nEnd - nFirst);
}
}

void ParseIniLine(const std::wstring& strLine, LPCWSTR szCommentChars, std::wstring& strSection, IniSectionMap& map)
{
    std::wstring strTrimmed = TrimText(strLine);
    if (strTrimmed.empty() || wcschr(szCommentChars, strTrimmed[0]))
    {
        return;
    }
    size_t nOpen = strTrimmed.find(L'[');
    size_t nClose = strTrimmed.rfind(L']');
    // Any line holding both brackets is a header unless they stand as "][": "[Country1]" names
    // section "Country1", while a ']' before the '[' clears the name, so keys are dropped until
    // the next named header.
    if (nOpen != std::wstring::npos && nClose != std::wstring::npos && nOpen != nClose + 1)
    {
        strSection = nClose > nOpen ? strTrimmed.substr(nOpen + 1, nClose - nOpen - 1) : std::wstring();
        return;
    }
    if (strSection.empty())
    {
        return;
    }
    // Only the first '=' splits, so "File = a=b.rtf" stores "a=b.rtf" under "File"; an empty key
    // or value is skipped, and a repeated key keeps its last value.
    size_t nEquals = strTrimmed.find(L'=');
    if (nEquals == std::wstring::npos)
    {
        return;
    }
    std::wstring strKey = TrimText(strTrimmed.substr(0, nEquals));
    std::wstring strValue = TrimText(strTrimmed.substr(nEquals + 1));
    if (!strKey.empty() && !strValue.empty())
    {
        map[strSection][strKey] = strValue;
    }
}

bool CLicenseIniReader::Feed(const unsigned char* pbData, size_t cbData)
{
    // Lines are handed on as they end, so memory grows with the longest
    // line only, whatever the file's size.
    for (size_t i = 0; i < cbData && !m_fTooLong; ++i)
    {
        if (pbData[i] == '\n')
        {
            ParseIniLine(m_strLine, L"#=-~", m_strSection, m_map);
            m_strLine.clear();
        }
        else if (m_strLine.size() >= INI_MAX_LINE)
        {
            m_fTooLong = true;
        }
        else
        {
            m_strLine.push_back(static_cast<wchar_t>(pbData[i]));
        }
    }
    return !m_fTooLong;
}

bool CLicenseIniReader::Finish()
{
    if (!m_fTooLong)
    {
        ParseIniLine(m_strLine, L"#=-~", m_strSection, m_map);
        m_strLine.clear();
    }
    return !m_fTooLong;
}

std::vector<LicenseCountry> ListLicenseCountries(const IniSectionMap& map)
{
    std::vector<LicenseCountry> countries;
    for (const auto& section : map)
    {
        const IniKeyMap& keys = section.second;
        auto itCountry = keys.find(L"Country");
        auto itLcid = keys.find(L"LCID");
        if (itCountry == keys.end() || itLcid == keys.end())
        {
            continue;
        }
        auto itFile = keys.find(L"LicenseFile");
        countries.push_back({section.first, itCountry->second, itLcid->second,
                             itFile == keys.end() ? std::wstring() : itFile->second, itFile != keys.end()});
    }
    return countries;
}

bool IsLcidListed(const std::wstring& strList, const std::wstring& strLcid)
{
    static const wchar_t c_szSeparators[] = L",; ";
    // Example: list "1033, 2057;3081" and "2057" gives tokens "1033", then "2057", which matches;
    // an empty or separator-only list gives false.
    size_t nStart = strList.find_first_not_of(c_szSeparators);
    while (nStart != std::wstring::npos)
    {
        size_t nEnd = strList.find_first_of(c_szSeparators, nStart);
        std::wstring strToken = strList.substr(nStart, nEnd == std::wstring::npos ? std::wstring::npos : nEnd - nStart);
        if (IsTextEqualNoCase(strToken.c_str(), strLcid.c_str()))
        {
            return true;
        }
        nStart = nEnd == std::wstring::npos ? nEnd : strList.find_first_not_of(c_szSeparators, nEnd);
    }
    return false;
}
