/*
 * Manages the lifetime of package nodes and answers the filter's per-node questions. Nodes are
 * created without throwing, emptied by ResetPackage, and destroyed singly or by walking a list.
 * IsPackageDropped and DescribePackageDecision give the same verdict in two forms, one acted on
 * and one logged, so they must stay in step.
 */
#include "manifest/package.h"
#include "diag/heapstr.h"
#include <new>

void ResetPackage(CPackageInfo* pPackage)
{
    FreeString(pPackage->szKey);
    FreeString(pPackage->szProductName);
    FreeString(pPackage->szBaseUrl);
    FreeString(pPackage->szInstall);
    FreeString(pPackage->szParameters);
    FreeString(pPackage->szProperties);
    FreeString(pPackage->szInstallZip);
    FreeString(pPackage->szProductCode);
    FreeString(pPackage->szSha256);
    // The path is taken and nulled in one atomic step before it is freed.
    LPWSTR szLocalFile = pPackage->szLocalFile.exchange(nullptr);
    FreeString(szLocalFile);
    pPackage->nAction = ActionInstall;
    pPackage->nPlatform = PlatformAny;
    pPackage->nStatus.store(StatusPending);
    pPackage->fRebootRequired.store(false);
    pPackage->fRestartStarted.store(false);
    pPackage->dwError.store(0);
    pPackage->dwDiskSpace = 0;
    pPackage->fNotify = false;
    // Because the link is cleared, a caller walking a list must read pNext before destroying a
    // node, as DestroyPackageList does.
    pPackage->pNext = nullptr;
}

CPackageInfo* CreatePackage()
{
    // Null when memory runs out.
    return new (std::nothrow) CPackageInfo;
}

void DestroyPackageList(CPackageInfo*& pHead)
{
    while (pHead)
    {
        CPackageInfo* pNext = pHead->pNext;
        DestroyPackage(pHead);
        pHead = pNext;
    }
}

void DestroyPackage(CPackageInfo*& pPackage)
{
    if (pPackage)
    {
        ResetPackage(pPackage);
        delete pPackage;
        // The caller's pointer is nulled; a null pointer is a no-op.
        pPackage = nullptr;
    }
}
ULONGLONG SumDiskSpace(const CPackageInfo* pPackages)
{
    ULONGLONG ullNeeded = 0;
    for (const CPackageInfo* pPackage = pPackages; pPackage; pPackage = pPackage->pNext)
    {
        ullNeeded += pPackage->dwDiskSpace;
    }
    return ullNeeded;
}

LPCWSTR DescribePackageDecision(const CPackageInfo* pPackage, bool fInstalled, bool fWin64)
{
    // Platform mismatches are reported first, whatever the action or detection result.
    if (pPackage->nPlatform == PlatformWin32 && fWin64)
    {
        return L"dropped: for 32-bit Windows only";
    }
    if (pPackage->nPlatform == PlatformWin64 && !fWin64)
    {
        return L"dropped: for 64-bit Windows only";
    }
    if (pPackage->nAction == ActionRemove)
    {
        return fInstalled ? L"kept: an older version is installed and is removed" : L"dropped: no older version installed";
    }
    if (fInstalled)
    {
        return pPackage->fNotify ? L"kept: present already, listed as installed" : L"dropped: present already";
    }
    return L"kept: to be installed";
}

// Checks in a different order from DescribePackageDecision but drops exactly the nodes it calls
// dropped: a missing removal target, a present install without fNotify, or another platform.
bool IsPackageDropped(const CPackageInfo* pPackage, bool fInstalled, bool fWin64)
{
    if (pPackage->nAction == ActionRemove && !fInstalled)
    {
        return true;
    }
    if (pPackage->nAction == ActionInstall && fInstalled && !pPackage->fNotify)
    {
        return true;
    }
    if (pPackage->nPlatform == PlatformWin32 && fWin64)
    {
        return true;
    }
    return pPackage->nPlatform == PlatformWin64 && !fWin64;
}

