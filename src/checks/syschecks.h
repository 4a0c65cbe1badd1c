#pragma once
#include <windows.h>

// The version the platform reports (GetVersionExW); false when it does not.
bool GetWindowsVersion(OSVERSIONINFOW* pVersion);
bool IsOsSupported();
bool IsWindowsVersionAtLeast(int nMinor);
bool IsBrowserSupported();
bool IsIeVersionSupported(LPCWSTR szVersion);
// The free bytes of the drive of szFolder, or of Program Files when it is
// null; false when the platform cannot say.
bool GetFreeDiskSpace(LPCWSTR szFolder, ULONGLONG* pullFree);
// Whether ullNeeded bytes fit on the drive of szFolder, or of Program Files
// when it is null.
bool HasEnoughDiskSpace(ULONGLONG ullNeeded, LPCWSTR szFolder = nullptr);
// The disk decision without the platform: free bytes against the need.
bool IsDiskSpaceSufficient(ULONGLONG ullFreeBytes, ULONGLONG ullNeeded);
