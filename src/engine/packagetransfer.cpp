#include "engine/packagetransfer.h"
#include "diag/msgbox.h"
#include "diag/safestr.h"
#include "diag/setuplog.h"
#include "diag/trace.h"
#include "engine/download.h"
#include "engine/folderpath.h"
#include "engine/runlink.h"
#include "manifest/manifest.h"
#include "platform/owners.h"
#include "platform/urlservice.h"
#include <new>
#include <vector>

namespace
{
using CCallbackOwner = CInterfaceOwner<CDownloadBindStatusCallback>;


// One attempt: asks for the rest after the kept bytes and takes in what came.
AttemptResult RunAttempt(LPCWSTR szName, LPCWSTR szUrl, CRunLink* pLink, void* pvPartial)
{
    CPartialDownload& partial = *static_cast<CPartialDownload*>(pvPartial);
    AttemptResult result;
    result.hr = E_OUTOFMEMORY;
    CCallbackOwner callback(new (std::nothrow) CDownloadBindStatusCallback(pLink));
    if (!callback.Get())
    {
        return result;
    }
    // Bytes continue only where a range is asked for: from the address
    // that sent them, for the file they belong to.
    const std::wstring strRequest = partial.ComposeRequest(szUrl);
    const ULONGLONG ullFrom = strRequest.empty() ? 0 : partial.GetKept();
    if (ullFrom != 0)
    {
        CSetupLog::Instance().Info(L"%s: continues after the %I64u bytes kept", szName, ullFrom);
    }
    callback.Get()->SetRangeRequest(strRequest);
    const ULONGLONG ullStart = GetTickCount64();
    WCHAR szUnused[MAX_PATH] = {};
    result.hr = DownloadWithWatchdog(szUrl, szUnused, callback.Get(), partial.GetPiecePath());
    result.dwHttpStatus = callback.Get()->GetHttpStatus();
    result.fStalled = callback.Get()->HasStalled();
    result.headers = callback.Get()->GetResumeHeaders();
    // Nothing that came over a refused transport is kept, and a refusal
    // is never tried again.
    const bool fRefused = callback.Get()->GetRefusal() != TransportRefusalNone;
    ResumeStep nStep = fRefused ? ResumeStepDiscard
                                : DecideResumeStep(result.dwHttpStatus, ullFrom, result.headers, partial.GetRecord());
    // An attempt that failed before its first byte has nothing to take
    // in; the bytes kept are what resuming is for.
    if (FAILED(result.hr) && (nStep == ResumeStepAppend || nStep == ResumeStepReplace) && partial.IsPieceEmpty())
    {
        nStep = ResumeStepKeep;
    }
    result.fRangeRefused = !fRefused && nStep == ResumeStepDiscard && ullFrom != 0;
    ULONGLONG ullTotal = 0;
    result.fLength = callback.Get()->GetContentLength(&ullTotal);
    DWORD dwMerge = partial.Merge(nStep, result.headers, szUrl, ullTotal);
    if (SUCCEEDED(result.hr) && (dwMerge != ERROR_SUCCESS || !partial.IsWhole(nStep, result.headers)))
    {
        result.hr = INET_E_DATA_NOT_AVAILABLE;
    }
    LogTransferAttempt(szName, szUrl, result.hr, result.dwHttpStatus, result.fStalled, partial.GetKept(),
                       GetTickCount64() - ullStart);
    return result;
}

// Why the next attempt waits, in the words of the log.
LPCWSTR DescribePause(const AttemptResult& result)
{
    if (result.fRangeRefused)
    {
        return L"the kept bytes could not be continued";
    }
    return result.headers.fRetryAfter ? L"the server asked to wait"
                                      : DescribeTransferFailure(result.hr, result.dwHttpStatus, result.fStalled);
}

// The end of a transfer that failed for good, or was stopped.
DWORD EndFailedTransfer(const CPackageInfo* pPackage, HINSTANCE hInstance, CRunLink* pLink, LPCWSTR szUrl,
                        const AttemptResult& result, bool fStopped)
{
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
    if (pLink->GetUiMode() != UiModeFull)
    {
        // A deployment tool's log reader has no box to look at.
        // A proxy that refuses (407) or fails is the first thing to check.
        const std::wstring strProxy = GetConfiguredProxy();
        CSetupLog::Instance().Error(L"%s could not be downloaded from %s (0x%08X, HTTP %u)%s%s",
                                    pPackage->szProductName ? pPackage->szProductName : L"", szUrl,
                                    static_cast<unsigned>(result.hr), result.dwHttpStatus,
                                    strProxy.empty() ? L"" : L" through the proxy ", strProxy.c_str());
    }
    ReportErrorById(hInstance, pLink->GetOwnerWindow(), nullptr, IDS_DOWNLOAD_FAILED);
    return ERROR_FILE_NOT_FOUND;
}
}

