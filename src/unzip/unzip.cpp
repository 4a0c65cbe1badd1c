/*
 * Implements the reading API over an Archive. unzOpenSource reads the whole central directory
 * once. unzGoToFirstFile and unzGoToNextFile move iCurrent through the entries. unzOpenCurrentFile
 * checks the entry's local header and prepares either a stored copy or a raw inflate stream.
 * unzReadCurrentFile fills the caller's buffers while counting down the bytes left and building a
 * CRC, and unzCloseCurrentFile checks that CRC. Only one entry is open at a time; moving,
 * reopening or closing the archive ends it first.
 */
#include "unzip/archive.h"
#include <memory>
#include <new>
#include <string.h>
#include <algorithm>
#include <vector>

using namespace unzip;

namespace unzip
{
// Little-endian: the bytes 0x34 0x12 give 0x1234. The wider readers join two halves of the
// narrower one.
unsigned ReadU16(const unsigned char* p)
{
    return static_cast<unsigned>(p[0]) | (static_cast<unsigned>(p[1]) << 8);
}

unsigned long ReadU32(const unsigned char* p)
{
    return static_cast<unsigned long>(ReadU16(p)) | (static_cast<unsigned long>(ReadU16(p + 2)) << 16);
}

unsigned long long ReadU64(const unsigned char* p)
{
    return static_cast<unsigned long long>(ReadU32(p)) | (static_cast<unsigned long long>(ReadU32(p + 4)) << 32);
}

Archive::~Archive()
{
    // A stream exists only once an entry is open and deflated. Deleting an archive whose open
    // failed still closes its source.
    if (current.fOpen && current.fDeflated)
    {
        inflateEnd(&current.stream);
    }
    if (source.close)
    {
        source.close(source.opaque);
    }
}

bool Archive::ReadAt(unsigned long long ullOffset, void* pBuffer, size_t cb)
{
    // The range is checked without overflow before the source sees it. For example, with a size of
    // 100, offset 90 and cb 20 fail because 20 > 10.
    if (ullOffset > ullSize || cb > ullSize - ullOffset)
    {
        return false;
    }
    // A zero-length read succeeds without calling the source, so an empty name or directory needs
    // no valid buffer.
    return cb == 0 || source.read_at(source.opaque, ullOffset, pBuffer, cb) != 0;
}
}

namespace
{
// The compressed input is read in chunks of at most 64 KiB.
constexpr unsigned c_cbInput = 0x10000;
// Bit 0 of the entry's flags marks encryption.
constexpr uLong c_flagEncrypted = 1;

Archive* GetArchive(unzFile file)
{
    return static_cast<Archive*>(file);
}

void CloseCurrent(Archive& archive)
{
    if (archive.current.fOpen && archive.current.fDeflated)
    {
        inflateEnd(&archive.current.stream);
    }
    // Resetting to a default OpenEntry also frees the input buffer and clears fOpen.
    archive.current = OpenEntry();
}

int ReadStored(Archive& archive, unsigned char* pOut, unsigned cbWanted)
{
    OpenEntry& entry = archive.current;
    unsigned cb = cbWanted;
    // Stored data is never read past its declared size. Once nothing is left, the function returns
    // 0.
    if (cb > entry.ullCompressedLeft)
    {
        cb = static_cast<unsigned>(entry.ullCompressedLeft);
    }
    if (cb == 0)
    {
        return 0;
    }
    if (!archive.ReadAt(entry.ullDataOffset, pOut, cb))
    {
        return UNZ_ERRNO;
    }
    entry.ullDataOffset += cb;
    entry.ullCompressedLeft -= cb;
    // The open checked that stored entries have equal sizes, so this subtracts cb. The clamp keeps
    // the counter from wrapping all the same.
    entry.ullUncompressedLeft -= cb < entry.ullUncompressedLeft ? cb : entry.ullUncompressedLeft;
    entry.ulCrc = crc32(entry.ulCrc, pOut, cb);
    return static_cast<int>(cb);
}

int ReadDeflated(Archive& archive, unsigned char* pOut, unsigned cbWanted)
{
    OpenEntry& entry = archive.current;
    z_stream& stream = entry.stream;
    stream.next_out = pOut;
    stream.avail_out = cbWanted;
    // Runs until the caller's buffer is full or the deflate stream has ended.
    while (stream.avail_out > 0 && !entry.fStreamEnded)
    {
        if (stream.avail_in == 0 && entry.ullCompressedLeft > 0)
        {
            // For example, 100000 bytes left are read as 65536 and then 34464.
            unsigned cbIn = entry.ullCompressedLeft < c_cbInput ? static_cast<unsigned>(entry.ullCompressedLeft) : c_cbInput;
            if (!archive.ReadAt(entry.ullDataOffset, entry.input.get(), cbIn))
            {
                return UNZ_ERRNO;
            }
            entry.ullDataOffset += cbIn;
            entry.ullCompressedLeft -= cbIn;
            stream.next_in = entry.input.get();
            stream.avail_in = cbIn;
        }
        // Z_SYNC_FLUSH hands over all output that inflate can produce from the input it has.
        int nResult = inflate(&stream, Z_SYNC_FLUSH);
        if (nResult == Z_STREAM_END)
        {
            entry.fStreamEnded = true;
        }
        else if (nResult == Z_BUF_ERROR && stream.avail_in == 0 && entry.ullCompressedLeft == 0)
        {
            // The data ended before the deflate stream did.
            return UNZ_BADZIPFILE;
        }
        else if (nResult != Z_OK && nResult != Z_BUF_ERROR)
        {
            // Z_BUF_ERROR while input remains, or while more input can still be read, only means
            // this round made no progress, so the loop goes on. Any other error code ends the
            // read.
            return UNZ_BADZIPFILE;
        }
    }
    unsigned cbProduced = cbWanted - stream.avail_out;
    if (cbProduced > entry.ullUncompressedLeft)
    {
        // Output beyond the declared uncompressed size is refused, so an entry cannot expand past
        // what the directory states.
        return UNZ_BADZIPFILE;
    }
    entry.ullUncompressedLeft -= cbProduced;
    entry.ulCrc = crc32(entry.ulCrc, pOut, cbProduced);
    return static_cast<int>(cbProduced);
}
}

