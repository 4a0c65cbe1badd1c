#pragma once
#include "manifest/detect.h"
#include "manifest/package.h"
#include "platform/syslib.h"
#include <string>
#include <vector>

// One package as the filter saw it, kept or dropped: what a plan shows.
struct PackageDecision
{
    std::wstring strKey;
    std::wstring strName;
    // The base URL that the package's file is fetched from, and its path.
    std::wstring strBaseUrl;
    std::wstring strInstall;
    std::wstring strSha256;
    // The decision in the words of the setup log, and what detection found.
    std::wstring strDecision;
    std::wstring strFoundBy;
    int nAction = ActionInstall;
    bool fInstalled = false;
    // Made for the other Windows, 32-bit or 64-bit.
    bool fOtherPlatform = false;
    bool fKept = false;
    DWORD dwDiskSpace = 0;
};

// What building the list decided beside the list itself.
struct PackagePlan
{
    DWORD dwMinimumMsi = 0;
    // The Windows Installer redistributable goes first.
    bool fMsiUpgrade = false;
    std::vector<PackageDecision> decisions;
};

// Builds the validated, platform-filtered package list in manifest order:
// what this machine still needs. 0 (the list may be empty),
// ERROR_OUTOFMEMORY, or ERROR_INVALID_PARAMETER after MINIMUM_MSI was
// reported missing or invalid. Detection fetches the version file through
// fetcher; pPlan, when given, receives every decision.
DWORD BuildPackageList(HINSTANCE hInstance, LPCWSTR szBaseUrl, const VersionFileFetcher& fetcher,
                       CPackageInfo** ppPackages, PackagePlan* pPlan = nullptr);
// Parses MINIMUM_MSI: digits only, at least one, and at least the floor.
bool ParseMinimumMsi(LPCWSTR szValue, DWORD* pdwMinimum);
// Whether the 32-bit setup runs on 64-bit Windows.
bool IsRunningOnWin64();
// The platform filter's answer: a 64-bit build, or a 32-bit one that
// IsWow64Process (null when the platform lacks it) finds under WOW64. A
// test's stand-in through the override table is asked as the 32-bit setup
// would ask.
using PFN_IS_WOW64_PROCESS = BOOL(WINAPI*)(HANDLE, PBOOL);
CHECK_EXPORT_TYPE(PFN_IS_WOW64_PROCESS, IsWow64Process);
bool DecideRunningOnWin64(PFN_IS_WOW64_PROCESS pfnIsWow64Process, bool f64BitBuild);