namespace
{
bool IsRunStopped(CRunLink* pLink)
{
    return pLink && pLink->IsCancelled();
}

// Attempts the file at one URL until it is whole, the run stops, or the
// attempts are spent; the last attempt's result in *pLast.
OriginOutcome TransferFromOrigin(LPCWSTR szName, LPCWSTR szUrl, CRunLink* pLink, AttemptFunction pfnAttempt,
                                 void* pContext, AttemptResult* pLast)
{
    int cStalls = 0;
    for (int nAttempt = 0;; ++nAttempt)
    {
        *pLast = pfnAttempt(szName, szUrl, pLink, pContext);
        if (IsRunStopped(pLink))
        {
            return OriginOutcomeStopped;
        }
        if (SUCCEEDED(pLast->hr) || pLast->hr == E_OUTOFMEMORY)
        {
            return SUCCEEDED(pLast->hr) ? OriginOutcomeServed : OriginOutcomeFailed;
        }
        // A server that stalls twice will stall again: a third minute of
        // waiting would only hold the run.
        cStalls += pLast->fStalled ? 1 : 0;
        bool fRetry = nAttempt < DOWNLOAD_RETRIES && cStalls <= STALL_RETRIES &&
                      (pLast->fRangeRefused || IsTransientDownloadFailure(pLast->hr, pLast->dwHttpStatus, pLast->fStalled));
        if (!fRetry)
        {
            return OriginOutcomeFailed;
        }
        const DWORD dwPauseMs = pLast->fRangeRefused ? 0 : GetRetryPauseMs(nAttempt + 1, pLast->headers);
        WCHAR szLine[MAX_PATH * 2];
        SafeFormat(szLine, ARRAYSIZE(szLine), L"[Info] Download of %s failed (0x%08X, HTTP %u); attempt %d of %d follows\n",
                   szUrl, static_cast<unsigned>(pLast->hr), pLast->dwHttpStatus, nAttempt + 2, DOWNLOAD_RETRIES + 1);
        DebugMsg(L"%s", szLine);
        CSetupLog::Instance().Info(L"%s: attempt %d of %d follows in %u ms (%s)", szName, nAttempt + 2,
                                   DOWNLOAD_RETRIES + 1, dwPauseMs, DescribePause(*pLast));
        if (!pLink)
        {
            Sleep(dwPauseMs);
        }
        else if (!pLink->PauseUnlessStopped(dwPauseMs))
        {
            return OriginOutcomeStopped;
        }
    }
}
}

OriginOutcome TransferFromOrigins(LPCWSTR szName, const std::vector<std::wstring>& urls, CRunLink* pLink,
                                  AttemptFunction pfnAttempt, void* pContext, size_t* piUrl, AttemptResult* pLast)
{
    OriginOutcome nOutcome = OriginOutcomeFailed;
    *pLast = AttemptResult();
    for (size_t i = 0; i < urls.size(); ++i)
    {
        *piUrl = i;
        if (i != 0)
        {
            CSetupLog::Instance().Info(L"%s: the mirror %s is tried next", szName, urls[i].c_str());
        }
        nOutcome = TransferFromOrigin(szName, urls[i].c_str(), pLink, pfnAttempt, pContext, pLast);
        // A server's fault, passing or not, sends the file to the next
        // origin; a refused transport ends it.
        const bool fServerFault = IsTransientDownloadFailure(pLast->hr, pLast->dwHttpStatus, pLast->fStalled) ||
                                  IsHttpError(pLast->dwHttpStatus);
        if (nOutcome != OriginOutcomeFailed || pLast->hr == E_OUTOFMEMORY || !fServerFault)
        {
            break;
        }
    }
    return nOutcome;
}

void LogTransferAttempt(LPCWSTR szName, LPCWSTR szUrl, HRESULT hr, DWORD dwHttpStatus, bool fStalled,
                        ULONGLONG ullBytes, ULONGLONG ullMs)
{
    if (FAILED(hr))
    {
        CSetupLog::Instance().Info(L"%s: the download of %s failed after %I64u ms: 0x%08X, HTTP %u (%s); %I64u bytes "
                                   L"kept",
                                   szName, szUrl, ullMs, static_cast<unsigned>(hr), dwHttpStatus,
                                   DescribeTransferFailure(hr, dwHttpStatus, fStalled), ullBytes);
        return;
    }
    CSetupLog::Instance().Info(L"%s: %s came from the server, %I64u bytes in all after %I64u ms (HTTP %u)", szName,
                               szUrl, ullBytes, ullMs, dwHttpStatus);
}

DWORD TransferWithRetries(const CPackageInfo* pPackage, HINSTANCE hInstance, CRunLink* pLink, LPCWSTR szUrl,
                          CPartialDownload& partial, bool fMirrorFirst)
{
    LPCWSTR szName = pPackage->szProductName ? pPackage->szProductName : L"";
    partial.Load();
    std::vector<std::wstring> urls;
    ComposeMirrorUrls(szUrl, GetServerOrigin().c_str(), GetMirrorOrigins().c_str(), &urls);
    if (!fMirrorFirst || urls.empty())
    {
        urls.insert(urls.begin(), szUrl);
    }
    else
    {
        CSetupLog::Instance().Info(L"%s: the file from %s failed its digest; the mirror %s is tried next", szName, szUrl,
                                   urls.front().c_str());
    }
    AttemptResult last = {};
    size_t iUrl = 0;
    const OriginOutcome nOutcome = TransferFromOrigins(szName, urls, pLink, RunAttempt, &partial, &iUrl, &last);
    if (nOutcome == OriginOutcomeServed)
    {
        if (!last.fLength && !pPackage->szSha256)
        {
            CSetupLog::Instance().Info(L"%s: %s named no length and the setup carries no digest of it; its bytes are "
                                       L"unverifiable",
                                       szName, urls[iUrl].c_str());
        }
        return ERROR_SUCCESS;
    }
    if (last.hr == E_OUTOFMEMORY)
    {
        return ERROR_OUTOFMEMORY;
    }
    return EndFailedTransfer(pPackage, hInstance, pLink, urls.empty() ? szUrl : urls[iUrl].c_str(), last,
                             nOutcome == OriginOutcomeStopped);
}
