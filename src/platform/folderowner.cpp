/*
 * Reads a folder's owner by its name and accepts only the Administrators group or LocalSystem; any
 * failure along the way counts as not admin-owned.
 */
#include "platform/folderowner.h"
#include <memory>
#include <new>

bool IsFolderAdminOwned(LPCWSTR szFolder)
{
    DWORD cbNeeded = 0;
    // A sizing call only; a cbNeeded of zero means the descriptor could not be read at all.
    GetFileSecurityW(szFolder, OWNER_SECURITY_INFORMATION, nullptr, 0, &cbNeeded);
    if (cbNeeded == 0)
    {
        return false;
    }
    std::unique_ptr<BYTE[]> rgbDescriptor(new (std::nothrow) BYTE[cbNeeded]);
    PSID pOwner = nullptr;
    BOOL fDefaulted = FALSE;
    if (!rgbDescriptor ||
        !GetFileSecurityW(szFolder, OWNER_SECURITY_INFORMATION, rgbDescriptor.get(), cbNeeded, &cbNeeded) ||
        !GetSecurityDescriptorOwner(rgbDescriptor.get(), &pOwner, &fDefaulted) || !pOwner)
    {
        return false;
    }
    return IsWellKnownSid(pOwner, WinBuiltinAdministratorsSid) || IsWellKnownSid(pOwner, WinLocalSystemSid);
}
