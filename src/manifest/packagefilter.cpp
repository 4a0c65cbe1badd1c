/*
 * Builds the package list this machine still needs. It reads MINIMUM_MSI, decides whether the
 * installer redistributable is listed, then reads and filters the manifest's packages.
 * FilterPackageList runs detection for each node, logs and optionally records the decision, then
 * unlinks dropped nodes and sets the status or base URL of the kept ones. The platform answer
 * comes from IsWow64Process or a test's override, decided in DecideRunningOnWin64 without platform
 * calls.
 */
#include "manifest/packagefilter.h"
#include "checks/msiversion.h"
#include "diag/heapstr.h"
#include "diag/msgbox.h"
#include "diag/setuplog.h"
#include "manifest/detect.h"
#include "manifest/manifest.h"
#include "manifest/packagelist.h"
#include "platform/overrides.h"
#include <errno.h>
#include <stdlib.h>

namespace
{
LPCWSTR OrEmpty(LPCWSTR sz)
{
    return sz ? sz : L"";
}

void NotePackageDecision(const CPackageInfo* pPackage, LPCWSTR szBaseUrl, bool fInstalled, bool fWin64, LPCWSTR szHow,
                         std::vector<PackageDecision>* pDecisions)
{
    PackageDecision decision;
    decision.strKey = OrEmpty(pPackage->szKey);
    decision.strName = OrEmpty(pPackage->szProductName);
    // A package's own non-empty base URL wins over the run's.
    decision.strBaseUrl = pPackage->szBaseUrl && pPackage->szBaseUrl[0] ? pPackage->szBaseUrl : OrEmpty(szBaseUrl);
    decision.strInstall = OrEmpty(pPackage->szInstall);
    decision.strSha256 = OrEmpty(pPackage->szSha256);
    decision.strDecision = DescribePackageDecision(pPackage, fInstalled, fWin64);
    decision.strFoundBy = OrEmpty(szHow);
    decision.nAction = pPackage->nAction;
    decision.fInstalled = fInstalled;
    // Mirrors the platform conditions of IsPackageDropped.
    decision.fOtherPlatform = (pPackage->nPlatform == PlatformWin32 && fWin64) ||
                              (pPackage->nPlatform == PlatformWin64 && !fWin64);
    decision.fKept = !IsPackageDropped(pPackage, fInstalled, fWin64);
    decision.dwDiskSpace = pPackage->dwDiskSpace;
    pDecisions->push_back(decision);
}

// Unlinks and releases every node for which the filter says so, and
// completes the nodes that stay.
DWORD FilterPackageList(CPackageInfo** ppPackages, LPCWSTR szBaseUrl, bool fWin64, const VersionFileFetcher& fetcher,
                        std::vector<PackageDecision>* pDecisions)
{
    // ppLink always points at the link holding the current node, so a dropped node is unlinked by
    // rewriting that link, with no previous node to track.
    CPackageInfo** ppLink = ppPackages;
    while (*ppLink)
    {
        CPackageInfo* pPackage = *ppLink;
        LPCWSTR szHow = nullptr;
        bool fInstalled = IsPackageInstalled(pPackage, fetcher, &szHow);
        // szHow is null unless the package was found, so the "; found" suffix appears only for
        // present packages.
        CSetupLog::Instance().Info(L"%s (%s): %s%s%s", pPackage->szProductName ? pPackage->szProductName : L"",
                                   pPackage->szKey ? pPackage->szKey : L"",
                                   DescribePackageDecision(pPackage, fInstalled, fWin64), szHow ? L"; found " : L"",
                                   szHow ? szHow : L"");
        if (pDecisions)
        {
            NotePackageDecision(pPackage, szBaseUrl, fInstalled, fWin64, szHow, pDecisions);
        }
        if (IsPackageDropped(pPackage, fInstalled, fWin64))
        {
            *ppLink = pPackage->pNext;
            DestroyPackage(pPackage);
            continue;
        }
        if (pPackage->nAction == ActionRemove)
        {
            // A kept removal node starts as downloaded, since ReadPackage demands an install file
            // only for installs.
            pPackage->nStatus.store(StatusDownloaded);
        }
        else if (fInstalled)
        {
            // A present package kept because of fNotify is only listed, as previously installed.
            pPackage->nStatus.store(StatusPreviouslyInstalled);
        }
        else if (!pPackage->szBaseUrl || pPackage->szBaseUrl[0] == L'\0')
        {
            // Only a package still to install, with no base URL of its own, gets a copy of the
            // run's; a null run URL becomes an empty string.
            FreeString(pPackage->szBaseUrl);
            pPackage->szBaseUrl = DuplicateString(szBaseUrl ? szBaseUrl : L"");
            if (!pPackage->szBaseUrl)
            {
                // The list is left partly processed, and BuildPackageList destroys it on this
                // error.
                return ERROR_OUTOFMEMORY;
            }
        }
        ppLink = &pPackage->pNext;
    }
    return ERROR_SUCCESS;
}

// The manifest's MINIMUM_MSI as a number; its box is shown when it is
// missing or malformed.
DWORD LoadMinimumMsi(HINSTANCE hInstance, DWORD* pdwMinimum)
{
    CHeapString strMinimum;
    DWORD dwResult = LoadManifestString(hInstance, L"MINIMUM_MSI", strMinimum.Slot());
    // Running out of memory returns without a box; any other failure means the entry is missing.
    if (dwResult == ERROR_OUTOFMEMORY)
    {
        return ERROR_OUTOFMEMORY;
    }
    if (dwResult != ERROR_SUCCESS)
    {
        ReportMissingResource(hInstance, nullptr, nullptr, L"MINIMUM_MSI");
        return ERROR_INVALID_PARAMETER;
    }
    if (!ParseMinimumMsi(strMinimum.Get(), pdwMinimum))
    {
        ReportInvalidMsiVersion(hInstance, strMinimum.Get());
        return ERROR_INVALID_PARAMETER;
    }
    return ERROR_SUCCESS;
}
}

