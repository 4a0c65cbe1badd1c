/*
 * Holds the one table of platform entry points that product code calls, filled with the real
 * functions, or null where the default path is taken.
 */
#include "platform/overrides.h"

namespace
{
// One minute without received data counts as a stall.
constexpr DWORD c_dwStallTimeoutMs = 60000;
}

// Positional, so it follows the field order of PlatformOverrides; a change there has to be
// mirrored here and in ResetPlatformOverrides.
PlatformOverrides g_overrides = {&GetSystemDirectoryW, nullptr, &ExitWindowsEx, nullptr, nullptr, c_dwStallTimeoutMs, 100,
                                 &StartDocW, &StartPage, nullptr, &IsHeldFolderTrusted, &IsProcessElevated, nullptr,
                                 &RegOpenKeyExW};

void ResetPlatformOverrides()
{
    g_overrides.pfnGetSystemDirectoryW = &GetSystemDirectoryW;
    g_overrides.pfnMsiQueryProductStateW = nullptr;
    g_overrides.pfnExitWindowsEx = &ExitWindowsEx;
    g_overrides.pfnRegisterApplicationRestart = nullptr;
    g_overrides.pfnUnregisterApplicationRestart = nullptr;
    g_overrides.dwStallTimeoutMs = c_dwStallTimeoutMs;
    g_overrides.dwRetryPausePercent = 100;
    g_overrides.pfnStartDocW = &StartDocW;
    g_overrides.pfnStartPage = &StartPage;
    g_overrides.pfnIsWow64Process = nullptr;
    g_overrides.pfnIsHeldFolderTrusted = &IsHeldFolderTrusted;
    g_overrides.pfnIsProcessElevated = &IsProcessElevated;
    g_overrides.szCommonDataFolder = nullptr;
    g_overrides.pfnRegOpenKeyExW = &RegOpenKeyExW;
}
