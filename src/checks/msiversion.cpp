/*
 * Decides whether the system's MSI.DLL is older than a required version. The version.dll functions
 * are bound at run time, and the fixed block of the file's version resource gives its major and
 * minor parts. GetMsiVersionNumber folds those parts into one number, which is compared against
 * the minimum. Any step that cannot read the version counts as needing an upgrade.
 */
#include "checks/msiversion.h"
#include "platform/syslib.h"
#include "diag/safestr.h"
#include "diag/trace.h"
#include "platform/overrides.h"

DWORD GetMsiVersionNumber(DWORD dwVersionMS)
{
    // The result is the major part times 100 plus the minor part: file version 4.5
    // (dwFileVersionMS 0x00040005) gives 405.
    return HIWORD(dwVersionMS) * 100 + LOWORD(dwVersionMS);
}

namespace
{
using PFN_GET_FILE_VERSION_INFO_SIZE_W = DWORD(WINAPI*)(LPCWSTR, LPDWORD);
using PFN_GET_FILE_VERSION_INFO_W = BOOL(WINAPI*)(LPCWSTR, DWORD, DWORD, LPVOID);
using PFN_VER_QUERY_VALUE_W = BOOL(WINAPI*)(LPCVOID, LPCWSTR, LPVOID*, PUINT);
CHECK_EXPORT_TYPE(PFN_GET_FILE_VERSION_INFO_SIZE_W, GetFileVersionInfoSizeW);
CHECK_EXPORT_TYPE(PFN_GET_FILE_VERSION_INFO_W, GetFileVersionInfoW);
CHECK_EXPORT_TYPE(PFN_VER_QUERY_VALUE_W, VerQueryValueW);

CSystemFunction<PFN_GET_FILE_VERSION_INFO_SIZE_W> g_getFileVersionInfoSize(L"version.dll", "GetFileVersionInfoSizeW");
CSystemFunction<PFN_GET_FILE_VERSION_INFO_W> g_getFileVersionInfo(L"version.dll", "GetFileVersionInfoW");
CSystemFunction<PFN_VER_QUERY_VALUE_W> g_verQueryValue(L"version.dll", "VerQueryValueW");
}

DWORD GetFileVersionMS(LPCWSTR szPath, DWORD* pdwVersionMS)
{
    *pdwVersionMS = 0xFFFFFFFF;
    PFN_GET_FILE_VERSION_INFO_SIZE_W pfnGetSize = g_getFileVersionInfoSize.Get();
    PFN_GET_FILE_VERSION_INFO_W pfnGetInfo = g_getFileVersionInfo.Get();
    PFN_VER_QUERY_VALUE_W pfnQueryValue = g_verQueryValue.Get();
    if (!pfnGetSize || !pfnGetInfo || !pfnQueryValue)
    {
        return ERROR_PROC_NOT_FOUND;
    }
    DWORD dwHandle = 0;
    // A size of zero means the file has no version resource or cannot be read, and its last error
    // becomes the result.
    DWORD cbInfo = pfnGetSize(szPath, &dwHandle);
    if (cbInfo == 0)
    {
        return GetLastError();
    }
    // GPTR gives zeroed fixed memory, which is freed below on every path after this point.
    void* pInfo = GlobalAlloc(GPTR, cbInfo);
    if (!pInfo)
    {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    DWORD dwResult = ERROR_SUCCESS;
    if (!pfnGetInfo(szPath, 0, cbInfo, pInfo))
    {
        dwResult = GetLastError();
    }
    else
    {
        VS_FIXEDFILEINFO* pFixed = nullptr;
        UINT cbFixed = 0;
        // The root block "\\" holds the VS_FIXEDFILEINFO. When that block is absent, the call
        // still returns ERROR_SUCCESS and the output keeps the 0xFFFFFFFF set on entry.
        if (pfnQueryValue(pInfo, L"\\", reinterpret_cast<void**>(&pFixed), &cbFixed) && cbFixed != 0 && pFixed)
        {
            *pdwVersionMS = pFixed->dwFileVersionMS;
        }
    }
    GlobalFree(pInfo);
    return dwResult;
}

bool IsMsiUpgradeNeeded(DWORD dwMinimum)
{
    WCHAR szMsi[MAX_PATH] = {};
    DWORD dwPath = ComposeSystemFilePath(g_overrides.pfnGetSystemDirectoryW, L"MSI.DLL", szMsi);
    // A missing system directory is logged apart from other path failures, but both lead to an
    // upgrade.
    if (dwPath == ERROR_PATH_NOT_FOUND)
    {
        DebugMsg(L"[Info] Can't obtain system directory; assuming upgrade is necessary");
        return true;
    }
    if (dwPath != ERROR_SUCCESS)
    {
        DebugMsg(L"[Info] Can't obtain msi.dll path; assuming upgrade is necessary");
        return true;
    }
    if (!CanLoadSystemFile(szMsi))
    {
        DebugMsg(L"[Info] Can't load msi.dll; assuming upgrade is necessary");
        return true;
    }

    DWORD dwVersionMS = 0;
    if (GetFileVersionMS(szMsi, &dwVersionMS) != ERROR_SUCCESS)
    {
        DebugMsg(L"[Info] Can't obtain version information; assuming upgrade is necessary");
        return true;
    }
    DWORD dwVersion = GetMsiVersionNumber(dwVersionMS);
    // For example, a minimum of 301 is met by version 3.1 (301), but version 3.0 (300) needs an
    // upgrade.
    if (dwVersion < dwMinimum)
    {
        DebugMsgInt2(static_cast<int>(dwVersion), static_cast<int>(dwMinimum));
        return true;
    }
    DebugMsg(L"[Info] No upgrade is necessary.  System version meets minimum requirements\n");
    return false;
}
