#include "engine/download.h"
#include "engine/exec.h"
#include "engine/folderpath.h"
#include "diag/heapstr.h"
#include "diag/msgbox.h"
#include "diag/safestr.h"
#include "diag/setuplog.h"
#include "diag/trace.h"
#include "engine/layout.h"
#include "engine/payload.h"
#include "engine/workers.h"
#include "platform/overrides.h"
#include "platform/owners.h"
#include "platform/urlservice.h"
#include "engine/runlink.h"
#include <new>
#include <wininet.h>

namespace
{
// Releases the callback's first reference when the transfer is over.
using CCallbackOwner = CInterfaceOwner<CDownloadBindStatusCallback>;

// Canonicalises the composed URL into an owned buffer; the platform's code
// on failure.
DWORD CanonicalizePackageUrl(LPCWSTR szUrl, size_t cchComposed, CHeapString& strCanonical)
{
    DWORD cchCanonical = static_cast<DWORD>(cchComposed * 2);
    strCanonical.Reset(AllocString(cchCanonical));
    if (!strCanonical.Get())
    {
        return ERROR_OUTOFMEMORY;
    }
    DWORD dwResult = CanonicalizeUrl(szUrl, strCanonical.Get(), &cchCanonical);
    if (dwResult == ERROR_INSUFFICIENT_BUFFER)
    {
        strCanonical.Reset(AllocString(cchCanonical));
        if (!strCanonical.Get())
        {
            return ERROR_OUTOFMEMORY;
        }
        // A second shortage is a failure like any other.
        dwResult = CanonicalizeUrl(szUrl, strCanonical.Get(), &cchCanonical);
    }
    return dwResult;
}

// Waits between attempts; false as soon as the run is stopped.
bool PauseUnlessStopped(CRunLink* pLink, DWORD dwPauseMs)
{
    const ULONGLONG ullEnd = GetTickCount64() + dwPauseMs;
    while (!pLink->IsCancelled())
    {
        ULONGLONG ullNow = GetTickCount64();
        if (ullNow >= ullEnd)
        {
            return true;
        }
        Sleep(static_cast<DWORD>(ullEnd - ullNow < 50 ? ullEnd - ullNow : 50));
    }
    return false;
}
}

namespace
{
struct SmallTransfer
{
    LPCWSTR szUrl;
    LPWSTR szCachePath;
    CRunLink* pLink;
    HRESULT hr;
};

HRESULT TransferSmallFile(LPCWSTR szUrl, LPWSTR szCachePath, CRunLink* pLink)
{
    CCallbackOwner callback(new (std::nothrow) CDownloadBindStatusCallback(pLink, false));
    return callback.Get() ? DownloadWithWatchdog(szUrl, szCachePath, callback.Get()) : E_OUTOFMEMORY;
}

DWORD WINAPI RunSmallTransfer(LPVOID pvTransfer)
{
    SmallTransfer* pTransfer = static_cast<SmallTransfer*>(pvTransfer);
    pTransfer->hr = TransferSmallFile(pTransfer->szUrl, pTransfer->szCachePath, pTransfer->pLink);
    return 0;
}

// The window thread would serve only the URL service's window while it
// waits for the server, and the wizard could not be closed: the transfer
// runs on a thread of its own while this one serves its windows.
HRESULT TransferBesideWindows(LPCWSTR szUrl, LPWSTR szCachePath, CRunLink* pLink)
{
    SmallTransfer transfer = {szUrl, szCachePath, pLink, E_FAIL};
    CHandleOwner thread(CreateThread(nullptr, 0, RunSmallTransfer, &transfer, 0, nullptr));
    if (!thread.Get())
    {
        return TransferSmallFile(szUrl, szCachePath, pLink);
    }
    pLink->m_fFetchingOnSplash.store(true);
    if (WaitServingMessages(thread.Get()) != ERROR_SUCCESS)
    {
        // The transfer points at this frame: it is waited for all the same.
        WaitForSingleObject(thread.Get(), INFINITE);
    }
    pLink->m_fFetchingOnSplash.store(false);
    return transfer.hr;
}
}

HRESULT DownloadSmallFile(LPCWSTR szUrl, LPWSTR szCachePath, CRunLink* pLink)
{
    std::wstring strLayoutFile;
    if (FindInLayoutSource(szUrl, &strLayoutFile))
    {
        // Read where it lies: nothing is written into a layout.
        DebugMsg(L"[Info] %s is taken from the layout\n", strLayoutFile.c_str());
        return SafeCopy(szCachePath, MAX_PATH, strLayoutFile.c_str());
    }
    return pLink && pLink->IsWindowThread() ? TransferBesideWindows(szUrl, szCachePath, pLink)
                                                : TransferSmallFile(szUrl, szCachePath, pLink);
}

