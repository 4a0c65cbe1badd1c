// The licence index as the archive brings it: the same map whole and fed
// in pieces, and the country walk over it, with the user's locale looked
// up in every LCID list.
#include "ui/licenseini.h"
#include <cstdint>
#include <cstdlib>

namespace
{
bool ReadIndex(const uint8_t* pbData, size_t cbData, size_t cbPiece, IniSectionMap& map)
{
    CLicenseIniReader reader(map);
    for (size_t i = 0; i < cbData; i += cbPiece)
    {
        if (!reader.Feed(pbData + i, cbData - i < cbPiece ? cbData - i : cbPiece))
        {
            return false;
        }
    }
    return reader.Finish();
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pbData, size_t cbData)
{
    if (cbData == 0)
    {
        return 0;
    }
    size_t cbPiece = static_cast<size_t>(pbData[0]) + 1;
    IniSectionMap whole;
    IniSectionMap pieces;
    bool fWhole = ReadIndex(pbData + 1, cbData - 1, cbData, whole);
    bool fPieces = ReadIndex(pbData + 1, cbData - 1, cbPiece, pieces);
    if (fWhole != fPieces || (fWhole && whole != pieces))
    {
        abort();
    }
    for (const LicenseCountry& country : ListLicenseCountries(whole))
    {
        IsLcidListed(country.strLcids, L"1033");
        IsLcidListed(country.strLcids, country.strCountry);
        if (country.fHasFile && whole.find(country.strSection) == whole.end())
        {
            abort();
        }
    }
    return 0;
}
