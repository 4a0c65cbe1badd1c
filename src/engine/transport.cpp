/*
 * Classifies the URLs, headers, HTTP statuses and result codes of downloads, and supplies the
 * wording the setup log uses for them. After a transfer, JudgeTransport turns a refusal recorded
 * by the bind callback into a failure and drops the cached copies. IsCutShort then compares the
 * file against the announced length. IsTransientDownloadFailure decides whether a failure is
 * retried, and the rate helpers bound how slowly a server may send.
 */
#include "engine/transport.h"
#include "diag/safestr.h"
#include "engine/bindcallback.h"
#include "engine/folderpath.h"
#include "engine/resume.h"
#include "platform/urlservice.h"
#include "diag/setuplog.h"
#include "diag/trace.h"
#include <urlmon.h>
#include <wininet.h>

bool IsSecureUrl(LPCWSTR szUrl)
{
    return szUrl && _wcsnicmp(szUrl, L"https://", 8) == 0;
}

bool IsDowngradeRedirect(LPCWSTR szFrom, LPCWSTR szTo)
{
    // A relative location stays on the scheme it came from.
    bool fAbsolute = szTo && wcsstr(szTo, L"://") != nullptr;
    return IsSecureUrl(szFrom) && fAbsolute && !IsSecureUrl(szTo);
}

bool IsDowngradeProblem(DWORD dwProblem)
{
    // Only this problem is a downgrade; every other one is described as a certificate problem.
    return dwProblem == ERROR_INTERNET_HTTPS_TO_HTTP_ON_REDIR;
}

LPCWSTR DescribeCertificateProblem(DWORD dwProblem)
{
    switch (dwProblem)
    {
    case ERROR_INTERNET_INVALID_CA:
        return L"is issued by an authority that this machine does not trust";
    case ERROR_INTERNET_SEC_CERT_DATE_INVALID:
        return L"has expired or is not valid yet";
    case ERROR_INTERNET_SEC_CERT_CN_INVALID:
        return L"is issued for another host name";
    case ERROR_INTERNET_SEC_CERT_REVOKED:
        return L"is revoked";
    case ERROR_INTERNET_SEC_CERT_REV_FAILED:
    case ERROR_INTERNET_SEC_CERT_NO_REV:
        return L"cannot be checked for revocation";
    case ERROR_INTERNET_CLIENT_AUTH_CERT_NEEDED:
        return L"is asked of this machine, which has none";
    // Also covers 0, a certificate refused with no reason given.
    default:
        return L"is not valid";
    }
}

namespace
{
// The value of a header line that starts at p, when its name is szName.
LPCWSTR MatchHeader(LPCWSTR p, LPCWSTR szName)
{
    size_t cchName = wcslen(szName);
    // The name must start the line and be followed at once by a colon, so "Content-Length :" does
    // not match; spaces and tabs after the colon are skipped.
    if (_wcsnicmp(p, szName, cchName) != 0 || p[cchName] != L':')
    {
        return nullptr;
    }
    p += cchName + 1;
    while (*p == L' ' || *p == L'\t')
    {
        ++p;
    }
    return p;
}
}

bool ParseContentLength(LPCWSTR szHeaders, ULONGLONG* pullLength)
{
    *pullLength = 0;
    bool fFound = false;
    // Walks the headers one line at a time, splitting on LF and testing each line start.
    for (LPCWSTR p = szHeaders; p && *p;)
    {
        // Any encoding header rules out a length, even after Content-Length has been read, and the
        // result is reset to 0.
        if (MatchHeader(p, L"Content-Encoding") || MatchHeader(p, L"Transfer-Encoding"))
        {
            *pullLength = 0;
            return false;
        }
        LPCWSTR szValue = MatchHeader(p, L"Content-Length");
        // A later Content-Length overwrites an earlier one, so the last one wins.
        if (szValue)
        {
            ULONGLONG ullLength = 0;
            LPCWSTR q = szValue;
            if (!ReadDecimal(q, &ullLength))
            {
                return false;
            }
            while (*q == L' ' || *q == L'\t')
            {
                ++q;
            }
            // After the number only spaces or tabs may come before the line end, so "12abc" fails
            // the whole parse.
            if (*q != L'\r' && *q != L'\n' && *q != L'\0')
            {
                return false;
            }
            *pullLength = ullLength;
            fFound = true;
        }
        LPCWSTR szNext = wcschr(p, L'\n');
        // A last line with no LF ends the walk.
        p = szNext ? szNext + 1 : nullptr;
    }
    return fFound;
}