DWORD GetRetryPauseMs(int nAttempt)
{
    return static_cast<DWORD>(nAttempt > 0 ? nAttempt : 0) * 1000 * g_overrides.dwRetryPausePercent / 100;
}

namespace
{
// The package file's canonical URL; on failure its box is shown and the
// code returned.
DWORD PreparePackageUrl(const CPackageInfo* pPackage, HINSTANCE hInstance, CRunLink* pLink,
                        CHeapString& strCanonical)
{
    LPCWSTR szBaseUrl = pPackage->szBaseUrl ? pPackage->szBaseUrl : L"";
    size_t cchComposed = wcslen(pPackage->szInstall) + wcslen(szBaseUrl) + 2;
    CHeapString strUrl(AllocString(cchComposed));
    if (!strUrl.Get())
    {
        return ERROR_OUTOFMEMORY;
    }
    if (!ComposePackageUrl(szBaseUrl, pPackage->szInstall, strUrl.Get(), cchComposed))
    {
        ReportErrorById(hInstance, pLink->GetOwnerWindow(), nullptr, IDS_INTERNAL_ERROR);
        return ERROR_INSTALL_FAILURE;
    }
    DWORD dwResult = CanonicalizePackageUrl(strUrl.Get(), cchComposed, strCanonical);
    if (dwResult != ERROR_SUCCESS && dwResult != ERROR_OUTOFMEMORY)
    {
        ReportSystemError(hInstance, pLink->GetOwnerWindow(), nullptr, IDS_INVALID_PATH, strUrl.Get());
    }
    return dwResult;
}
}

DWORD RefetchPackage(CPackageInfo* pPackage, HINSTANCE hInstance, LPWSTR* pszLocalFile, CRunLink* pLink)
{
    CHeapString strCanonical;
    DWORD dwResult = PreparePackageUrl(pPackage, hInstance, pLink, strCanonical);
    if (dwResult != ERROR_SUCCESS)
    {
        return dwResult;
    }
    DropCachedUrl(strCanonical.Get());
    return DownloadPackage(pPackage, hInstance, pszLocalFile, pLink);
}

