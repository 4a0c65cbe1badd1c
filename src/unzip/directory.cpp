// The archive's directory: the end record, the zip64 end record and its
// locator, and the central records with their zip64 extra fields.
#include "unzip/archive.h"
#include <algorithm>
#include <new>

namespace unzip
{
namespace
{
constexpr unsigned long c_dwEndSignature = 0x06054b50;
constexpr unsigned long c_dwZip64EndSignature = 0x06064b50;
constexpr unsigned long c_dwZip64LocatorSignature = 0x07064b50;
constexpr unsigned long c_dwCentralSignature = 0x02014b50;
constexpr size_t c_cbEndRecord = 22;
constexpr size_t c_cbZip64EndRecord = 56;
constexpr size_t c_cbZip64Locator = 20;
constexpr size_t c_cbCentralHeader = 46;
constexpr size_t c_cbMaxComment = 0xFFFF;
constexpr unsigned c_idZip64Extra = 0x0001;

// Where the directory lies and how many records it holds.
struct Directory
{
    unsigned long long ullEntries;
    unsigned long long ullSize;
    unsigned long long ullOffset;
    // The first byte after the directory: the (zip64) end record.
    unsigned long long ullEnd;
};

// Finds the end record in the file's last bytes; its offset in the file.
bool FindEndRecord(Archive& archive, unsigned char* pRecord, unsigned long long* pullOffset)
{
    const size_t cbTail = static_cast<size_t>(std::min<unsigned long long>(archive.ullSize, c_cbEndRecord + c_cbMaxComment));
    std::vector<unsigned char> tail(cbTail);
    if (cbTail < c_cbEndRecord || !archive.ReadAt(archive.ullSize - cbTail, tail.data(), cbTail))
    {
        return false;
    }
    for (size_t iEnd = cbTail - c_cbEndRecord + 1; iEnd-- > 0;)
    {
        if (ReadU32(&tail[iEnd]) == c_dwEndSignature)
        {
            std::copy(&tail[iEnd], &tail[iEnd] + c_cbEndRecord, pRecord);
            *pullOffset = archive.ullSize - cbTail + iEnd;
            return true;
        }
    }
    return false;
}

// The zip64 end record that the locator before the end record names;
// without a locator the end record's own values stand.
bool ReadZip64End(Archive& archive, unsigned long long ullEndRecord, Directory* pDirectory)
{
    unsigned char rgLocator[c_cbZip64Locator];
    unsigned char rgRecord[c_cbZip64EndRecord];
    if (ullEndRecord < c_cbZip64Locator ||
        !archive.ReadAt(ullEndRecord - c_cbZip64Locator, rgLocator, c_cbZip64Locator) ||
        ReadU32(rgLocator) != c_dwZip64LocatorSignature)
    {
        return true;
    }
    if (ReadU32(rgLocator + 4) != 0 || ReadU32(rgLocator + 16) > 1)
    {
        return false;
    }
    const unsigned long long ullRecord = ReadU64(rgLocator + 8);
    if (ullRecord > ullEndRecord - c_cbZip64Locator || !archive.ReadAt(ullRecord, rgRecord, c_cbZip64EndRecord) ||
        ReadU32(rgRecord) != c_dwZip64EndSignature || ReadU32(rgRecord + 16) != 0 || ReadU32(rgRecord + 20) != 0 ||
        ReadU64(rgRecord + 24) != ReadU64(rgRecord + 32))
    {
        // Another disk's: a split archive.
        return false;
    }
    pDirectory->ullEntries = ReadU64(rgRecord + 32);
    pDirectory->ullSize = ReadU64(rgRecord + 40);
    pDirectory->ullOffset = ReadU64(rgRecord + 48);
    pDirectory->ullEnd = ullRecord;
    return true;
}

bool ReadDirectoryPlace(Archive& archive, Directory* pDirectory)
{
    unsigned char rgEnd[c_cbEndRecord];
    unsigned long long ullEndRecord = 0;
    if (!FindEndRecord(archive, rgEnd, &ullEndRecord))
    {
        return false;
    }
    const unsigned nEntries = ReadU16(rgEnd + 10);
    if (ReadU16(rgEnd + 4) != 0 || ReadU16(rgEnd + 6) != 0 || nEntries != ReadU16(rgEnd + 8))
    {
        // Spanned or split over several files.
        return false;
    }
    *pDirectory = {nEntries, ReadU32(rgEnd + 12), ReadU32(rgEnd + 16), ullEndRecord};
    const bool fMarked = nEntries == 0xFFFF || pDirectory->ullSize == 0xFFFFFFFFul || pDirectory->ullOffset == 0xFFFFFFFFul;
    if (fMarked && !ReadZip64End(archive, ullEndRecord, pDirectory))
    {
        return false;
    }
    // The directory lies before its end record, and holds at least a
    // whole record per entry, before anything is allocated for it.
    return pDirectory->ullOffset <= pDirectory->ullEnd &&
           pDirectory->ullSize <= pDirectory->ullEnd - pDirectory->ullOffset &&
           pDirectory->ullEntries <= pDirectory->ullSize / c_cbCentralHeader;
}

// Takes the 64-bit values that the zip64 extra field holds for the fields
// that the record marks as too large, in the format's order.
bool ReadZip64Extra(const unsigned char* pExtra, size_t cbExtra, unz_file_info64& info, unsigned long long* pullOffset,
                    bool fDiskMarked)
{
    const bool fNeeded = info.uncompressed_size == 0xFFFFFFFFul || info.compressed_size == 0xFFFFFFFFul ||
                         *pullOffset == 0xFFFFFFFFul || fDiskMarked;
    for (size_t i = 0; i + 4 <= cbExtra;)
    {
        const unsigned id = ReadU16(pExtra + i);
        const size_t cbField = ReadU16(pExtra + i + 2);
        if (cbField > cbExtra - i - 4)
        {
            return false;
        }
        const unsigned char* p = pExtra + i + 4;
        const unsigned char* pEnd = p + cbField;
        if (id == c_idZip64Extra)
        {
            for (unsigned long long* pullValue : {&info.uncompressed_size, &info.compressed_size, pullOffset})
            {
                if (*pullValue == 0xFFFFFFFFul)
                {
                    if (pEnd - p < 8)
                    {
                        return false;
                    }
                    *pullValue = ReadU64(p);
                    p += 8;
                }
            }
            return !fDiskMarked || (pEnd - p >= 4 && ReadU32(p) == 0);
        }
        i += 4 + cbField;
    }
    return !fNeeded;
}

// Reads the central record at iPos into the entry and moves iPos past it;
// false when it is not a whole record.
bool ReadCentralEntry(const unsigned char* pDirectory, size_t cbDirectory, size_t& iPos, Entry& entry)
{
    if (cbDirectory - iPos < c_cbCentralHeader || ReadU32(pDirectory + iPos) != c_dwCentralSignature)
    {
        return false;
    }
    const unsigned char* p = pDirectory + iPos;
    unz_file_info64& info = entry.info;
    info.version = ReadU16(p + 4);
    info.version_needed = ReadU16(p + 6);
    info.flag = ReadU16(p + 8);
    info.compression_method = ReadU16(p + 10);
    info.dosDate = ReadU32(p + 12);
    info.crc = ReadU32(p + 16);
    info.compressed_size = ReadU32(p + 20);
    info.uncompressed_size = ReadU32(p + 24);
    info.size_filename = ReadU16(p + 28);
    info.size_file_extra = ReadU16(p + 30);
    info.size_file_comment = ReadU16(p + 32);
    info.disk_num_start = ReadU16(p + 34);
    info.internal_fa = ReadU16(p + 36);
    info.external_fa = ReadU32(p + 38);
    entry.ullLocalOffset = ReadU32(p + 42);
    const size_t cbRecord = c_cbCentralHeader + info.size_filename + info.size_file_extra + info.size_file_comment;
    const unsigned char* pExtra = p + c_cbCentralHeader + info.size_filename;
    if (cbRecord > cbDirectory - iPos ||
        !ReadZip64Extra(pExtra, info.size_file_extra, info, &entry.ullLocalOffset, info.disk_num_start == 0xFFFF) ||
        (info.disk_num_start != 0 && info.disk_num_start != 0xFFFF))
    {
        return false;
    }
    entry.iName = iPos + c_cbCentralHeader;
    const unsigned uDate = static_cast<unsigned>(info.dosDate >> 16);
    const unsigned uTime = static_cast<unsigned>(info.dosDate & 0xFFFF);
    info.tmu_date.tm_mday = uDate & 0x1F;
    info.tmu_date.tm_mon = ((uDate >> 5) & 0x0F) - 1;
    info.tmu_date.tm_year = ((uDate >> 9) & 0x7F) + 1980;
    info.tmu_date.tm_hour = (uTime >> 11) & 0x1F;
    info.tmu_date.tm_min = (uTime >> 5) & 0x3F;
    info.tmu_date.tm_sec = (uTime & 0x1F) * 2;
    iPos += cbRecord;
    return true;
}

// Each entry's data may reach only to the next local header in the file,
// or to the directory: two entries that share bytes are a zip bomb.
void SetDataLimits(Archive& archive, unsigned long long ullDirectory)
{
    std::vector<size_t> order(archive.entries.size());
    for (size_t i = 0; i < order.size(); ++i)
    {
        order[i] = i;
    }
    std::sort(order.begin(), order.end(), [&archive](size_t a, size_t b) {
        return archive.entries[a].ullLocalOffset < archive.entries[b].ullLocalOffset;
    });
    for (size_t k = 0; k < order.size(); ++k)
    {
        archive.entries[order[k]].ullDataLimit =
            k + 1 < order.size() ? archive.entries[order[k + 1]].ullLocalOffset : ullDirectory;
    }
}
}

bool ReadCentralDirectory(Archive& archive)
{
    Directory directory = {};
    if (!ReadDirectoryPlace(archive, &directory) || directory.ullSize > static_cast<size_t>(-1))
    {
        return false;
    }
    const size_t cbDirectory = static_cast<size_t>(directory.ullSize);
    archive.directory.reset(new (std::nothrow) unsigned char[cbDirectory ? cbDirectory : 1]);
    const unsigned char* pDirectory = archive.directory.get();
    if (!pDirectory || !archive.ReadAt(directory.ullOffset, archive.directory.get(), cbDirectory))
    {
        return false;
    }
    archive.entries.reserve(static_cast<size_t>(directory.ullEntries));
    size_t iPos = 0;
    for (unsigned long long n = 0; n < directory.ullEntries; ++n)
    {
        Entry entry = {};
        if (!ReadCentralEntry(pDirectory, cbDirectory, iPos, entry))
        {
            return false;
        }
        archive.entries.push_back(std::move(entry));
    }
    SetDataLimits(archive, directory.ullOffset);
    return true;
}
}
