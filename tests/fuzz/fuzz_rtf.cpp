// The RTF limit scanner gives the same answer for a document whole and fed
// in chunks of any size (the licence is read 64 KB at a time).
#include "ui/rtfcheck.h"
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pbData, size_t cbData)
{
    if (cbData == 0)
    {
        return 0;
    }
    // The first byte chooses the chunk size; the rest is the document.
    size_t cbChunk = static_cast<size_t>(pbData[0]) + 1;
    const char* pchDocument = reinterpret_cast<const char*>(pbData + 1);
    size_t cchDocument = cbData - 1;
    CRtfLimitScanner whole;
    whole.Scan(pchDocument, cchDocument);
    CRtfLimitScanner chunked;
    for (size_t i = 0; i < cchDocument; i += cbChunk)
    {
        chunked.Scan(pchDocument + i, cchDocument - i < cbChunk ? cchDocument - i : cbChunk);
    }
    if (whole.IsWithinLimits() != chunked.IsWithinLimits() || whole.GetMaxDepth() != chunked.GetMaxDepth())
    {
        abort();
    }
    return 0;
}
