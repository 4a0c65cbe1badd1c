/*
 * Works out where a full path's root ends, and builds on that to make each missing folder level
 * below the root, to check the levels between a folder and a path for reparse points, to read a
 * file's size and to delete a folder tree. CreateFolderPath relies on GetPathRootLength so that it
 * never tries to create a drive or a share. DeleteFolderTree and DeleteFolderEntry call each
 * other, and each removes a link as itself instead of descending through it. The deletion ignores
 * every failure: whatever cannot be removed stays, and then removing its parent fails too.
 */
#include "engine/folderpath.h"
#include "diag/safestr.h"
#include <wchar.h>

namespace
{
// The end of "server\\share" from iServer on, with its separator if any;
// 0 when either name is missing.
size_t SkipServerAndShare(const std::wstring& strPath, size_t iServer)
{
    // The server runs from iServer to the next separator. An empty server (a separator right at
    // iServer), nothing after that separator, or a doubled separator (an empty share) gives 0.
    size_t iShare = strPath.find(L'\\', iServer);
    if (iShare == std::wstring::npos || iShare == iServer || iShare + 1 >= strPath.size() ||
        strPath[iShare + 1] == L'\\')
    {
        return 0;
    }
    // For \\srv\sh\x with iServer 2, the separator before sh is at 5 and the one after it is at 8,
    // so 9 is returned.
    size_t iEnd = strPath.find(L'\\', iShare + 1);
    return iEnd == std::wstring::npos ? strPath.size() : iEnd + 1;
}

bool IsDriveRoot(const std::wstring& strPath, size_t i)
{
    return strPath.size() >= i + 3 && iswalpha(strPath[i]) && strPath[i + 1] == L':' && strPath[i + 2] == L'\\';
}
}

size_t GetPathRootLength(const std::wstring& strPath)
{
    static const WCHAR c_szDevicePrefix[] = L"\\\\?\\";
    static const WCHAR c_szDeviceUnc[] = L"\\\\?\\UNC\\";
    if (strPath.compare(0, 8, c_szDeviceUnc) == 0)
    {
        return SkipServerAndShare(strPath, 8);
    }
    if (strPath.compare(0, 4, c_szDevicePrefix) == 0)
    {
        return IsDriveRoot(strPath, 4) ? 7 : 0;
    }
    if (strPath.compare(0, 2, L"\\\\") == 0)
    {
        return SkipServerAndShare(strPath, 2);
    }
    return IsDriveRoot(strPath, 0) ? 3 : 0;
}

DWORD CreateFolderPath(const std::wstring& strFolder)
{
    const size_t cchRoot = GetPathRootLength(strFolder);
    if (cchRoot == 0)
    {
        return ERROR_BAD_PATHNAME;
    }
    // From the first separator after the root, each missing level is made;
    // a share or a drive itself is only ever there or not.
    if (cchRoot >= strFolder.size())
    {
        DWORD dwAttributes = GetFileAttributesW(strFolder.c_str());
        return dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_DIRECTORY)
                   ? ERROR_SUCCESS
                   : ERROR_PATH_NOT_FOUND;
    }
    // Each prefix up to a separator is one level, and the last pass, when find returns npos, takes
    // the whole path. For C:\a\b the root is 3, so C:\a is made first, then C:\a\b.
    for (size_t i = strFolder.find(L'\\', cchRoot); ; i = strFolder.find(L'\\', i + 1))
    {
        std::wstring strLevel = strFolder.substr(0, i);
        // ERROR_ALREADY_EXISTS counts as made, so a repeated call over an existing path succeeds.
        // Any other failure stops at that level and keeps the levels above it.
        if (!strLevel.empty() && !CreateDirectoryW(strLevel.c_str(), nullptr) &&
            GetLastError() != ERROR_ALREADY_EXISTS)
        {
            return GetLastError();
        }
        if (i == std::wstring::npos)
        {
            return ERROR_SUCCESS;
        }
    }
}