namespace
{
// Fetches the package's URL into the cache, trying passing faults again;
// 0 with the cached path, or the failure after its box.
// One line of the setup log for each attempt: where the file came from,
// its size and time, or why it failed.
void LogTransferAttempt(LPCWSTR szName, LPCWSTR szUrl, HRESULT hr, const CDownloadBindStatusCallback* pCallback,
                        LPCWSTR szCachePath, ULONGLONG ullMs)
{
    DWORD dwHttpStatus = pCallback->GetHttpStatus();
    if (FAILED(hr))
    {
        CSetupLog::Instance().Info(L"%s: the download of %s failed after %I64u ms: 0x%08X, HTTP %u (%s)", szName, szUrl,
                                   ullMs, static_cast<unsigned>(hr), dwHttpStatus,
                                   DescribeTransferFailure(hr, dwHttpStatus, pCallback->HasStalled()));
        return;
    }
    ULONGLONG ullSize = 0;
    ReadFileSize(szCachePath, &ullSize);
    // The URL service answers from its cache without asking the server.
    CSetupLog::Instance().Info(L"%s: %s came from %s, %I64u bytes in %I64u ms (HTTP %u)", szName, szUrl,
                               dwHttpStatus ? L"the server" : L"the browser cache", ullSize, ullMs, dwHttpStatus);
}

DWORD TransferWithRetries(const CPackageInfo* pPackage, HINSTANCE hInstance, CRunLink* pLink, LPCWSTR szUrl,
                          LPWSTR szCachePath)
{
    LPCWSTR szName = pPackage->szProductName ? pPackage->szProductName : L"";
    int cStalls = 0;
    for (int nAttempt = 0;; ++nAttempt)
    {
        // A new callback per attempt, so the bar starts over.
        CCallbackOwner callback(new (std::nothrow) CDownloadBindStatusCallback(pLink));
        if (!callback.Get())
        {
            return ERROR_OUTOFMEMORY;
        }
        const ULONGLONG ullStart = GetTickCount64();
        HRESULT hr = DownloadWithWatchdog(szUrl, szCachePath, callback.Get());
        LogTransferAttempt(szName, szUrl, hr, callback.Get(), szCachePath, GetTickCount64() - ullStart);
        bool fStopped = pLink->IsCancelled();
        DWORD dwHttpStatus = callback.Get()->GetHttpStatus();
        // A server that stalls twice will stall again: a third minute of
        // waiting would only hold the run.
        bool fStalled = callback.Get()->HasStalled();
        cStalls += fStalled ? 1 : 0;
        bool fRetry = !fStopped && FAILED(hr) && nAttempt < DOWNLOAD_RETRIES && cStalls <= STALL_RETRIES &&
                      IsTransientDownloadFailure(hr, dwHttpStatus, fStalled);
        if (fRetry)
        {
            WCHAR szLine[MAX_PATH * 2];
            SafeFormat(szLine, ARRAYSIZE(szLine), L"[Info] Download of %s failed (0x%08X, HTTP %u); attempt %d of %d follows\n",
                       szUrl, static_cast<unsigned>(hr), dwHttpStatus, nAttempt + 2, DOWNLOAD_RETRIES + 1);
            DebugMsg(L"%s", szLine);
            CSetupLog::Instance().Info(L"%s: attempt %d of %d follows in %u ms", szName, nAttempt + 2,
                                       DOWNLOAD_RETRIES + 1, GetRetryPauseMs(nAttempt + 1));
            fStopped = !PauseUnlessStopped(pLink, GetRetryPauseMs(nAttempt + 1));
        }
        if (fStopped)
        {
            // A package that failed elsewhere ends this transfer too, but
            // nobody cancelled: that box would tell the user otherwise.
            if (!pLink->IsStoppedWithoutCancel())
            {
                ReportCancelled(hInstance, pLink->GetOwnerWindow());
            }
            return ERROR_INSTALL_USEREXIT;
        }
        if (SUCCEEDED(hr))
        {
            return ERROR_SUCCESS;
        }
        if (!fRetry)
        {
            if (pLink->GetUiMode() != UiModeFull)
            {
                // A deployment tool's log reader has no box to look at.
                CSetupLog::Instance().Write(L"  Installation Error: %s could not be downloaded from %s (0x%08X, HTTP %u)\n",
                                            pPackage->szProductName ? pPackage->szProductName : L"", szUrl,
                                            static_cast<unsigned>(hr), dwHttpStatus);
            }
            ReportErrorById(hInstance, pLink->GetOwnerWindow(), nullptr, IDS_DOWNLOAD_FAILED);
            return ERROR_FILE_NOT_FOUND;
        }
    }
}
}

DWORD DownloadPackage(CPackageInfo* pPackage, HINSTANCE hInstance, LPWSTR* pszLocalFile, CRunLink* pLink)
{
    if (!pPackage->szInstall || pPackage->szInstall[0] == L'\0')
    {
        return ERROR_SUCCESS;
    }
    pPackage->nStatus.store(StatusDownloading);
    pLink->PostNotify(WM_SETUP_UPDATE, 0);
    DWORD dwResult = RefuseUncheckedPackage(pPackage, hInstance, pLink);
    if (dwResult != ERROR_SUCCESS)
    {
        return dwResult;
    }
    CHeapString strCanonical;
    dwResult = PreparePackageUrl(pPackage, hInstance, pLink, strCanonical);
    if (dwResult != ERROR_SUCCESS)
    {
        return dwResult;
    }
    std::wstring strLayoutFile;
    if (FindInLayoutSource(strCanonical.Get(), &strLayoutFile))
    {
        // The install thread copies it into its working folder, as it
        // does a download, before it runs.
        DebugMsg(L"[Info] %s is taken from the layout\n", strLayoutFile.c_str());
        CSetupLog::Instance().Info(L"%s: taken from the layout: %s",
                                   pPackage->szProductName ? pPackage->szProductName : L"", strLayoutFile.c_str());
        *pszLocalFile = DuplicateString(strLayoutFile.c_str());
        return *pszLocalFile ? ERROR_SUCCESS : ERROR_OUTOFMEMORY;
    }
    WCHAR szCachePath[MAX_PATH] = {};
    dwResult = TransferWithRetries(pPackage, hInstance, pLink, strCanonical.Get(), szCachePath);
    if (dwResult != ERROR_SUCCESS)
    {
        return dwResult;
    }
    DebugMsg(L"[Info] Msi file was cached to %s\n", szCachePath);
    *pszLocalFile = DuplicateString(szCachePath);
    return *pszLocalFile ? ERROR_SUCCESS : ERROR_OUTOFMEMORY;
}
