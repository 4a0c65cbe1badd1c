#pragma once
#include <windows.h>

class CDownloadBindStatusCallback;

// Why a transfer was refused for the sake of its transport's trust.
enum TransportRefusal
{
    TransportRefusalNone,
    // The server's certificate failed the platform's checks.
    TransportRefusalCertificate,
    // An https address was redirected to one that is not https.
    TransportRefusalDowngrade,
    // The server kept redirecting: a loop, or a chain no server needs.
    TransportRefusalRedirectLoop,
};

// More redirects than this within one transfer end it.
constexpr int MAX_TRANSFER_REDIRECTS = 10;

// The Content-Length of a response's raw headers (lines separated by CR
// LF); false when there is none, it is not a plain decimal number, or the
// body is encoded (its size on the wire is not the file's).
bool ParseContentLength(LPCWSTR szHeaders, ULONGLONG* pullLength);

// The least progress that keeps a transfer alive through one stall period:
// 16 KB a minute. Less is a server that only pretends to send.
ULONGLONG GetMinimumProgress(DWORD dwStallMs);

// Whether a transfer has received too little for its time: past a grace
// of five stall periods it must have averaged 16 KB a second, so that a
// server that sends just enough to escape the stall watchdog, behind a
// huge or no length, cannot hold a run for months or fill the disk.
bool IsBelowRateFloor(ULONGLONG ullReceived, ULONGLONG ullElapsedMs, DWORD dwStallMs);

// Whether a URL uses https (the scheme in any case).
bool IsSecureUrl(LPCWSTR szUrl);

// Whether a redirect from szFrom to szTo leaves https: the transfer would
// go on where anyone on the network can change what it receives.
bool IsDowngradeRedirect(LPCWSTR szFrom, LPCWSTR szTo);

// Whether one of the URL service's security problems is the redirect out
// of https rather than a certificate.
bool IsDowngradeProblem(DWORD dwProblem);

// The URL service's certificate problem in the words of the log; 0 is a
// certificate refused without a reason given.
LPCWSTR DescribeCertificateProblem(DWORD dwProblem);

// What a failed transfer's result means, in the words of the log.
LPCWSTR DescribeTransferFailure(HRESULT hr, DWORD dwHttpStatus, bool fStalled);

// Writes the setup log's line for a refused transfer.
void LogRefusedTransfer(LPCWSTR szUrl, TransportRefusal nRefusal, DWORD dwProblem, LPCWSTR szRedirect);

// Whether an HTTP status is an error, which is never taken for the file.
bool IsHttpError(DWORD dwStatus);
// A transfer refused for its transport fails, whatever the service made of
// the abort; its line is logged and what reached the cache is dropped.
HRESULT JudgeTransport(LPCWSTR szUrl, HRESULT hr, const CDownloadBindStatusCallback* pCallback);
// Whether the cached file holds less than the server announced.
bool IsCutShort(LPCWSTR szCachePath, const CDownloadBindStatusCallback* pCallback);
// Whether a failed transfer is worth another attempt: the connection failed
// or timed out, the transfer stalled, or the server had a passing fault (5xx).
bool IsTransientDownloadFailure(HRESULT hr, DWORD dwHttpStatus, bool fStalled);
