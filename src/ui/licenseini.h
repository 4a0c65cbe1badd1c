#pragma once
#include <windows.h>
#include <map>
#include <string>
#include <vector>

// The licence archive's index: section name to key to value, both levels in
// ordinal (code unit) order, names and keys case-sensitive.
using IniKeyMap = std::map<std::wstring, std::wstring>;
using IniSectionMap = std::map<std::wstring, IniKeyMap>;

// Applies one line of the index file to the map: trims it, skips comments
// (lines starting with one of szCommentChars), switches the current section
// on a header and stores "key = value" pairs while the section has a name.
void ParseIniLine(const std::wstring& strLine, LPCWSTR szCommentChars, std::wstring& strSection, IniSectionMap& map);

// Reads an 8-bit index file, each byte one character; true when it could be
// opened and at least one key was stored. A line longer than INI_MAX_LINE
// makes the whole index unreadable.
constexpr size_t INI_MAX_LINE = 0x10000;

// The index read from 8-bit text fed in pieces of any size, each byte one
// character; the same map whatever the pieces.
class CLicenseIniReader
{
public:
    explicit CLicenseIniReader(IniSectionMap& map) : m_map(map) {}
    // False once a line is over INI_MAX_LINE: the whole index is unreadable.
    bool Feed(const unsigned char* pbData, size_t cbData);
    // Applies the last line; false when the index is unreadable.
    bool Finish();

private:
    IniSectionMap& m_map;
    std::wstring m_strSection;
    std::wstring m_strLine;
    bool m_fTooLong = false;
};

// One country of the licence index: a section that names both a Country
// and an LCID list, and its LicenseFile if it has one.
struct LicenseCountry
{
    std::wstring strSection;
    std::wstring strCountry;
    std::wstring strLcids;
    std::wstring strFile;
    bool fHasFile;
};
// The countries of the index, in the index's section order.
std::vector<LicenseCountry> ListLicenseCountries(const IniSectionMap& map);
bool ReadLicenseIni(LPCWSTR szPath, IniSectionMap& map);

// Whether a list of locale identifiers separated by runs of ',', ';' and
// ' ' names the given one (case-insensitive).
bool IsLcidListed(const std::wstring& strList, const std::wstring& strLcid);
