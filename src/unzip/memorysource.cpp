#include "unzip/unzip.h"
#include <new>
#include <string.h>

// An archive held in memory as the reader's source: the fuzzer's input, and
// any caller that has the bytes already.
namespace
{
struct MemorySource
{
    const unsigned char* pData;
};

int ReadMemory(void* pvOpaque, unsigned long long ullOffset, void* pBuffer, size_t cb)
{
    // The archive has checked the range against the size already.
    memcpy(pBuffer, static_cast<MemorySource*>(pvOpaque)->pData + ullOffset, cb);
    return 1;
}

void CloseMemory(void* pvOpaque)
{
    delete static_cast<MemorySource*>(pvOpaque);
}
}

extern "C" unzFile unzOpenMemory(const void* data, size_t size)
{
    MemorySource* pMemory = data || size == 0 ? new (std::nothrow) MemorySource{static_cast<const unsigned char*>(data)}
                                             : nullptr;
    if (!pMemory)
    {
        return nullptr;
    }
    unz_source source = {pMemory, ReadMemory, CloseMemory, size};
    return unzOpenSource(&source);
}