extern "C" unzFile unzOpenSource(const unz_source* source)
{
    // The source's fields are copied, so the caller's struct need not outlive the call.
    if (!source || !source->read_at)
    {
        return nullptr;
    }
    Archive* pArchive = new (std::nothrow) Archive;
    if (!pArchive)
    {
        if (source->close)
        {
            // On every failure path the source is closed, here or by the Archive's destructor. The
            // caller must not close it again.
            source->close(source->opaque);
        }
        return nullptr;
    }
    pArchive->source = *source;
    pArchive->ullSize = source->size;
    // The directory is read and checked in full before any entry is touched.
    if (!ReadCentralDirectory(*pArchive))
    {
        delete pArchive;
        return nullptr;
    }
    return pArchive;
}

extern "C" int unzClose(unzFile file)
{
    if (!file)
    {
        return UNZ_PARAMERROR;
    }
    // Deleting the archive ends any open entry's stream and closes the source.
    delete GetArchive(file);
    return UNZ_OK;
}

extern "C" int unzGetGlobalInfo64(unzFile file, unz_global_info64* pglobal_info)
{
    if (!file || !pglobal_info)
    {
        return UNZ_PARAMERROR;
    }
    pglobal_info->number_entry = GetArchive(file)->entries.size();
    // The archive's global comment is never read, so its size is reported as 0.
    pglobal_info->size_comment = 0;
    return UNZ_OK;
}

extern "C" int unzGetGlobalInfo(unzFile file, unz_global_info* pglobal_info)
{
    unz_global_info64 global = {};
    const int nResult = pglobal_info ? unzGetGlobalInfo64(file, &global) : UNZ_PARAMERROR;
    if (nResult == UNZ_OK)
    {
        // The 32-bit form narrows the entry count to uLong.
        pglobal_info->number_entry = static_cast<uLong>(global.number_entry);
        pglobal_info->size_comment = global.size_comment;
    }
    return nResult;
}

extern "C" int unzGoToFirstFile(unzFile file)
{
    if (!file)
    {
        return UNZ_PARAMERROR;
    }
    Archive& archive = *GetArchive(file);
    // The open entry is closed without any CRC check.
    CloseCurrent(archive);
    archive.iCurrent = 0;
    // An empty archive leaves iCurrent equal to the entry count, so the info and open calls report
    // no entry.
    return archive.entries.empty() ? UNZ_END_OF_LIST_OF_FILE : UNZ_OK;
}

