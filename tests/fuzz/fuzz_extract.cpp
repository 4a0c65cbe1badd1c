// ExtractZipArchive over an in-memory folder: every file and folder it
// makes lies inside the target folder (the file system ends the run
// otherwise), and with the licence archive's cap it never writes more.
#include "engine/zip.h"
#include "memfs.h"
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pbData, size_t cbData)
{
    if (cbData == 0)
    {
        return 0;
    }
    // The first byte chooses the cap: none, as for packages, or a small one.
    const unsigned long long cbCap = pbData[0] & 1 ? ~0ULL : static_cast<unsigned long long>(pbData[0]) * 64;
    ResetMemoryFiles(L"C:\\Temp\\{GUID}");
    ExtractOpenArchive(unzOpenMemory(pbData + 1, cbData - 1), L"C:\\Temp\\{GUID}\\", cbCap);
    if (cbCap != ~0ULL && GetBytesWritten() > cbCap)
    {
        abort();
    }
    return 0;
}
