/*
 * Restarts the machine for an installation. RequestMachineRestart first tries to enable the
 * shutdown privilege in the process token, using advapi32 functions resolved at run time. It then
 * calls ExitWindowsEx through g_overrides whether or not that worked.
 */
#include "app/restart.h"
#include "diag/trace.h"
#include "platform/overrides.h"
#include "platform/syslib.h"

bool EnableShutdownPrivilege()
{
    using PFN_OPEN_PROCESS_TOKEN = BOOL(WINAPI*)(HANDLE, DWORD, PHANDLE);
    using PFN_LOOKUP_PRIVILEGE_VALUE_W = BOOL(WINAPI*)(LPCWSTR, LPCWSTR, PLUID);
    using PFN_ADJUST_TOKEN_PRIVILEGES = BOOL(WINAPI*)(HANDLE, BOOL, PTOKEN_PRIVILEGES, DWORD, PTOKEN_PRIVILEGES, PDWORD);
    CHECK_EXPORT_TYPE(PFN_OPEN_PROCESS_TOKEN, OpenProcessToken);
    CHECK_EXPORT_TYPE(PFN_LOOKUP_PRIVILEGE_VALUE_W, LookupPrivilegeValueW);
    CHECK_EXPORT_TYPE(PFN_ADJUST_TOKEN_PRIVILEGES, AdjustTokenPrivileges);

    // These are static, so each function is looked up once per process.
    static CSystemFunction<PFN_OPEN_PROCESS_TOKEN> s_openProcessToken(L"advapi32.dll", "OpenProcessToken");
    static CSystemFunction<PFN_LOOKUP_PRIVILEGE_VALUE_W> s_lookupPrivilegeValue(L"advapi32.dll", "LookupPrivilegeValueW");
    static CSystemFunction<PFN_ADJUST_TOKEN_PRIVILEGES> s_adjustTokenPrivileges(L"advapi32.dll", "AdjustTokenPrivileges");
    auto pfnOpenProcessToken = s_openProcessToken.Get();
    auto pfnLookupPrivilegeValueW = s_lookupPrivilegeValue.Get();
    auto pfnAdjustTokenPrivileges = s_adjustTokenPrivileges.Get();
    // If any export is missing, nothing is enabled and the result is false.
    if (!pfnOpenProcessToken || !pfnLookupPrivilegeValueW || !pfnAdjustTokenPrivileges)
    {
        return false;
    }
    HANDLE hToken = nullptr;
    if (!pfnOpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &hToken))
    {
        return false;
    }
    TOKEN_PRIVILEGES privileges = {};
    bool fEnabled = false;
    if (pfnLookupPrivilegeValueW(nullptr, L"SeShutdownPrivilege", &privileges.Privileges[0].Luid))
    {
        privileges.PrivilegeCount = 1;
        privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
        // AdjustTokenPrivileges succeeds even when it assigns nothing (ERROR_NOT_ALL_ASSIGNED), so
        // the last error, cleared first, is the real test.
        SetLastError(ERROR_SUCCESS);
        pfnAdjustTokenPrivileges(hToken, FALSE, &privileges, 0, nullptr, nullptr);
        fEnabled = GetLastError() == ERROR_SUCCESS;
    }
    // The handle is closed on both paths; the enabled privilege stays with the process token.
    CloseHandle(hToken);
    return fEnabled;
}

void RequestMachineRestart()
{
    EnableShutdownPrivilege();
    // A release engineer reading the trace sees the request even where the
    // platform ignores it.
    DebugMsg(L"[Info] Requesting a restart of the machine\n");
    g_overrides.pfnExitWindowsEx(RESTART_REQUEST_FLAGS, RESTART_REQUEST_REASON);
}
