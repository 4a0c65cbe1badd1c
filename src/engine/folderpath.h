#pragma once
#include <windows.h>
#include <string>

// Folders made along a full path, and the links on the way: what the
// working folders, the layouts and the extraction of archives share.

// The length of a full path's root, which no folder maker can create:
// C:\ or \\server\share\ or \\?\C:\ or \\?\UNC\server\share\ (the separator
// after the share only when the path goes on). 0 for any other path.
size_t GetPathRootLength(const std::wstring& strPath);
// Makes every level of a full path that is missing (a trailing separator
// is allowed), below its root; 0 or the platform's error.
DWORD CreateFolderPath(const std::wstring& strFolder);
// Whether the folder itself or anything between it and the full path is a
// junction or link. szFolder is full and ends with a separator.
bool IsReparsePointOnPath(LPCWSTR szFullPath, LPCWSTR szFolder);
// The size of a file by its path; false when it cannot be read.
bool ReadFileSize(LPCWSTR szPath, ULONGLONG* pullSize);
// Whether a path ends with a separator ("\\" or "/").
bool EndsWithSeparator(LPCWSTR sz);
// Deletes a folder and everything in it, without following links out of it.
void DeleteFolderTree(LPCWSTR szFolder);
