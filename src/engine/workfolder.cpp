/*
 * Creates uniquely named working folders under the temporary folder and copies or appends files
 * into them without overwriting or following anything already there. CWorkSecurity builds the
 * attributes each new folder or copy gets, admin-only when the process is elevated, and every
 * creator checks IsValid before making anything. CopyFileData streams data in 64 KB chunks for
 * both the copy and the append. CWorkFolder wraps CreateWorkFolder and keeps a handle on the
 * folder until Delete releases it and removes the tree.
 */
#include "engine/workfolder.h"
#include "diag/safestr.h"
#include "engine/zip.h"
#include "platform/overrides.h"
#include "platform/owners.h"
#include <memory>
#include <new>
#include <objbase.h>
#include <sddl.h>
#include <wchar.h>

namespace
{
// Both null text and a failed conversion yield nullptr; CWorkSecurity tells the two apart by
// whether it had text to convert.
PSECURITY_DESCRIPTOR ConvertSddl(LPCWSTR szSddl)
{
    PSECURITY_DESCRIPTOR pDescriptor = nullptr;
    if (szSddl)
    {
        ConvertStringSecurityDescriptorToSecurityDescriptorW(szSddl, SDDL_REVISION_1, &pDescriptor, nullptr);
    }
    return pDescriptor;
}

struct CLocalFree
{
    void operator()(PSECURITY_DESCRIPTOR p) const { LocalFree(p); }
};

// A descriptor made from its text form, freed on every path.
class CSecurityDescriptor : public CScopedOwner<PSECURITY_DESCRIPTOR, CLocalFree>
{
public:
    explicit CSecurityDescriptor(LPCWSTR szSddl) : CScopedOwner(ConvertSddl(szSddl)) {}
};

// The attributes that working folders and copies are made with: admin-only
// when elevated. Valid() is false when the descriptor could not be made.
class CWorkSecurity
{
public:
    // m_szSddl is declared before m_descriptor, so it is already set when the descriptor is built
    // from it; reordering the fields would break this.
    CWorkSecurity() : m_szSddl(SelectWorkFolderSddl(g_overrides.pfnIsProcessElevated())), m_descriptor(m_szSddl)
    {
        m_attributes.lpSecurityDescriptor = m_descriptor.Get();
    }
    // Not elevated means no text and no descriptor, which is valid; elevated is valid only when
    // the conversion succeeded.
    bool IsValid() const { return !m_szSddl || m_descriptor.Get(); }
    // nullptr lets the new object take its default security from its parent folder.
    SECURITY_ATTRIBUTES* Get() { return m_szSddl ? &m_attributes : nullptr; }

private:
    LPCWSTR m_szSddl;
    CSecurityDescriptor m_descriptor;
    SECURITY_ATTRIBUTES m_attributes = {sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
};

constexpr DWORD c_cbCopyChunk = 64 * 1024;

DWORD CopyFileData(HANDLE hSource, HANDLE hTarget)
{
    // The nothrow form turns an allocation failure into ERROR_OUTOFMEMORY instead of an exception.
    std::unique_ptr<BYTE[]> rgbChunk(new (std::nothrow) BYTE[c_cbCopyChunk]);
    if (!rgbChunk)
    {
        return ERROR_OUTOFMEMORY;
    }
    for (;;)
    {
        DWORD cbRead = 0;
        DWORD cbWritten = 0;
        if (!ReadFile(hSource, rgbChunk.get(), c_cbCopyChunk, &cbRead, nullptr))
        {
            return GetLastError();
        }
        // A successful read of zero bytes is end of file.
        if (cbRead == 0)
        {
            return ERROR_SUCCESS;
        }
        if (!WriteFile(hTarget, rgbChunk.get(), cbRead, &cbWritten, nullptr) || cbWritten != cbRead)
        {
            // A short write can leave the last error at zero; ERROR_WRITE_FAULT keeps that from
            // reading as success.
            return GetLastError() ? GetLastError() : ERROR_WRITE_FAULT;
        }
    }
}

bool IsReparsePoint(LPCWSTR szPath)
{
    DWORD dwAttributes = GetFileAttributesW(szPath);
    // A path that cannot be read counts as no reparse point.
    return dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

}


LPCWSTR SelectWorkFolderSddl(bool fElevated)
{
    return fElevated ? c_szAdminOnlySddl : nullptr;
}

DWORD CreateWorkFolder(LPWSTR szFolder, size_t cchFolder)
{
    WCHAR szPath[MAX_PATH] = {};
    DWORD cchTemp = GetTempPathW(MAX_PATH, szPath);
    GUID guid = {};
    WCHAR szGuid[40] = {};
    // A result of MAX_PATH or more means the buffer was too small. StringFromGUID2 writes 38
    // characters in braces plus the terminator, which fits in 40; the temporary path already ends
    // in a separator, so the GUID is appended directly.
    if (cchTemp == 0 || cchTemp >= MAX_PATH || FAILED(CoCreateGuid(&guid)) ||
        StringFromGUID2(guid, szGuid, ARRAYSIZE(szGuid)) == 0 || FAILED(SafeAppend(szPath, MAX_PATH, szGuid)))
    {
        return ERROR_INSTALL_FAILURE;
    }
    CWorkSecurity security;
    if (!security.IsValid())
    {
        return ERROR_INVALID_SECURITY_DESCR;
    }
    // CreateDirectoryW fails on any existing name, a planted link included.
    if (!CreateDirectoryW(szPath, security.Get()))
    {
        return GetLastError();
    }
    // On any failure after creation the new folder is removed again, so nothing is left behind;
    // the caller gets the path only with its trailing separator.
    if (IsReparsePoint(szPath) || FAILED(SafeAppend(szPath, MAX_PATH, L"\\")) ||
        FAILED(SafeCopy(szFolder, cchFolder, szPath)))
    {
        RemoveDirectoryW(szPath);
        return ERROR_INSTALL_FAILURE;
    }
    return ERROR_SUCCESS;
}

DWORD CreateSecureFolder(LPCWSTR szPath)
{
    CWorkSecurity security;
    if (!security.IsValid())
    {
        return ERROR_INVALID_SECURITY_DESCR;
    }
    return CreateDirectoryW(szPath, security.Get()) ? ERROR_SUCCESS : GetLastError();
}

DWORD AppendFileData(LPCWSTR szSource, LPCWSTR szTarget)
{
    // Sharing only reads keeps writers out while the data is copied.
    CFileHandle source(CreateFileW(szSource, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!source.IsValid())
    {
        return GetLastError();
    }
    // OPEN_EXISTING requires the target to exist, and FILE_APPEND_DATA puts every write at its
    // end.
    CFileHandle target(CreateFileW(szTarget, FILE_APPEND_DATA, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!target.IsValid())
    {
        return GetLastError();
    }
    return CopyFileData(source.Get(), target.Get());
}

bool IsDeviceName(LPCWSTR szName)
{
    // The device is named by the part before the first dot, blanks at
    // its end ignored: "LPT1.rtf" and "nul " open the device too.
    size_t cchBase = wcscspn(szName, L".");
    // For "nul .txt", wcscspn gives 4, and trimming the blank leaves 3, which matches NUL.
    while (cchBase > 0 && szName[cchBase - 1] == L' ')
    {
        --cchBase;
    }
    static const LPCWSTR c_rgszDevices[] = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$", L"CLOCK$"};
    for (LPCWSTR szDevice : c_rgszDevices)
    {
        // Comparing lengths first keeps "CONSOLE" (base length 7) from matching CON.
        if (cchBase == wcslen(szDevice) && _wcsnicmp(szName, szDevice, cchBase) == 0)
        {
            return true;
        }
    }
    // COM1 to COM9 and LPT1 to LPT9, with the superscript digits too.
    return cchBase == 4 && (_wcsnicmp(szName, L"COM", 3) == 0 || _wcsnicmp(szName, L"LPT", 3) == 0) &&
           ((szName[3] >= L'1' && szName[3] <= L'9') || szName[3] == 0x00B9 || szName[3] == 0x00B2 ||
            szName[3] == 0x00B3);
}

bool IsPlainFileName(LPCWSTR szName)
{
    // The colon test refuses both drive letters and stream names.
    return szName && szName[0] && !wcspbrk(szName, L"\\/:") && wcscmp(szName, L".") != 0 && wcscmp(szName, L"..") != 0 &&
           !IsDeviceName(szName);
}

DWORD CopyFileIntoFolder(LPCWSTR szSource, LPCWSTR szFolder, LPWSTR szCopy, size_t cchCopy, LPCWSTR szName)
{
    // Without a name, the part after the source's last separator is used: "C:\pkg\setup.exe" gives
    // "setup.exe". A source ending in a separator gives an empty name, which is refused.
    if (!szName)
    {
        szName = szSource;
        for (LPCWSTR p = szSource; *p; ++p)
        {
            if (*p == L'\\' || *p == L'/')
            {
                szName = p + 1;
            }
        }
    }
    if (!IsPlainFileName(szName) || FAILED(SafeCopy(szCopy, cchCopy, szFolder)) ||
        FAILED(SafeAppend(szCopy, cchCopy, szName)))
    {
        return ERROR_INVALID_NAME;
    }
    if (IsReparsePointOnPath(szCopy, szFolder))
    {
        return ERROR_CANT_ACCESS_FILE;
    }
    CWorkSecurity security;
    if (!security.IsValid())
    {
        return ERROR_INVALID_SECURITY_DESCR;
    }
    CFileHandle source(CreateFileW(szSource, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!source.IsValid())
    {
        return GetLastError();
    }
    // CREATE_NEW: whatever already stands under the name fails the copy.
    CFileHandle target(CreateFileW(szCopy, GENERIC_WRITE, 0, security.Get(), CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!target.IsValid())
    {
        return GetLastError();
    }
    DWORD dwResult = CopyFileData(source.Get(), target.Get());
    if (dwResult != ERROR_SUCCESS)
    {
        // The target was opened without sharing, so the handle is closed before the partial copy
        // can be deleted.
        target.Reset(INVALID_HANDLE_VALUE);
        DeleteFileW(szCopy);
    }
    return dwResult;
}

DWORD CWorkFolder::Create()
{
    // A path already set means the folder exists, so a second call makes no new one.
    if (m_szPath[0])
    {
        return ERROR_SUCCESS;
    }
    DWORD dwResult = CreateWorkFolder(m_szPath, MAX_PATH);
    if (dwResult != ERROR_SUCCESS)
    {
        // The path is cleared so that a later Create tries again and Delete finds nothing to
        // remove.
        m_szPath[0] = L'\0';
        return dwResult;
    }
    // Listing access takes part in the sharing checks; attribute access
    // alone would not.
    m_lock.Reset(CreateFileW(m_szPath, FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!m_lock.IsValid())
    {
        dwResult = GetLastError();
        // The path is set at this point, so Delete removes the folder that was just made.
        Delete();
        return dwResult;
    }
    return ERROR_SUCCESS;
}

void CWorkFolder::Delete()
{
    // The lock shares no delete access, so it must be closed before the tree can be removed.
    m_lock.Reset(INVALID_HANDLE_VALUE);
    if (m_szPath[0])
    {
        DeleteFolderTree(m_szPath);
        // Clearing the path lets the destructor's Delete do nothing and lets Create make a fresh
        // folder.
        m_szPath[0] = L'\0';
    }
}