extern "C" int unzGoToNextFile(unzFile file)
{
    if (!file)
    {
        return UNZ_PARAMERROR;
    }
    Archive& archive = *GetArchive(file);
    CloseCurrent(archive);
    // At the last entry, iCurrent moves to the entry count, so the info and open calls report no
    // current entry instead of repeating the last one.
    if (archive.iCurrent + 1 >= archive.entries.size())
    {
        archive.iCurrent = archive.entries.size();
        return UNZ_END_OF_LIST_OF_FILE;
    }
    ++archive.iCurrent;
    return UNZ_OK;
}

extern "C" int unzGetCurrentFileInfo64(unzFile file, unz_file_info64* pfile_info, char* szFileName,
                                       uLong fileNameBufferSize, void*, uLong, char* szComment, uLong commentBufferSize)
{
    if (!file)
    {
        return UNZ_PARAMERROR;
    }
    Archive& archive = *GetArchive(file);
    if (archive.iCurrent >= archive.entries.size())
    {
        return UNZ_END_OF_LIST_OF_FILE;
    }
    const Entry& entry = archive.entries[archive.iCurrent];
    if (pfile_info)
    {
        *pfile_info = entry.info;
    }
    // For example, a 10-byte name and an 8-byte buffer give 7 bytes followed by a terminator at
    // index 7.
    if (szFileName && fileNameBufferSize > 0)
    {
        // The name is cut to the buffer and always terminated.
        size_t cbCopy = entry.info.size_filename < fileNameBufferSize - 1 ? entry.info.size_filename : fileNameBufferSize - 1;
        // An entry may have an empty name, whose storage is no pointer.
        if (cbCopy != 0)
        {
            memcpy(szFileName, archive.GetName(entry), cbCopy);
        }
        szFileName[cbCopy] = '\0';
    }
    if (szComment && commentBufferSize > 0)
    {
        szComment[0] = '\0';
    }
    return UNZ_OK;
}

extern "C" int unzGetCurrentFileInfo(unzFile file, unz_file_info* pfile_info, char* szFileName, uLong fileNameBufferSize,
                                     void* extraField, uLong extraFieldBufferSize, char* szComment, uLong commentBufferSize)
{
    unz_file_info64 info = {};
    // The 64-bit call does the work; only the result is narrowed.
    const int nResult = unzGetCurrentFileInfo64(file, &info, szFileName, fileNameBufferSize, extraField,
                                                extraFieldBufferSize, szComment, commentBufferSize);
    if (nResult == UNZ_OK && pfile_info)
    {
        // The 32-bit form: sizes past 4 GiB show as the format marks them.
        *pfile_info = {info.version, info.version_needed, info.flag, info.compression_method, info.dosDate, info.crc,
                       static_cast<uLong>(std::min(info.compressed_size, 0xFFFFFFFFull)),
                       static_cast<uLong>(std::min(info.uncompressed_size, 0xFFFFFFFFull)), info.size_filename,
                       info.size_file_extra, info.size_file_comment, info.disk_num_start, info.internal_fa,
                       info.external_fa, info.tmu_date};
    }
    return nResult;
}

namespace
{
// Where the entry's data begins, after its local header; UNZ_OVERLAP when
// the local header names another file or the data runs into the next
// entry's header or the directory, as a zip bomb's entries do.
int LocateEntryData(Archive& archive, const Entry& entry, unsigned long long* pullData)
{
    unsigned char rgLocal[c_cbLocalHeader];
    if (!archive.ReadAt(entry.ullLocalOffset, rgLocal, c_cbLocalHeader) || ReadU32(rgLocal) != c_dwLocalSignature)
    {
        return UNZ_BADZIPFILE;
    }
    // The local header must repeat the central name's length and bytes, or it belongs to another
    // entry.
    const size_t cbName = ReadU16(rgLocal + 26);
    if (cbName != entry.info.size_filename)
    {
        return UNZ_OVERLAP;
    }
    for (size_t i = 0; i < cbName;)
    {
        // Names are compared in chunks of 256 bytes, so a long name needs no allocation.
        char rgPart[256];
        const size_t cbPart = std::min(sizeof(rgPart), cbName - i);
        if (!archive.ReadAt(entry.ullLocalOffset + c_cbLocalHeader + i, rgPart, cbPart) ||
            memcmp(rgPart, archive.GetName(entry) + i, cbPart) != 0)
        {
            return UNZ_OVERLAP;
        }
        i += cbPart;
    }
    // The data starts after the 30-byte header, the name and the local extra field. For example,
    // offset 0 with an 8-byte name and a 4-byte extra field gives 42.
    const unsigned long long ullData = entry.ullLocalOffset + c_cbLocalHeader + cbName + ReadU16(rgLocal + 28);
    const unz_file_info64& info = entry.info;
    // The comparisons are ordered so that nothing can overflow. The data must end at or before the
    // limit that SetDataLimits set.
    if (ullData > entry.ullDataLimit || info.compressed_size > entry.ullDataLimit - ullData)
    {
        return UNZ_OVERLAP;
    }
    *pullData = ullData;
    return UNZ_OK;
}
}

