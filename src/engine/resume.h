#pragma once
#include <windows.h>
#include <string>

// How a transfer goes on from the bytes that an earlier attempt, or an
// earlier run, already received. Plain functions of the server's headers.

// What the server's answer to an attempt means for the bytes kept so far.
enum ResumeStep
{
    // The rest of the file from where the kept bytes end (206): appended.
    ResumeStepAppend,
    // The whole file (200, the range ignored or the file changed): it
    // replaces the kept bytes.
    ResumeStepReplace,
    // The range cannot be served (416) or starts elsewhere: the kept bytes
    // are dropped and the next attempt starts afresh.
    ResumeStepDiscard,
    // No body came (no answer, an error status): the kept bytes stay.
    ResumeStepKeep,
};

// The headers of a response that resuming and polite retries read.
struct ResumeHeaders
{
    // A strong ETag, else Last-Modified; empty when the server names
    // neither, and the bytes then cannot be continued.
    std::wstring strValidator;
    bool fRange = false;
    ULONGLONG ullRangeStart = 0;
    ULONGLONG ullRangeTotal = 0;
    // Retry-After in seconds; false when absent or not a number.
    bool fRetryAfter = false;
    DWORD dwRetryAfterS = 0;
};

void ReadResumeHeaders(LPCWSTR szHeaders, ResumeHeaders* pHeaders);

// Reads the decimal digits at p, leaving p after them; false when there
// are none or the number overflows.
bool ReadDecimal(LPCWSTR& p, ULONGLONG* pullValue);

ResumeStep DecideResumeStep(DWORD dwHttpStatus, ULONGLONG ullKept, const ResumeHeaders& headers);

// The request headers that ask for the rest after ullKept bytes, guarded
// by the validator; empty when nothing is kept or no validator is known.
std::wstring ComposeRangeRequest(ULONGLONG ullKept, const std::wstring& strValidator);

// The longest pause between attempts, a server's Retry-After included.
constexpr DWORD MAX_RETRY_AFTER_S = 60;

// The pause before retry nAttempt (1-based): 1, 2, 4 ... seconds, each
// spread by nJitterPercent (-50 to 50) so that many clients that failed
// together do not come back together; a Retry-After in its place.
DWORD ComputeRetryPauseMs(int nAttempt, int nJitterPercent, const ResumeHeaders& headers);