LPCWSTR DescribeTransferFailure(HRESULT hr, DWORD dwHttpStatus, bool fStalled)
{
    // A stall is tested first, then 5xx before other statuses of 400 and above, so 503 reads as a
    // passing fault; the result code is only consulted below 400.
    if (fStalled)
    {
        return L"too little arrived for too long (a stall)";
    }
    if (dwHttpStatus >= 500 && dwHttpStatus < 600)
    {
        return L"the server had a passing fault";
    }
    if (dwHttpStatus >= 400)
    {
        return L"the server refused the file";
    }
    switch (hr)
    {
    case INET_E_DATA_NOT_AVAILABLE:
        return L"the connection ended before the whole file arrived";
    case INET_E_CANNOT_CONNECT:
    case HRESULT_FROM_WIN32(ERROR_INTERNET_CANNOT_CONNECT):
        return L"the server cannot be reached";
    case INET_E_CONNECTION_TIMEOUT:
    case HRESULT_FROM_WIN32(ERROR_INTERNET_TIMEOUT):
        return L"the connection timed out";
    case HRESULT_FROM_WIN32(ERROR_INTERNET_CONNECTION_ABORTED):
    case HRESULT_FROM_WIN32(ERROR_INTERNET_CONNECTION_RESET):
        return L"the connection was dropped";
    case INET_E_RESOURCE_NOT_FOUND:
        return L"the server was not found";
    case INET_E_REDIRECT_FAILED:
        return L"a redirect was refused";
    case INET_E_INVALID_CERTIFICATE:
        return L"the server's certificate was refused";
    case E_ABORT:
        return L"stopped";
    default:
        return L"the transfer failed";
    }
}

ULONGLONG GetMinimumProgress(DWORD dwStallMs)
{
    // The multiplication comes before the division, in 64 bits. For example, 60000 ms gives 16384
    // bytes and 30000 ms gives 8192.
    return 16ull * 1024 * dwStallMs / 60000;
}

bool IsBelowRateFloor(ULONGLONG ullReceived, ULONGLONG ullElapsedMs, DWORD dwStallMs)
{
    // For example, with a 30000 ms stall period the grace ends at 150000 ms; at 200000 ms at least
    // 3276800 bytes must have arrived.
    return ullElapsedMs > 5ull * dwStallMs && ullReceived < ullElapsedMs * 16 * 1024 / 1000;
}

void LogRefusedTransfer(LPCWSTR szUrl, TransportRefusal nRefusal, DWORD dwProblem, LPCWSTR szRedirect)
{
    // Each refusal kind writes its own line to the setup log and to the trace; anything else is
    // logged as a certificate refusal.
    if (nRefusal == TransportRefusalRedirectLoop)
    {
        CSetupLog::Instance().Error(L"%s was refused: the server redirected it more than %d "
                                    L"times",
                                    szUrl, MAX_TRANSFER_REDIRECTS);
        DebugMsg(L"[Error] Refused a redirect loop: %s\n", szUrl);
        return;
    }
    if (nRefusal == TransportRefusalDowngrade)
    {
        CSetupLog::Instance().Error(L"%s was refused: the server redirected it to %s, which is "
                                    L"not https",
                                    szUrl, szRedirect && szRedirect[0] ? szRedirect : L"an address");
        DebugMsg(L"[Error] Refused a redirect out of https: %s\n", szUrl);
        return;
    }
    CSetupLog::Instance().Error(L"%s was refused: the server's certificate %s (%u)", szUrl,
                                DescribeCertificateProblem(dwProblem), dwProblem);
    DebugMsg(L"[Error] Refused the server's certificate: %s\n", szUrl);
}

