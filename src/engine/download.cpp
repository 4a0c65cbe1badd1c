#include "engine/download.h"
#include "engine/downloadstore.h"
#include "engine/packagetransfer.h"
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
#include "manifest/manifest.h"
#include "platform/overrides.h"
#include "platform/owners.h"
#include "platform/urlservice.h"
#include "engine/runlink.h"
#include <atomic>
#include <new>
#include <vector>
#include <wininet.h>

namespace
{
// Releases the callback's first reference when the transfer is over.
using CCallbackOwner = CInterfaceOwner<CDownloadBindStatusCallback>;
}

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

namespace
{
struct SmallTransfer
{
    LPCWSTR szUrl;
    LPWSTR szCachePath;
    CRunLink* pLink;
    std::wstring* pstrServedBy;
    HRESULT hr;
};

// One attempt at a small file into the cache, logged as a package's is.
AttemptResult AttemptSmallFile(LPCWSTR szName, LPCWSTR szUrl, CRunLink* pLink, void* pvCachePath)
{
    AttemptResult result;
    result.hr = E_OUTOFMEMORY;
    CCallbackOwner callback(new (std::nothrow) CDownloadBindStatusCallback(pLink, false));
    if (!callback.Get())
    {
        return result;
    }
    LPWSTR szCachePath = static_cast<LPWSTR>(pvCachePath);
    const ULONGLONG ullStart = GetTickCount64();
    result.hr = DownloadWithWatchdog(szUrl, szCachePath, callback.Get());
    result.dwHttpStatus = callback.Get()->GetHttpStatus();
    result.fStalled = callback.Get()->HasStalled();
    result.headers = callback.Get()->GetResumeHeaders();
    ULONGLONG ullBytes = 0;
    if (FAILED(result.hr) || !ReadFileSize(szCachePath, &ullBytes))
    {
        ullBytes = 0;
    }
    LogTransferAttempt(szName, szUrl, result.hr, result.dwHttpStatus, result.fStalled, ullBytes,
                       GetTickCount64() - ullStart);
    return result;
}

// The small file from its address or its mirrors, by the packages' rule.
HRESULT FetchSmallFile(const SmallTransfer& transfer)
{
    std::vector<std::wstring> urls;
    ComposeMirrorUrls(transfer.szUrl, GetServerOrigin().c_str(), GetMirrorOrigins().c_str(), &urls);
    urls.insert(urls.begin(), transfer.szUrl);
    LPCWSTR szName = wcsrchr(transfer.szUrl, L'/') ? wcsrchr(transfer.szUrl, L'/') + 1 : transfer.szUrl;
    AttemptResult last;
    size_t iUrl = 0;
    if (TransferFromOrigins(szName, urls, transfer.pLink, AttemptSmallFile, transfer.szCachePath, &iUrl, &last) ==
            OriginOutcomeServed &&
        transfer.pstrServedBy)
    {
        *transfer.pstrServedBy = urls[iUrl];
    }
    return last.hr;
}

DWORD WINAPI RunSmallTransfer(LPVOID pvTransfer)
{
    SmallTransfer* pTransfer = static_cast<SmallTransfer*>(pvTransfer);
    pTransfer->hr = FetchSmallFile(*pTransfer);
    return 0;
}

// The window thread would serve only the URL service's window while it
// waits for the server, and the wizard could not be closed: the transfers
// and their pauses run on a thread of their own while this one serves its
// windows.
HRESULT TransferBesideWindows(SmallTransfer& transfer)
{
    CHandleOwner thread(CreateThread(nullptr, 0, RunSmallTransfer, &transfer, 0, nullptr));
    if (!thread.Get())
    {
        return FetchSmallFile(transfer);
    }
    transfer.pLink->m_fFetchingOnSplash.store(true);
    if (WaitServingMessages(thread.Get()) != ERROR_SUCCESS)
    {
        // The transfer points at this frame: it is waited for all the same.
        WaitForSingleObject(thread.Get(), INFINITE);
    }
    transfer.pLink->m_fFetchingOnSplash.store(false);
    return transfer.hr;
}
}

HRESULT DownloadSmallFile(LPCWSTR szUrl, LPWSTR szCachePath, CRunLink* pLink, std::wstring* pstrServedBy)
{
    std::wstring strLayoutFile;
    if (FindInLayoutSource(szUrl, &strLayoutFile))
    {
        // Read where it lies: nothing is written into a layout.
        DebugMsg(L"[Info] %s is taken from the layout\n", strLayoutFile.c_str());
        return SafeCopy(szCachePath, MAX_PATH, strLayoutFile.c_str());
    }
    SmallTransfer transfer = {szUrl, szCachePath, pLink, pstrServedBy, E_FAIL};
    return pLink && pLink->IsWindowThread() ? TransferBesideWindows(transfer) : FetchSmallFile(transfer);
}

