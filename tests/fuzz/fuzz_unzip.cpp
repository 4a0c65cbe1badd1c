// The zip reader driven as extraction drives it: every entry opened and
// read to its end. An entry that closes without error must have yielded
// exactly its declared size and CRC.
#include "unzip/unzip.h"
#include <cstdint>
#include <cstdlib>

namespace
{
// Far above any test archive, low enough to keep each input quick.
constexpr unsigned long c_cbReadLimit = 8u << 20;

void ReadEntry(unzFile file)
{
    unz_file_info64 info = {};
    char szName[260];
    if (unzGetCurrentFileInfo64(file, &info, szName, sizeof(szName), nullptr, 0, nullptr, 0) != UNZ_OK ||
        unzOpenCurrentFile(file) != UNZ_OK)
    {
        return;
    }
    static unsigned char s_rgbBuffer[65536];
    unsigned long long cbTotal = 0;
    uLong ulCrc = crc32(0, nullptr, 0);
    int nRead = 0;
    while ((nRead = unzReadCurrentFile(file, s_rgbBuffer, sizeof(s_rgbBuffer))) > 0 && cbTotal < c_cbReadLimit)
    {
        cbTotal += static_cast<unsigned long long>(nRead);
        ulCrc = crc32(ulCrc, s_rgbBuffer, static_cast<uInt>(nRead));
    }
    int nClose = unzCloseCurrentFile(file);
    if (nRead == 0 && nClose == UNZ_OK && (cbTotal != info.uncompressed_size || ulCrc != info.crc))
    {
        // A whole entry that is not what the directory declares.
        abort();
    }
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pbData, size_t cbData)
{
    unzFile file = unzOpenMemory(pbData, cbData);
    if (!file)
    {
        return 0;
    }
    unz_global_info64 global = {};
    if (unzGetGlobalInfo64(file, &global) != UNZ_OK)
    {
        abort();
    }
    int nResult = unzGoToFirstFile(file);
    for (unsigned long long i = 0; nResult == UNZ_OK && i <= global.number_entry; ++i)
    {
        ReadEntry(file);
        nResult = unzGoToNextFile(file);
    }
    unzClose(file);
    return 0;
}