extern "C" int unzOpenCurrentFile(unzFile file)
{
    if (!file)
    {
        return UNZ_PARAMERROR;
    }
    Archive& archive = *GetArchive(file);
    // Any open entry is closed first, even when this open then fails.
    CloseCurrent(archive);
    if (archive.iCurrent >= archive.entries.size())
    {
        return UNZ_PARAMERROR;
    }
    const Entry& entry = archive.entries[archive.iCurrent];
    const unz_file_info64& info = entry.info;
    // Only stored (method 0) and deflated entries are read; encrypted entries are refused.
    if ((info.flag & c_flagEncrypted) || (info.compression_method != 0 && info.compression_method != Z_DEFLATED))
    {
        return UNZ_UNSUPPORTED;
    }
    unsigned long long ullData = 0;
    const int nLocated = LocateEntryData(archive, entry, &ullData);
    if (nLocated != UNZ_OK)
    {
        return nLocated;
    }
    // ReadStored relies on the two sizes being equal.
    if (info.compression_method == 0 && info.compressed_size != info.uncompressed_size)
    {
        return UNZ_BADZIPFILE;
    }
    OpenEntry& current = archive.current;
    current.ullDataOffset = ullData;
    current.ullCompressedLeft = info.compressed_size;
    current.ullUncompressedLeft = info.uncompressed_size;
    // crc32 with no data gives the CRC's starting value.
    current.ulCrc = crc32(0, nullptr, 0);
    current.fDeflated = info.compression_method == Z_DEFLATED;
    if (current.fDeflated)
    {
        current.input.reset(new (std::nothrow) unsigned char[c_cbInput]);
        if (!current.input)
        {
            return UNZ_INTERNALERROR;
        }
        // Negative window bits select raw deflate, which has no zlib header, as zip entries store
        // it.
        if (inflateInit2(&current.stream, -MAX_WBITS) != Z_OK)
        {
            return UNZ_INTERNALERROR;
        }
    }
    // fOpen is set last, so a failure above leaves no entry open.
    current.fOpen = true;
    return UNZ_OK;
}

extern "C" int unzReadCurrentFile(unzFile file, voidp buf, unsigned len)
{
    if (!file || !buf)
    {
        return UNZ_PARAMERROR;
    }
    Archive& archive = *GetArchive(file);
    if (!archive.current.fOpen)
    {
        return UNZ_PARAMERROR;
    }
    // Results are ints, so one read returns at most INT_MAX bytes.
    unsigned cbWanted = len > 0x7FFFFFFFu ? 0x7FFFFFFFu : len;
    unsigned char* pOut = static_cast<unsigned char*>(buf);
    // The data is inflated or copied according to the method recorded at open.
    int nRead = archive.current.fDeflated ? ReadDeflated(archive, pOut, cbWanted) : ReadStored(archive, pOut, cbWanted);
    // The end of the data before the declared size is a cut entry, never a
    // shorter file: a truncated installer must not pass for a whole one.
    if (nRead == 0 && cbWanted != 0 && archive.current.ullUncompressedLeft != 0)
    {
        return UNZ_BADZIPFILE;
    }
    return nRead;
}

extern "C" int unzCloseCurrentFile(unzFile file)
{
    if (!file)
    {
        return UNZ_PARAMERROR;
    }
    Archive& archive = *GetArchive(file);
    if (!archive.current.fOpen)
    {
        return UNZ_PARAMERROR;
    }
    const OpenEntry& current = archive.current;
    // The CRC is compared only when every declared byte was produced and, for deflate, the
    // stream's end was seen. An entry closed early returns UNZ_OK without a check.
    bool fComplete = current.ullUncompressedLeft == 0 && (!current.fDeflated || current.fStreamEnded);
    int nResult = UNZ_OK;
    // iCurrent cannot move while an entry is open, because moving closes the entry first, so it
    // still names the open entry here.
    if (fComplete && current.ulCrc != archive.entries[archive.iCurrent].info.crc)
    {
        nResult = UNZ_CRCERROR;
    }
    CloseCurrent(archive);
    return nResult;
}
