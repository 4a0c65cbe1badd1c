/*
 * An in-memory file system stands in for the Win32 file calls during extraction. Each path becomes
 * a key (lowercased, trailing backslashes trimmed) that maps to a node, either a file or a folder.
 * Making anything outside the folder given to ResetMemoryFiles ends the run. ResetMemoryFiles must
 * run first so that folder and its ancestors exist, because CreateFileW and CreateDirectoryW both
 * need an existing parent folder. WriteFile only counts bytes, and failing calls leave their code
 * in the shared last error.
 */
#include "memfs.h"
#include "unzip/unzip.h"
#include <windows.h>
#include <cstdlib>
#include <map>
#include <vector>

namespace
{
// A node records only whether it is a folder; file contents are never kept.
struct Node
{
    bool fFolder;
};
// Keyed by Key(), so paths that differ only in case or trailing backslashes share one node.
std::map<std::wstring, Node> g_nodes;
std::wstring g_strAllowed;
unsigned long long g_cbWritten = 0;
DWORD g_dwLastError = 0;
// One entry per CreateFileW call; the handle returned is this vector's size after the push, so
// handles start at 1.
std::vector<bool> g_openFiles;

// Trimming stops at three units so a drive root such as "C:\" keeps its backslash, while
// "C:\Out\\" becomes "c:\out".
std::wstring Key(const std::wstring& strPath)
{
    std::wstring strKey;
    for (wchar_t ch : strPath)
    {
        strKey.push_back(static_cast<wchar_t>(towlower(ch)));
    }
    while (strKey.size() > 3 && strKey.back() == L'\\')
    {
        strKey.pop_back();
    }
    return strKey;
}

// The cut never goes below three units, so "c:\out" gives "c:\" and "c:\" is its own parent; a key
// with no backslash gets an empty parent, which no node has.
std::wstring Parent(const std::wstring& strKey)
{
    size_t iSlash = strKey.rfind(L'\\');
    return iSlash == std::wstring::npos ? std::wstring() : strKey.substr(0, iSlash < 3 ? 3 : iSlash);
}

// Anything made outside the folder the archive went to is the fault the
// target looks for.
void RequireInside(const std::wstring& strKey)
{
    // The key must extend the allowed folder with a backslash, so the allowed folder itself and a
    // sibling such as "c:\outx" both abort.
    if (strKey.compare(0, g_strAllowed.size(), g_strAllowed) != 0 || strKey.size() <= g_strAllowed.size() ||
        strKey[g_strAllowed.size()] != L'\\')
    {
        abort();
    }
}

// Returns false so callers can fail and set the error in one return statement.
bool Fail(DWORD dwError)
{
    g_dwLastError = dwError;
    return false;
}
}

void ResetMemoryFiles(const std::wstring& strAllowedFolder)
{
    g_nodes.clear();
    g_openFiles.clear();
    g_cbWritten = 0;
    g_strAllowed = Key(strAllowedFolder);
    // Marks the allowed folder and each ancestor as a folder, e.g. "c:\a\b", "c:\a", "c:\". The
    // break is needed because the root is its own parent, so the loop would not end otherwise.
    for (std::wstring strKey = g_strAllowed; strKey.size() >= 3; strKey = Parent(strKey))
    {
        g_nodes[strKey] = {true};
        if (strKey.size() == 3)
        {
            break;
        }
    }
}

unsigned long long GetBytesWritten()
{
    return g_cbWritten;
}

DWORD GetLastError(void)
{
    return g_dwLastError;
}

void SetLastError(DWORD error)
{
    g_dwLastError = error;
}

// Drive paths as the platform makes them full: separators unified, "."
// dropped, ".." climbing no higher than the drive, and trailing dots and
// blanks taken off every name.
DWORD GetFullPathNameW(LPCWSTR path, DWORD cchBuffer, LPWSTR buffer, LPWSTR* filePart)
{
    std::wstring strPath(path);
    // Only drive-absolute paths are accepted; anything else returns 0, the failure value.
    if (strPath.size() < 3 || strPath[1] != L':' || (strPath[2] != L'\\' && strPath[2] != L'/'))
    {
        return 0;
    }
    std::vector<std::wstring> names;
    std::wstring strName;
    // Running to size inclusive flushes the last name, which has no separator after it.
    for (size_t i = 3; i <= strPath.size(); ++i)
    {
        if (i == strPath.size() || strPath[i] == L'\\' || strPath[i] == L'/')
        {
            // Trailing dots and blanks are taken off every name except "." and "..", so "a. "
            // becomes "a".
            while (!strName.empty() && (strName.back() == L'.' || strName.back() == L' ') && strName != L"." &&
                   strName != L"..")
            {
                strName.pop_back();
            }
            if (strName == L"..")
            {
                // A ".." at the drive root is dropped rather than climbing past it.
                if (!names.empty())
                {
                    names.pop_back();
                }
            }
            else if (!strName.empty() && strName != L".")
            {
                names.push_back(strName);
            }
            strName.clear();
        }
        else
        {
            strName.push_back(strPath[i]);
        }
    }
    std::wstring strFull = strPath.substr(0, 2) + L"\\";
    for (size_t i = 0; i < names.size(); ++i)
    {
        strFull += names[i] + (i + 1 < names.size() ? L"\\" : L"");
    }
    // A trailing separator in the input is kept unless the result is the bare root.
    if (!names.empty() && (strPath.back() == L'\\' || strPath.back() == L'/'))
    {
        strFull += L"\\";
    }
    // When the buffer is too small, the needed size including the NUL is returned and nothing is
    // written; on success the length without the NUL is returned.
    if (strFull.size() + 1 > cchBuffer)
    {
        return static_cast<DWORD>(strFull.size() + 1);
    }
    wmemcpy(buffer, strFull.c_str(), strFull.size() + 1);
    if (filePart)
    {
        *filePart = nullptr;
    }
    return static_cast<DWORD>(strFull.size());
}

