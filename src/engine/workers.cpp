#include "engine/workers.h"
#include "engine/downloadstore.h"
#include "engine/steps.h"
#include "diag/setuplog.h"
#include "engine/workfolder.h"
#include "engine/runlink.h"
#include <new>

WorkerSteps g_workerSteps = {&DownloadPackage, &InstallPackage, &RemovePreviousVersion, &StagePackageFile};

void ResetWorkerSteps()
{
    g_workerSteps = {&DownloadPackage, &InstallPackage, &RemovePreviousVersion, &StagePackageFile};
}

namespace
{
constexpr DWORD c_dwInstallPollMs = 500;

bool IsAwaitingDownload(int nStatus)
{
    return nStatus == StatusPending || nStatus == StatusDownloading;
}
}

DWORD CreateWorkerThreads(HINSTANCE hInstance, CPackageInfo* pPackages, CRunLink* pLink,
                          HANDLE* phInstallThread, HANDLE* phDownloadThread)
{
    *phInstallThread = nullptr;
    *phDownloadThread = nullptr;
    WorkerParams* pParams = new (std::nothrow) WorkerParams{pPackages, hInstance, pLink};
    if (!pParams)
    {
        return ERROR_OUTOFMEMORY;
    }
    *phInstallThread = CreateThread(nullptr, 0, InstallThreadProc, pParams, CREATE_SUSPENDED, nullptr);
    *phDownloadThread = CreateThread(nullptr, 0, DownloadThreadProc, pParams, CREATE_SUSPENDED, nullptr);
    if (!*phInstallThread || !*phDownloadThread)
    {
        // Either thread alone would leave the wizard waiting forever; a
        // thread that was made stays suspended and ends with the process.
        return ERROR_OUTOFMEMORY;
    }
    return ERROR_SUCCESS;
}

DWORD WINAPI DownloadThreadProc(LPVOID pvParams)
{
    WorkerParams* pParams = static_cast<WorkerParams*>(pvParams);
    CRunLink* pLink = pParams->pLink;
    DWORD dwError = ERROR_SUCCESS;
    for (CPackageInfo* pPackage = pParams->pPackages;
         pPackage && dwError == ERROR_SUCCESS && !pLink->IsCancelled(); pPackage = pPackage->pNext)
    {
        if (pPackage->nAction == ActionInstall && pPackage->nStatus.load() != StatusPreviouslyInstalled)
        {
            LPWSTR szLocalFile = nullptr;
            dwError = g_workerSteps.pfnDownloadPackage(pPackage, pParams->hInstance, &szLocalFile, pLink);
            if (dwError == ERROR_SUCCESS)
            {
                // The path is in place before the state that hands the
                // package to the install thread.
                pPackage->szLocalFile.store(szLocalFile);
                pPackage->nStatus.store(StatusDownloaded);
            }
            else if (dwError == ERROR_INSTALL_USEREXIT && pLink->IsStoppedWithoutCancel())
            {
                // Ended because the run stopped elsewhere: this package did
                // not fail, it was simply never fetched.
                pPackage->nStatus.store(StatusPending);
            }
            else
            {
                pPackage->dwError.store(dwError);
                pPackage->nStatus.store(StatusDownloadFailed);
                pLink->m_fPackageFailed.store(true);
            }
        }
        else if (pPackage->nAction == ActionRemove)
        {
            // There is nothing to download. The install thread does not wait
            // for a removal and may have finished it already, so only a
            // package still pending is moved on.
            int nPending = StatusPending;
            pPackage->nStatus.compare_exchange_strong(nPending, StatusDownloaded);
        }
        pLink->PostNotify(WM_SETUP_UPDATE, 0);
    }
    return 0;
}

namespace
{
// Stages and installs (or removes) one package that is ready: its result,
// and *pfWalkEnds when no package may follow it, whatever the result.
DWORD RunPackageStep(CPackageInfo* pPackage, const WorkerParams* pParams, bool* pfWalkEnds)
{
    CRunLink* pLink = pParams->pLink;
    // The file is copied where only the setup can change it and checked
    // there, right before it runs; the copy goes with the folder when the
    // package is done.
    CWorkFolder workFolder;
    DWORD dwStage = pPackage->nAction == ActionInstall
                        ? g_workerSteps.pfnStagePackageFile(pPackage, pParams->hInstance, pLink, &workFolder)
                        : ERROR_SUCCESS;
    if (dwStage != ERROR_SUCCESS)
    {
        pPackage->dwError.store(dwStage);
        pPackage->nStatus.store(StatusDownloadFailed);
        pLink->m_fPackageFailed.store(true);
        pLink->PostNotify(WM_SETUP_UPDATE, 0);
        *pfWalkEnds = true;
        return dwStage;
    }
    pPackage->nStatus.store(StatusInstalling);
    pLink->PostNotify(WM_SETUP_UPDATE, 0);
    DWORD dwResult = pPackage->nAction == ActionRemove
                         ? g_workerSteps.pfnRemovePreviousVersion(pPackage, pLink)
                         : g_workerSteps.pfnInstallPackage(pPackage, pLink, pParams->hInstance);
    if (dwResult != ERROR_SUCCESS)
    {
        // Every kind of package keeps its code for the finish page.
        pPackage->dwError.store(dwResult);
        pPackage->nStatus.store(StatusInstallFailed);
        pLink->m_fPackageFailed.store(true);
    }
    else
    {
        pPackage->nStatus.store(StatusInstalled);
        if (pPackage->fRestartStarted.load())
        {
            // The machine is going down: nothing more is started, and the
            // run resumes from here after the restart.
            CSetupLog::Instance().Write(L"  %s has started a restart of the machine; the setup resumes after it\n",
                                        pPackage->szProductName ? pPackage->szProductName : L"");
            pLink->m_fRestartUnderWay.store(true);
            *pfWalkEnds = true;
        }
    }
    pLink->PostNotify(WM_SETUP_UPDATE, 0);
    return dwResult;
}
}

