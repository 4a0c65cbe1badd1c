#pragma once
// The reader's own view of an open archive, shared by its directory reader
// and its entry reader.
#include "unzip/unzip.h"
#include <memory>
#include <vector>

namespace unzip
{
constexpr unsigned long c_dwLocalSignature = 0x04034b50;
constexpr size_t c_cbLocalHeader = 30;

unsigned ReadU16(const unsigned char* p);
unsigned long ReadU32(const unsigned char* p);
unsigned long long ReadU64(const unsigned char* p);

struct Entry
{
    unz_file_info64 info;
    // Where the name lies in the directory, which the archive keeps: one
    // allocation for all names, however many entries.
    size_t iName;
    unsigned long long ullLocalOffset;
    // Where the next entry's local header, or the directory, begins: the
    // entry's data must end there, or it overlaps another entry.
    unsigned long long ullDataLimit;
};

// The entry being read: where its data is and how far reading has come.
struct OpenEntry
{
    bool fOpen = false;
    bool fDeflated = false;
    z_stream stream = {};
    unsigned long long ullDataOffset = 0;
    unsigned long long ullCompressedLeft = 0;
    unsigned long long ullUncompressedLeft = 0;
    unsigned long ulCrc = 0;
    bool fStreamEnded = false;
    std::unique_ptr<unsigned char[]> input;
};

struct Archive
{
    unz_source source = {};
    unsigned long long ullSize = 0;
    std::unique_ptr<unsigned char[]> directory;
    std::vector<Entry> entries;
    size_t iCurrent = 0;
    OpenEntry current;

    ~Archive();
    bool ReadAt(unsigned long long ullOffset, void* pBuffer, size_t cb);
    const char* GetName(const Entry& entry) const { return reinterpret_cast<const char*>(directory.get()) + entry.iName; }
};

// Reads the end record (the zip64 one where the archive has one) and every
// central record; false for a damaged, spanned or split archive.
bool ReadCentralDirectory(Archive& archive);
}