bool IsReparsePointOnPath(LPCWSTR szFullPath, LPCWSTR szFolder)
{
    WCHAR szPart[MAX_PATH];
    size_t cchFolder = wcslen(szFolder);
    size_t cchFull = wcslen(szFullPath);
    // A path that cannot be checked counts as having a link on it. That covers an empty folder, a
    // path too long for szPart with its terminator, or a folder longer than the path.
    if (cchFolder == 0 || cchFull >= MAX_PATH || cchFolder > cchFull)
    {
        return true;
    }
    // Each existing level from the folder itself down to the full path.
    for (size_t i = cchFolder - 1; i <= cchFull; ++i)
    {
        if (i != cchFull && szFullPath[i] != L'\\' && szFullPath[i] != L'/')
        {
            continue;
        }
        wmemcpy(szPart, szFullPath, i);
        szPart[i] = L'\0';
        DWORD dwAttributes = GetFileAttributesW(szPart);
        if (dwAttributes == INVALID_FILE_ATTRIBUTES)
        {
            // A missing level ends the walk: nothing below it exists that could be a link.
            return false;
        }
        if (dwAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        {
            return true;
        }
    }
    return false;
}

bool ReadFileSize(LPCWSTR szPath, ULONGLONG* pullSize)
{
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    if (!GetFileAttributesExW(szPath, GetFileExInfoStandard, &data))
    {
        return false;
    }
    *pullSize = (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return true;
}

bool EndsWithSeparator(LPCWSTR sz)
{
    size_t cch = wcslen(sz);
    return cch != 0 && (sz[cch - 1] == L'/' || sz[cch - 1] == L'\\');
}

namespace
{
// One entry of a folder being deleted: a file, a folder with all it holds,
// or a link, which goes itself while what it points to stays.
void DeleteFolderEntry(LPCWSTR szChild, DWORD dwAttributes)
{
    bool fFolder = (dwAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    bool fLink = (dwAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if (fFolder && !fLink)
    {
        // RemoveDirectoryW removes only an empty folder, so a real folder is emptied by recursion
        // first.
        DeleteFolderTree(szChild);
        RemoveDirectoryW(szChild);
    }
    else if (fFolder)
    {
        RemoveDirectoryW(szChild);
    }
    else
    {
        DeleteFileW(szChild);
    }
}
}

void DeleteFolderTree(LPCWSTR szFolder)
{
    WCHAR szTop[MAX_PATH];
    if (FAILED(SafeCopy(szTop, MAX_PATH, szFolder)))
    {
        return;
    }
    if (EndsWithSeparator(szTop))
    {
        szTop[wcslen(szTop) - 1] = L'\0';
    }
    // szTop serves only this check; everything after it uses szFolder as given.
    DWORD dwAttributes = GetFileAttributesW(szTop);
    if (dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
    {
        // A folder swapped for a link: the link goes, never what it names.
        RemoveDirectoryW(szTop);
        return;
    }
    WCHAR szPattern[MAX_PATH];
    if (FAILED(SafeCopy(szPattern, MAX_PATH, szFolder)) ||
        FAILED(SafeAppend(szPattern, MAX_PATH, EndsWithSeparator(szFolder) ? L"*" : L"\\*")))
    {
        return;
    }
    WIN32_FIND_DATAW find = {};
    HANDLE hFind = FindFirstFileW(szPattern, &find);
    // Dropping the * leaves the folder with its separator, which becomes the prefix of each
    // child's path.
    szPattern[wcslen(szPattern) - 1] = L'\0';
    if (hFind == INVALID_HANDLE_VALUE)
    {
        RemoveDirectoryW(szFolder);
        return;
    }
    do
    {
        if (wcscmp(find.cFileName, L".") == 0 || wcscmp(find.cFileName, L"..") == 0)
        {
            continue;
        }
        WCHAR szChild[MAX_PATH];
        // A child whose path does not fit MAX_PATH is skipped and stays, so the final removal of
        // the folder fails as well.
        if (FAILED(SafeFormat(szChild, MAX_PATH, L"%s%s", szPattern, find.cFileName)))
        {
            continue;
        }
        DeleteFolderEntry(szChild, find.dwFileAttributes);
    } while (FindNextFileW(hFind, &find));
    FindClose(hFind);
    RemoveDirectoryW(szFolder);
}
