/*
 * Adapts the platform's file handles to the reader's source callbacks. unzOpen and unzOpenW open a
 * path read-only and take the file's size, then pass the handle to unzOpenSource together with a
 * positioned-read callback and a close callback. From then on unzOpenSource closes the handle,
 * whether the open succeeds or fails.
 */
#include "unzip/unzip.h"
#include <windows.h>

// The platform's files as the reader's source: the reader itself makes no
// platform call, so that it also builds on a host for the fuzzer.
namespace
{
int ReadFileAt(void* pvFile, unsigned long long ullOffset, void* pBuffer, size_t cb)
{
    LARGE_INTEGER li;
    li.QuadPart = static_cast<LONGLONG>(ullOffset);
    DWORD cbRead = 0;
    // ReadFile takes a DWORD count, so larger requests fail before any call is made. A short read
    // also counts as a failure, which makes every read all or nothing.
    return cb <= MAXDWORD && SetFilePointerEx(static_cast<HANDLE>(pvFile), li, nullptr, FILE_BEGIN) &&
           ReadFile(static_cast<HANDLE>(pvFile), pBuffer, static_cast<DWORD>(cb), &cbRead, nullptr) && cbRead == cb;
}

void CloseFile(void* pvFile)
{
    CloseHandle(static_cast<HANDLE>(pvFile));
}

unzFile OpenFileArchive(HANDLE hFile)
{
    LARGE_INTEGER liSize = {};
    // A failed CreateFile arrives here; there is no handle to close.
    if (hFile == INVALID_HANDLE_VALUE)
    {
        return nullptr;
    }
    if (!GetFileSizeEx(hFile, &liSize))
    {
        // No source owns the handle yet, so it is closed here.
        CloseHandle(hFile);
        return nullptr;
    }
    unz_source source = {hFile, ReadFileAt, CloseFile, static_cast<unsigned long long>(liSize.QuadPart)};
    return unzOpenSource(&source);
}
}

extern "C" unzFile unzOpen(const char* path)
{
    return path ? OpenFileArchive(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                              FILE_ATTRIBUTE_NORMAL, nullptr))
                : nullptr;
}

extern "C" unzFile unzOpenW(const wchar_t* path)
{
    return path ? OpenFileArchive(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                              FILE_ATTRIBUTE_NORMAL, nullptr))
                : nullptr;
}
