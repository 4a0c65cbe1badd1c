/*
 * Answers the setup's system questions: the Windows version, the Internet Explorer version and the
 * free disk space. The browser check reads the registry "Version" value, first from the default
 * view and then from the 64-bit one. It splits that value into dot-separated parts with a bounded
 * copier. The disk check treats a free space it cannot learn as enough.
 */
#include "checks/syschecks.h"
#include "platform/registry.h"
#include "diag/trace.h"
#include <shlobj.h>
#include <stdlib.h>

namespace
{
constexpr size_t c_cchComponent = 20;

// Copies the text up to the next '.' into szComponent. Returns the position
// after the '.', or null when the text ends first or the part is too long.
LPCWSTR CopyComponent(LPCWSTR szText, WCHAR (&szComponent)[c_cchComponent])
{
    size_t i = 0;
    // At most 19 characters fit along with the NUL; a twentieth character that is not a dot
    // returns null.
    for (; szText[i] != L'.'; ++i)
    {
        if (szText[i] == L'\0' || i + 1 >= c_cchComponent)
        {
            return nullptr;
        }
        szComponent[i] = szText[i];
    }
    szComponent[i] = L'\0';
    return szText + i + 1;
}

bool ReadIeVersion(REGSAM samView, WCHAR (&szVersion)[255])
{
    HKEY hKey = OpenMachineKey(L"SOFTWARE\\Microsoft\\Internet Explorer", samView);
    if (!hKey)
    {
        return false;
    }
    // The size is announced in bytes; the last character stays the NUL.
    DWORD cbVersion = 255;
    ZeroMemory(szVersion, sizeof(szVersion));
    LONG lResult = RegQueryValueExW(hKey, L"Version", nullptr, nullptr, reinterpret_cast<LPBYTE>(szVersion),
                                    &cbVersion);
    RegCloseKey(hKey);
    return lResult == ERROR_SUCCESS;
}
}

bool IsWindowsVersionAtLeast(int nMinor)
{
    OSVERSIONINFOEXW osvi = {};
    osvi.dwOSVersionInfoSize = sizeof(osvi);
    // Asks whether the system is at least version 5.nMinor with any service pack; nMinor 1 asks
    // for 5.1.
    osvi.dwMajorVersion = 5;
    osvi.dwMinorVersion = static_cast<DWORD>(nMinor);
    osvi.wServicePackMajor = 0;
    ULONGLONG ullMask = 0;
    ullMask = VerSetConditionMask(ullMask, VER_MAJORVERSION, VER_GREATER_EQUAL);
    ullMask = VerSetConditionMask(ullMask, VER_MINORVERSION, VER_GREATER_EQUAL);
    ullMask = VerSetConditionMask(ullMask, VER_SERVICEPACKMAJOR, VER_GREATER_EQUAL);
    return VerifyVersionInfoW(&osvi, VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR, ullMask) != FALSE;
}

bool GetWindowsVersion(OSVERSIONINFOW* pVersion)
{
    *pVersion = {};
    // GetVersionExW needs the size field set, and the reset leaves zeros in the struct when the
    // call fails.
    pVersion->dwOSVersionInfoSize = sizeof(*pVersion);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    return GetVersionExW(pVersion) != FALSE;
#pragma GCC diagnostic pop
}

bool IsOsSupported()
{
    OSVERSIONINFOW osvi = {};
    BOOL fVersion = GetWindowsVersion(&osvi);
    // A major version below 5 is refused only when the version could be read; otherwise the 5.1
    // check decides.
    if (fVersion && osvi.dwMajorVersion < 5)
    {
        return false;
    }
    return IsWindowsVersionAtLeast(1);
}

bool IsIeVersionSupported(LPCWSTR szVersion)
{
    WCHAR szMajor[c_cchComponent] = {};
    LPCWSTR pRest = CopyComponent(szVersion, szMajor);
    if (!pRest)
    {
        return false;
    }
    long nMajor = wcstol(szMajor, nullptr, 10);
    // Any major version above 6 passes and any below 6 fails, without looking further.
    if (nMajor != 6)
    {
        return nMajor > 6;
    }
    // For major version 6, the second part is skipped and the third must be a build of 2600 or
    // more: "6.0.2900.2180" passes and "6.0.2462.0" fails. The third part needs a '.' after it, so
    // "6.0.2900" fails.
    while (*pRest != L'.')
    {
        if (*pRest == L'\0')
        {
            return false;
        }
        ++pRest;
    }
    WCHAR szBuild[c_cchComponent] = {};
    if (!CopyComponent(pRest + 1, szBuild))
    {
        return false;
    }
    return wcstol(szBuild, nullptr, 10) >= 2600;
}

bool IsBrowserSupported()
{
    WCHAR szVersion[255];
    if (!ReadIeVersion(0, szVersion) && !ReadIeVersion(KEY_WOW64_64KEY, szVersion))
    {
        return false;
    }
    return IsIeVersionSupported(szVersion);
}

bool IsDiskSpaceSufficient(ULONGLONG ullFreeBytes, ULONGLONG ullNeeded)
{
    // Free space must be strictly greater than the need, so 100 free bytes for a 100-byte need
    // fails.
    return ullFreeBytes > ullNeeded;
}

bool GetFreeDiskSpace(LPCWSTR szFolder, ULONGLONG* pullFree)
{
    WCHAR szProgramFiles[MAX_PATH] = {};
    ULARGE_INTEGER ulAvailable = {};
    ULARGE_INTEGER ulTotal = {};
    // With no folder given, the Program Files folder decides the drive. The bytes counted are
    // those available to the calling user, which quotas can make smaller than the drive's free
    // total.
    if ((!szFolder && !SHGetSpecialFolderPathW(nullptr, szProgramFiles, CSIDL_PROGRAM_FILES, FALSE)) ||
        !GetDiskFreeSpaceExW(szFolder ? szFolder : szProgramFiles, &ulAvailable, &ulTotal, nullptr))
    {
        return false;
    }
    *pullFree = ulAvailable.QuadPart;
    return true;
}

bool HasEnoughDiskSpace(ULONGLONG ullNeeded, LPCWSTR szFolder)
{
    ULONGLONG ullFree = 0;
    // An unknown is no reason to refuse the install: the installers report
    // a full disk themselves.
    if (!GetFreeDiskSpace(szFolder, &ullFree))
    {
        DebugMsg(L"[Info] Can't obtain the free disk space; assuming there is enough\n");
        return true;
    }
    return IsDiskSpaceSufficient(ullFree, ullNeeded);
}