namespace
{
HRESULT FetchVersionFile(LPCWSTR szUrl, LPWSTR szCachePath, void* pvLink)
{
    return DownloadSmallFile(szUrl, szCachePath, static_cast<CRunLink*>(pvLink));
}
}

VersionFileFetcher MakeVersionFileFetcher(CRunLink* pLink)
{
    VersionFileFetcher fetcher;
    fetcher.pfnFetch = &FetchVersionFile;
    fetcher.pvContext = pLink;
    return fetcher;
}

namespace
{
// Spreads the clients that one outage failed together; no secret. Made
// before main, not on first use: a guarded static would link a threads
// library of some 25 KB into the setup.
std::atomic<ULONGLONG> g_ullRetrySeed{GetTickCount64() ^ (static_cast<ULONGLONG>(GetCurrentProcessId()) << 32)};
}

DWORD GetRetryPauseMs(int nAttempt, const ResumeHeaders& headers)
{
    ULONGLONG ullSeed = g_ullRetrySeed.load() * 6364136223846793005ull + 1442695040888963407ull;
    g_ullRetrySeed.store(ullSeed);
    const int nJitterPercent = static_cast<int>((ullSeed >> 33) % 101) - 50;
    const ULONGLONG ullPause = ComputeRetryPauseMs(nAttempt, nJitterPercent, headers);
    return static_cast<DWORD>(ullPause * g_overrides.dwRetryPausePercent / 100);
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
    return DownloadPackageInto(pPackage, hInstance, pszLocalFile, pLink, nullptr, FetchFromMirror);
}

DWORD DownloadPackage(CPackageInfo* pPackage, HINSTANCE hInstance, LPWSTR* pszLocalFile, CRunLink* pLink)
{
    return DownloadPackageInto(pPackage, hInstance, pszLocalFile, pLink, nullptr, FetchFromKept);
}

namespace
{
// Fetches the file into the partial file (the store's when szPartial is
// null) and leaves the whole file under its final name.
DWORD FetchIntoPartial(CPackageInfo* pPackage, HINSTANCE hInstance, CRunLink* pLink, LPCWSTR szUrl,
                       LPCWSTR szPartial, FetchFrom nFrom, std::wstring* pstrFile)
{
    std::wstring strPartial = szPartial ? szPartial : L"";
    DWORD dwResult = szPartial ? ERROR_SUCCESS : ComposeStoredPartialPath(szUrl, pPackage->szInstall, &strPartial);
    if (dwResult != ERROR_SUCCESS)
    {
        CSetupLog::Instance().Error(L"no folder to download %s into (%u)", szUrl, dwResult);
        ReportErrorById(hInstance, pLink->GetOwnerWindow(), nullptr, IDS_DOWNLOAD_FAILED);
        return dwResult;
    }
    CPartialDownload partial(strPartial);
    if (nFrom != FetchFromKept)
    {
        partial.Discard();
    }
    dwResult = TransferWithRetries(pPackage, hInstance, pLink, szUrl, partial, nFrom == FetchFromMirror);
    if (dwResult != ERROR_SUCCESS)
    {
        return dwResult;
    }
    // A layout places its partial file itself, after the digest check.
    *pstrFile = szPartial ? strPartial : strPartial.substr(0, strPartial.size() - wcslen(L".partial"));
    dwResult = partial.Complete(pstrFile->c_str());
    if (dwResult == ERROR_SUCCESS && !szPartial)
    {
        NoteStoredDownload(*pstrFile);
    }
    if (dwResult != ERROR_SUCCESS)
    {
        CSetupLog::Instance().Error(L"%s could not be kept as %s (%u)", szUrl,
                                    pstrFile->c_str(), dwResult);
        ReportErrorById(hInstance, pLink->GetOwnerWindow(), nullptr, IDS_DOWNLOAD_FAILED);
    }
    return dwResult;
}
}

DWORD DownloadPackageInto(CPackageInfo* pPackage, HINSTANCE hInstance, LPWSTR* pszLocalFile, CRunLink* pLink,
                          LPCWSTR szPartial, FetchFrom nFrom)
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
    std::wstring strFile;
    if (FindInLayoutSource(strCanonical.Get(), &strFile))
    {
        // The install thread copies it into its working folder, as it
        // does a download, before it runs.
        DebugMsg(L"[Info] %s is taken from the layout\n", strFile.c_str());
        CSetupLog::Instance().Info(L"%s: taken from the layout: %s",
                                   pPackage->szProductName ? pPackage->szProductName : L"", strFile.c_str());
    }
    else
    {
        dwResult = FetchIntoPartial(pPackage, hInstance, pLink, strCanonical.Get(), szPartial, nFrom, &strFile);
        if (dwResult != ERROR_SUCCESS)
        {
            return dwResult;
        }
        DebugMsg(L"[Info] Msi file was cached to %s\n", strFile.c_str());
    }
    *pszLocalFile = DuplicateString(strFile.c_str());
    return *pszLocalFile ? ERROR_SUCCESS : ERROR_OUTOFMEMORY;
}
