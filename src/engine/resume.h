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
    // A strong ETag, else a strong Last-Modified (one at least a minute
    // older than the response's Date, and only when no weak ETag stands
    // beside it); empty when the server names neither, and the bytes then
    // cannot be continued.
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

// The decimal digits of a number, as headers and records carry them.
std::wstring FormatDecimal(ULONGLONG ullValue);

// Whether an HTTP date (IMF-fixdate, "Sun, 13 Dec 2026 10:00:00 GMT")
// lies at least a minute before another: a Last-Modified that may guard a
// range. False when either is not such a date.
bool IsStrongLastModified(const std::wstring& strLastModified, const std::wstring& strDate);

// What is known of the bytes kept: the address that sent them (a mirror
// never continues the primary's bytes), the file's whole size as its first
// answer announced it, and that answer's validator. Bytes continue only
// from the same address, for the same file.
struct KeptRecord
{
    std::wstring strUrl;
    ULONGLONG ullTotal = 0;
    std::wstring strValidator;
};

// The record as it is kept beside the bytes, one value a line; the reading
// is false for anything else, and such bytes are not continued.
std::wstring FormatKeptRecord(const KeptRecord& record);
bool ReadKeptRecord(const std::wstring& strText, KeptRecord* pRecord);

// ullKept is what the request asked to continue from, 0 when it sent no
// range; a 206 is taken in only when it continues exactly there, for the
// same file: its validator and its total are the kept record's.
ResumeStep DecideResumeStep(DWORD dwHttpStatus, ULONGLONG ullKept, const ResumeHeaders& headers,
                            const KeptRecord& kept);

// The request headers that ask for the rest after ullKept bytes, guarded
// by the kept record's validator; empty when nothing is kept, when the
// validator or the total is not known, or when the bytes came from
// another address than szUrl.
std::wstring ComposeRangeRequest(ULONGLONG ullKept, const KeptRecord& kept, LPCWSTR szUrl);

// The longest pause between attempts, a server's Retry-After included.
constexpr DWORD MAX_RETRY_AFTER_S = 60;

// The pause before retry nAttempt (1-based): 1, 2, 4 ... seconds, each
// spread by nJitterPercent (-50 to 50) so that many clients that failed
// together do not come back together; a Retry-After in its place.
DWORD ComputeRetryPauseMs(int nAttempt, int nJitterPercent, const ResumeHeaders& headers);
