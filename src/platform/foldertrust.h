#pragma once
#include "platform/owners.h"
#include <windows.h>

// Whether a folder can be trusted with bytes that an elevated run will
// use: read from a handle held on the folder itself, never through a name
// that a link could send elsewhere.

// How far a folder must be the administrators' alone.
enum FolderTrustLevel
{
    // A shared parent (the machine's program data, the vendor's folder):
    // others may make folders in it, but none may delete, rename or take
    // what is there.
    FolderTrustLevelParent,
    // A folder of the setup's own: nobody but the administrators and the
    // system may write to it in any way.
    FolderTrustLevelOwn,
    // A folder of the run's account (its own temporary folder, say): the
    // same, but the account the setup runs as may own and write it too.
    FolderTrustLevelPrivate,
};

// The verdict on a descriptor: owned by the administrators or the system
// (or pAccount, when given), with a DACL that grants no one else the rights
// the level forbids.
bool IsTrustedFolderDescriptor(PSECURITY_DESCRIPTOR pDescriptor, FolderTrustLevel nLevel, PSID pAccount = nullptr);

// Opens a folder without following a link, and so that nobody can delete
// or rename it while the handle is held; ERROR_CANT_ACCESS_FILE when the
// name is a link (junction, symbolic link) or no folder.
DWORD OpenHeldFolder(LPCWSTR szFolder, CFileHandle* pFolder);

// Reads the held folder's descriptor and judges it.
bool IsHeldFolderTrusted(HANDLE hFolder, FolderTrustLevel nLevel);

// Whether the setup runs with an administrator's full rights.
bool IsProcessElevated();