bool ParseMinimumMsi(LPCWSTR szValue, DWORD* pdwMinimum)
{
    // For example, "300" passes this test, while " 300" and "+300" fail here.
    if (!szValue || szValue[0] < L'0' || szValue[0] > L'9')
    {
        // wcstoul would accept leading blanks and a sign; the manifest may not.
        return false;
    }
    LPWSTR pEnd = nullptr;
    // errno is cleared so that ERANGE reflects only this call.
    errno = 0;
    unsigned long ulValue = wcstoul(szValue, &pEnd, 10);
    // Trailing text fails, so "3.0" stops at the dot and is rejected; values below
    // MSI_VERSION_FLOOR are rejected too.
    if (pEnd == szValue || *pEnd != L'\0' || errno == ERANGE || ulValue < MSI_VERSION_FLOOR)
    {
        return false;
    }
    *pdwMinimum = static_cast<DWORD>(ulValue);
    return true;
}

bool DecideRunningOnWin64(PFN_IS_WOW64_PROCESS pfnIsWow64Process, bool f64BitBuild)
{
    // A 64-bit build of the setup is itself proof of 64-bit Windows.
    BOOL fWow64 = FALSE;
    // fWow64 is read only when IsWow64Process succeeded; a missing function means 32-bit Windows.
    return f64BitBuild || (pfnIsWow64Process && pfnIsWow64Process(GetCurrentProcess(), &fWow64) && fWow64);
}

bool IsRunningOnWin64()
{
    // The export is looked up once per process, and an override replaces it.
    static CSystemFunction<PFN_IS_WOW64_PROCESS> s_isWow64Process(L"kernel32.dll", "IsWow64Process");
    PFN_IS_WOW64_PROCESS pfnIsWow64Process = g_overrides.pfnIsWow64Process ? g_overrides.pfnIsWow64Process
                                                                           : s_isWow64Process.Get();
    return DecideRunningOnWin64(pfnIsWow64Process, sizeof(void*) == 8 && !g_overrides.pfnIsWow64Process);
}

DWORD BuildPackageList(HINSTANCE hInstance, LPCWSTR szBaseUrl, const VersionFileFetcher& fetcher,
                       CPackageInfo** ppPackages, PackagePlan* pPlan)
{
    *ppPackages = nullptr;
    DWORD dwMinimum = 0;
    DWORD dwResult = LoadMinimumMsi(hInstance, &dwMinimum);
    if (dwResult != ERROR_SUCCESS)
    {
        return dwResult;
    }
    const bool fMsiUpgrade = IsMsiUpgradeNeeded(dwMinimum);
    if (pPlan)
    {
        pPlan->dwMinimumMsi = dwMinimum;
        pPlan->fMsiUpgrade = fMsiUpgrade;
    }
    CSetupLog::Instance().Info(fMsiUpgrade ? L"Windows Installer: older than %u; its redistributable is listed"
                                           : L"Windows Installer: %u or newer; its redistributable is not needed",
                               dwMinimum);
    CPackageInfo* pList = nullptr;
    // The upgrade decision also selects whether the manifest's package 1 is read, through
    // ReadPackageList's fFromFirst.
    dwResult = ReadPackageList(hInstance, fMsiUpgrade, &pList);
    if (dwResult == ERROR_SUCCESS)
    {
        dwResult =
            FilterPackageList(&pList, szBaseUrl, IsRunningOnWin64(), fetcher, pPlan ? &pPlan->decisions : nullptr);
    }
    // On any failure the partly built list is destroyed and *ppPackages stays null.
    if (dwResult != ERROR_SUCCESS)
    {
        DestroyPackageList(pList);
        return dwResult;
    }
    *ppPackages = pList;
    return ERROR_SUCCESS;
}
