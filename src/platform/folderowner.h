#pragma once
#include <windows.h>

// Whether a folder's owner is the Administrators group or the system: a
// folder that the setup made while elevated, not one that a user made
// first in a place where users may make folders.
bool IsFolderAdminOwned(LPCWSTR szFolder);
