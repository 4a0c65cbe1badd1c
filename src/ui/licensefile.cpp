#include "ui/licenseini.h"
#include "platform/owners.h"

// The licence index read from its file in the licence folder.

namespace
{
// Reads the open file line by line; false for a line over the limit.
bool ParseIniFile(HANDLE hFile, IniSectionMap& map)
{
    CLicenseIniReader reader(map);
    BYTE rgbBuffer[4096];
    DWORD cbRead = 0;
    while (ReadFile(hFile, rgbBuffer, sizeof(rgbBuffer), &cbRead, nullptr) && cbRead != 0)
    {
        if (!reader.Feed(rgbBuffer, cbRead))
        {
            return false;
        }
    }
    return reader.Finish();
}
}

bool ReadLicenseIni(LPCWSTR szPath, IniSectionMap& map)
{
    CFileHandle file(CreateFileW(szPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.IsValid())
    {
        return false;
    }
    // The index comes from the licence archive, whose whole unpacked size
    // is bounded: its map cannot outgrow memory.
    const bool fRead = ParseIniFile(file.Get(), map);
    if (!fRead)
    {
        map.clear();
    }
    return fRead && !map.empty();
}
