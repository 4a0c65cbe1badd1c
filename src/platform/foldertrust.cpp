/*
 * Judges whether a folder may hold bytes for an elevated run. OpenHeldFolder takes a handle that
 * refuses links and blocks deletion and renaming. IsHeldFolderTrusted reads the owner and DACL
 * through that handle. IsTrustedFolderDescriptor then accepts only an administrative owner and a
 * DACL whose every grant of the level's forbidden rights goes to administration.
 */
#include "platform/foldertrust.h"
#include <aclapi.h>

namespace
{
// The rights that let their holder change what lies in a folder, or the
// folder itself; a shared parent may grant others the making of folders.
constexpr ACCESS_MASK c_maskParentForbidden = DELETE | WRITE_DAC | WRITE_OWNER | FILE_DELETE_CHILD | GENERIC_ALL;
// The own level adds every way of writing into the folder. For a directory, FILE_WRITE_DATA and
// FILE_APPEND_DATA are the rights to add files and subfolders, so Users holding FILE_APPEND_DATA
// pass the parent level but fail this one.
constexpr ACCESS_MASK c_maskOwnForbidden = c_maskParentForbidden | FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA |
                                           FILE_WRITE_ATTRIBUTES | GENERIC_WRITE | MAXIMUM_ALLOWED;

bool IsAdministration(PSID pSid, PSID pAccount)
{
    return IsWellKnownSid(pSid, WinBuiltinAdministratorsSid) || IsWellKnownSid(pSid, WinLocalSystemSid) ||
           (pAccount && EqualSid(pSid, pAccount));
}

bool IsAdministratorsMember(HANDLE hToken)
{
    SID_IDENTIFIER_AUTHORITY authority = SECURITY_NT_AUTHORITY;
    PSID pAdministrators = nullptr;
    if (!AllocateAndInitializeSid(&authority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0,
                                  0, &pAdministrators))
    {
        return false;
    }
    BOOL fMember = FALSE;
    // A null token makes CheckTokenMembership test the calling thread's impersonation token, or
    // its primary token when there is none; a failed check counts as not a member.
    bool fChecked = CheckTokenMembership(hToken, pAdministrators, &fMember) != FALSE;
    FreeSid(pAdministrators);
    return fChecked && fMember;
}

bool IsTrustedDacl(PACL pDacl, ACCESS_MASK maskForbidden, PSID pAccount)
{
    // No DACL grants everyone everything.
    if (!pDacl)
    {
        return false;
    }
    for (DWORD i = 0; i < pDacl->AceCount; ++i)
    {
        ACE_HEADER* pHeader = nullptr;
        if (!GetAce(pDacl, i, reinterpret_cast<void**>(&pHeader)))
        {
            return false;
        }
        // Only what applies to the folder itself, and only grants.
        if ((pHeader->AceFlags & INHERIT_ONLY_ACE) || pHeader->AceType == ACCESS_DENIED_ACE_TYPE)
        {
            continue;
        }
        // Any other entry type, such as an object or callback entry, cannot be read as a plain
        // grant and rejects the whole DACL.
        if (pHeader->AceType != ACCESS_ALLOWED_ACE_TYPE)
        {
            return false;
        }
        const ACCESS_ALLOWED_ACE* pAce = reinterpret_cast<const ACCESS_ALLOWED_ACE*>(pHeader);
        PSID pSid = const_cast<DWORD*>(&pAce->SidStart);
        // A grant without forbidden bits may name anyone, so read and execute for Users passes at
        // every level.
        if ((pAce->Mask & maskForbidden) && !IsAdministration(pSid, pAccount))
        {
            return false;
        }
    }
    return true;
}
}