HANDLE CreateFileW(LPCWSTR path, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD disposition, DWORD, HANDLE)
{
    const std::wstring strKey = Key(path);
    // The inside check runs before the parent lookup, so a path outside the allowed folder aborts
    // even when its parent is missing.
    RequireInside(strKey);
    auto itParent = g_nodes.find(Parent(strKey));
    if (itParent == g_nodes.end() || !itParent->second.fFolder)
    {
        Fail(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    auto it = g_nodes.find(strKey);
    // An existing folder gives access denied and an existing file under CREATE_NEW gives file
    // exists; otherwise the file node is made or kept.
    if (it != g_nodes.end() && (it->second.fFolder || disposition == CREATE_NEW))
    {
        Fail(it->second.fFolder ? ERROR_ACCESS_DENIED : ERROR_FILE_EXISTS);
        return INVALID_HANDLE_VALUE;
    }
    g_nodes[strKey] = {false};
    g_openFiles.push_back(true);
    return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(g_openFiles.size()));
}

BOOL WriteFile(HANDLE, const void*, DWORD cb, DWORD* cbWritten, LPOVERLAPPED)
{
    // Only the byte count is recorded; the data and handle are ignored.
    g_cbWritten += cb;
    *cbWritten = cb;
    return TRUE;
}

BOOL CloseHandle(HANDLE)
{
    return TRUE;
}

BOOL CreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES)
{
    const std::wstring strKey = Key(path);
    // The existence check comes first, so making the allowed folder or one of its ancestors again
    // fails with ERROR_ALREADY_EXISTS instead of aborting.
    if (g_nodes.count(strKey))
    {
        return Fail(ERROR_ALREADY_EXISTS);
    }
    RequireInside(strKey);
    auto itParent = g_nodes.find(Parent(strKey));
    if (itParent == g_nodes.end() || !itParent->second.fFolder)
    {
        return Fail(ERROR_PATH_NOT_FOUND);
    }
    g_nodes[strKey] = {true};
    return TRUE;
}

BOOL RemoveDirectoryW(LPCWSTR path)
{
    // Erases the node of either kind; nodes below it are left in place.
    return g_nodes.erase(Key(path)) != 0;
}

BOOL DeleteFileW(LPCWSTR path)
{
    return g_nodes.erase(Key(path)) != 0;
}

DWORD GetFileAttributesW(LPCWSTR path)
{
    auto it = g_nodes.find(Key(path));
    if (it == g_nodes.end())
    {
        Fail(ERROR_FILE_NOT_FOUND);
        return INVALID_FILE_ATTRIBUTES;
    }
    return it->second.fFolder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
}

// Sizes are not kept: the extraction never asks for one.
BOOL GetFileAttributesExW(LPCWSTR, int, void*)
{
    return FALSE;
}

HANDLE FindFirstFileW(LPCWSTR, WIN32_FIND_DATAW*)
{
    // Every listing is empty.
    return INVALID_HANDLE_VALUE;
}

BOOL FindNextFileW(HANDLE, WIN32_FIND_DATAW*)
{
    return FALSE;
}

BOOL FindClose(HANDLE)
{
    return TRUE;
}

// UTF-8 strictly, as the platform with MB_ERR_INVALID_CHARS; any other code
// page byte for byte (437's letters above 127 land elsewhere, but the
// separators, dots and colons that decide a path are ASCII in both).
int MultiByteToWideChar(UINT codePage, DWORD, LPCSTR source, int, LPWSTR target, int cchTarget)
{
    std::wstring strText;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(source);
    // Reads up to the source's NUL; the source byte count is not used.
    while (*p)
    {
        unsigned long ulChar = *p;
        int cbMore = 0;
        if (codePage == CP_UTF8 && ulChar >= 0x80)
        {
            // The lead byte gives the number of continuation bytes; a stray continuation byte
            // (0x80 to 0xBF) as lead gives -1 and is rejected.
            cbMore = ulChar >= 0xF0 ? 3 : ulChar >= 0xE0 ? 2 : ulChar >= 0xC0 ? 1 : -1;
            if (cbMore < 0 || ulChar >= 0xF8)
            {
                return Fail(ERROR_INVALID_PARAMETER) ? 0 : 0;
            }
            // Keeps the lead byte's payload bits: 0x1F, 0x0F or 0x07. For example, C3 A9 gives
            // 0x03, then (0x03 << 6) | 0x29 = 0xE9.
            ulChar &= 0x3Fu >> cbMore;
        }
        ++p;
        for (int i = 0; i < cbMore; ++i, ++p)
        {
            // A missing continuation byte, the terminating NUL included, fails the whole
            // conversion.
            if ((*p & 0xC0) != 0x80)
            {
                return 0;
            }
            ulChar = (ulChar << 6) | (*p & 0x3F);
        }
        if (ulChar > 0x10FFFF)
        {
            return 0;
        }
        strText.push_back(static_cast<wchar_t>(ulChar));
    }
    // A target too small for the text plus its NUL returns 0; on success the count returned
    // includes the NUL.
    if (static_cast<int>(strText.size()) + 1 > cchTarget)
    {
        return 0;
    }
    wmemcpy(target, strText.c_str(), strText.size() + 1);
    return static_cast<int>(strText.size()) + 1;
}

// The target opens its archives from memory; by path there is none.
extern "C" unzFile unzOpenW(const wchar_t*)
{
    return nullptr;
}