bool IsHttpError(DWORD dwStatus)
{
    // Status 0, when no status is known, is not an error.
    return dwStatus >= 400;
}

// A transfer refused for its transport fails, whatever the service made of
// the abort, and whatever reached the cache over it is dropped.
HRESULT JudgeTransport(LPCWSTR szUrl, HRESULT hr, const CDownloadBindStatusCallback* pCallback)
{
    TransportRefusal nRefusal = pCallback->GetRefusal();
    // A refusal recorded by the callback takes precedence over the result code.
    if (nRefusal == TransportRefusalNone && hr == INET_E_INVALID_CERTIFICATE)
    {
        // The service refused the certificate without asking.
        nRefusal = TransportRefusalCertificate;
    }
    if (nRefusal == TransportRefusalNone)
    {
        return hr;
    }
    LogRefusedTransfer(szUrl, nRefusal, pCallback->GetSecurityProblem(), pCallback->GetRefusedRedirect());
    // Both the start URL and any refused redirect target are dropped from the cache.
    DropCachedUrl(szUrl);
    if (pCallback->GetRefusedRedirect()[0])
    {
        DropCachedUrl(pCallback->GetRefusedRedirect());
    }
    // Downgrades and redirect loops both report as a failed redirect.
    return nRefusal == TransportRefusalCertificate ? INET_E_INVALID_CERTIFICATE : INET_E_REDIRECT_FAILED;
}

// Whether the cached file holds less than the server announced.
bool IsCutShort(LPCWSTR szCachePath, const CDownloadBindStatusCallback* pCallback)
{
    ULONGLONG ullAnnounced = 0;
    ULONGLONG ullSize = 0;
    // False when no size was announced, the file's size cannot be read, or the file is at least as
    // large. For example, 600 bytes of an announced 1000 is cut short.
    if (!pCallback->GetAnnouncedSize(&ullAnnounced) || !ReadFileSize(szCachePath, &ullSize) || ullSize >= ullAnnounced)
    {
        return false;
    }
    WCHAR szLine[MAX_PATH * 2];
    SafeFormat(szLine, ARRAYSIZE(szLine), L"[Error] The transfer ended after %I64u of %I64u bytes\n", ullSize,
               ullAnnounced);
    // This line goes to the debug trace only, not to the setup log.
    DebugMsg(L"%s", szLine);
    return true;
}

bool IsTransientDownloadFailure(HRESULT hr, DWORD dwHttpStatus, bool fStalled)
{
    // 429: too many clients at once, which passes like a 503.
    if (fStalled || (dwHttpStatus >= 500 && dwHttpStatus < 600) || dwHttpStatus == 429)
    {
        return true;
    }
    if (IsHttpError(dwHttpStatus))
    {
        // Any other status of 400 or above is never retried, whatever the result code was.
        return false;
    }
    // Only connection-level failures are retried; E_ABORT and certificate or redirect refusals
    // fall to the default.
    switch (hr)
    {
    case INET_E_CONNECTION_TIMEOUT:
    case INET_E_CANNOT_CONNECT:
    case INET_E_DOWNLOAD_FAILURE:
    case INET_E_DATA_NOT_AVAILABLE:
    case HRESULT_FROM_WIN32(ERROR_INTERNET_TIMEOUT):
    case HRESULT_FROM_WIN32(ERROR_INTERNET_CANNOT_CONNECT):
    case HRESULT_FROM_WIN32(ERROR_INTERNET_CONNECTION_ABORTED):
    case HRESULT_FROM_WIN32(ERROR_INTERNET_CONNECTION_RESET):
        return true;
    default:
        return false;
    }
}