bool IsTrustedFolderDescriptor(PSECURITY_DESCRIPTOR pDescriptor, FolderTrustLevel nLevel, PSID pAccount)
{
    PSID pOwner = nullptr;
    BOOL fDefaulted = FALSE;
    BOOL fPresent = FALSE;
    PACL pDacl = nullptr;
    if (!pDescriptor || !GetSecurityDescriptorOwner(pDescriptor, &pOwner, &fDefaulted) || !pOwner ||
        !IsAdministration(pOwner, pAccount) || !GetSecurityDescriptorDacl(pDescriptor, &fPresent, &pDacl, &fDefaulted))
    {
        return false;
    }
    // A DACL that is absent, or present but null, reaches IsTrustedDacl as null and fails.
    return IsTrustedDacl(fPresent ? pDacl : nullptr,
                         nLevel == FolderTrustLevelParent ? c_maskParentForbidden : c_maskOwnForbidden, pAccount);
}

// Sharing leaves out FILE_SHARE_DELETE, which is what stops others from deleting or renaming the
// folder. FILE_FLAG_BACKUP_SEMANTICS is needed to open a directory at all, and
// FILE_FLAG_OPEN_REPARSE_POINT opens a link itself so that the check below can refuse it.
DWORD OpenHeldFolder(LPCWSTR szFolder, CFileHandle* pFolder)
{
    // Listing access takes part in the sharing checks; attribute access
    // alone would not, and the folder could be renamed under the handle.
    pFolder->Reset(CreateFileW(szFolder, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!pFolder->IsValid())
    {
        return GetLastError();
    }
    BY_HANDLE_FILE_INFORMATION info = {};
    // Passes only with the directory bit set and the reparse bit clear; otherwise the handle is
    // dropped, so the caller never holds one on a rejected name.
    if (!GetFileInformationByHandle(pFolder->Get(), &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != FILE_ATTRIBUTE_DIRECTORY)
    {
        pFolder->Reset(INVALID_HANDLE_VALUE);
        return ERROR_CANT_ACCESS_FILE;
    }
    return ERROR_SUCCESS;
}

bool IsHeldFolderTrusted(HANDLE hFolder, FolderTrustLevel nLevel)
{
    PSECURITY_DESCRIPTOR pDescriptor = nullptr;
    if (GetSecurityInfo(hFolder, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr,
                        nullptr, nullptr, nullptr, &pDescriptor) != ERROR_SUCCESS)
    {
        return false;
    }
    // The run's own account, for a folder that may be its own.
    BYTE rgbUser[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE] = {};
    PSID pAccount = nullptr;
    HANDLE hToken = nullptr;
    DWORD cbUser = 0;
    // Only the private level admits the run's own account. If the token cannot be read, pAccount
    // stays null and the folder is judged as strictly as at the own level.
    if (nLevel == FolderTrustLevelPrivate && OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &hToken))
    {
        if (GetTokenInformation(hToken, TokenUser, rgbUser, sizeof(rgbUser), &cbUser))
        {
            // The SID points into rgbUser, which is sized for the largest SID and lives until the
            // verdict is made.
            pAccount = reinterpret_cast<TOKEN_USER*>(rgbUser)->User.Sid;
        }
        CloseHandle(hToken);
    }
    const bool fTrusted = IsTrustedFolderDescriptor(pDescriptor, nLevel, pAccount);
    LocalFree(pDescriptor);
    return fTrusted;
}

bool IsProcessElevated()
{
    HANDLE hToken = nullptr;
    // When the token cannot be opened, the run counts as not elevated.
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &hToken))
    {
        return false;
    }
    TOKEN_ELEVATION elevation = {};
    DWORD cbElevation = 0;
    bool fElevated = false;
    if (GetTokenInformation(hToken, TokenElevation, &elevation, sizeof(elevation), &cbElevation))
    {
        fElevated = elevation.TokenIsElevated != 0;
    }
    else
    {
        // Systems without elevation run an administrator with full rights.
        fElevated = IsAdministratorsMember(nullptr);
    }
    CloseHandle(hToken);
    return fElevated;
}