DWORD WINAPI InstallThreadProc(LPVOID pvParams)
{
    WorkerParams* pParams = static_cast<WorkerParams*>(pvParams);
    CRunLink* pLink = pParams->pLink;
    DWORD dwResult = ERROR_SUCCESS;
    CPackageInfo* pPackage = pParams->pPackages;
    pLink->PostNotify(WM_SETUP_UPDATE, 0);
    while (pPackage && dwResult == ERROR_SUCCESS && !pLink->IsCancelled())
    {
        int nStatus = pPackage->nStatus.load();
        if (nStatus == StatusInstallFailed)
        {
            break;
        }
        if (nStatus != StatusPreviouslyInstalled)
        {
            if (pPackage->nAction == ActionInstall)
            {
                while (IsAwaitingDownload(pPackage->nStatus.load()) && !pLink->IsCancelled())
                {
                    Sleep(c_dwInstallPollMs);
                }
            }
            if (pLink->IsCancelled() || pPackage->nStatus.load() != StatusDownloaded)
            {
                pPackage->nStatus.store(StatusInstallFailed);
                pLink->PostNotify(WM_SETUP_UPDATE, 0);
                break;
            }
            bool fWalkEnds = false;
            dwResult = RunPackageStep(pPackage, pParams, &fWalkEnds);
            if (fWalkEnds)
            {
                break;
            }
        }
        pPackage = pPackage->pNext;
        pLink->PostNotify(WM_SETUP_UPDATE, 0);
    }
    pLink->PostNotify(WM_SETUP_DONE, dwResult);
    return dwResult;
}

void ResumeWorkerThreads(CRunLink& link, HANDLE hInstallThread, HANDLE hDownloadThread)
{
    // Before either thread can start a transfer.
    link.WakeWorkerTransfers(true);
    for (HANDLE hThread : {hInstallThread, hDownloadThread})
    {
        if (hThread)
        {
            ResumeThread(hThread);
        }
    }
}

namespace
{
struct WorkerBoxSearch
{
    DWORD dwProcessId;
    DWORD dwMainThreadId;
};

// A box of a worker thread still open when the run ends has lost its
// page; it is closed as if answered, so that the thread can end.
BOOL CALLBACK CloseWorkerBox(HWND hWnd, LPARAM lParam)
{
    const WorkerBoxSearch* pSearch = reinterpret_cast<const WorkerBoxSearch*>(lParam);
    DWORD dwProcessId = 0;
    DWORD dwThreadId = GetWindowThreadProcessId(hWnd, &dwProcessId);
    WCHAR szClass[16] = {};
    if (dwProcessId == pSearch->dwProcessId && dwThreadId != pSearch->dwMainThreadId &&
        GetClassNameW(hWnd, szClass, ARRAYSIZE(szClass)) && wcscmp(szClass, L"#32770") == 0)
    {
        PostMessageW(hWnd, WM_CLOSE, 0, 0);
    }
    return TRUE;
}
}

bool StopWorkerThreads(CRunLink& link, HANDLE hInstallThread, HANDLE hDownloadThread, DWORD dwBoundMs,
                       bool fDiscardAll)
{
    link.m_fCancelled.store(true);
    link.HoldWorkers(false);
    link.WakeWorkerTransfers(true);
    HANDLE rghThreads[2];
    DWORD cThreads = 0;
    for (HANDLE hThread : {hInstallThread, hDownloadThread})
    {
        if (hThread)
        {
            // A thread that never ran is let go too, so that it ends now.
            DWORD dwCount = 0;
            do
            {
                dwCount = ResumeThread(hThread);
            } while (dwCount != static_cast<DWORD>(-1) && dwCount > 1);
            rghThreads[cThreads++] = hThread;
        }
    }
    const ULONGLONG ullEnd = GetTickCount64() + dwBoundMs;
    const WorkerBoxSearch search = {GetCurrentProcessId(), GetCurrentThreadId()};
    // A worker may be sending to a window of this thread: messages are
    // served while it waits.
    while (cThreads != 0 && WaitForMultipleObjects(cThreads, rghThreads, TRUE, 0) != WAIT_OBJECT_0)
    {
        EnumWindows(CloseWorkerBox, reinterpret_cast<LPARAM>(&search));
        if (GetTickCount64() >= ullEnd)
        {
            return false;
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    link.WakeWorkerTransfers(false);
    DeleteRunDownloads(fDiscardAll);
    return true;
}
