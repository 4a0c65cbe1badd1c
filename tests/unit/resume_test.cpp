/*
 * Checks how resumed downloads are judged: how a reply's status and headers decide the fate of
 * bytes already on disk, when a range is asked for, how the record kept beside those bytes is
 * written and read back, and how long to pause before a retry. Raw header text always goes through
 * ReadResumeHeaders first, so each case tests the parser and the decision together.
 */
#include "engine/resume.h"
#include <gtest/gtest.h>

// Each row is judged on both the step and the validator the parser kept. In "a range from
// elsewhere" 600 bytes are kept but the reply starts at 500, so its bytes cannot follow the kept
// ones and all are discarded.
TEST(ResumeTest, TheAnswerDecidesWhatBecomesOfTheKeptBytes)
{
    // The first answer said: 1000 bytes, ETag "v1" (or the strong date).
    const KeptRecord kept = {L"http://a/f.exe", 1000, L"\"v1\""};
    // The same download, but its record holds a Last-Modified date instead of an ETag, so a strong
    // date alone can let a range be appended.
    const KeptRecord keptByDate = {L"http://a/f.exe", 1000, L"Sun, 13 Dec 2026 10:00:00 GMT"};
    struct
    {
        const char* szCase;
        const wchar_t* szHeaders;
        DWORD dwStatus;
        ULONGLONG ullKept;
        // A reference, so each row names one of the two records above without copying it.
        const KeptRecord& record;
        ResumeStep nStep;
        const wchar_t* szValidator;
    } const rgCases[] = {
        {"the rest", L"Content-Range: bytes 600-999/1000\r\nETag: \"v1\"\r\n", 206, 600, kept, ResumeStepAppend, L"\"v1\""},
        {"a range from elsewhere", L"Content-Range: bytes 500-999/1000\r\nETag: \"v1\"\r\n", 206, 600, kept,
         ResumeStepDiscard, L"\"v1\""},
        {"a range short of the end", L"Content-Range: bytes 600-899/1000\r\n", 206, 600, kept, ResumeStepDiscard, L""},
        {"a range without its header", L"ETag: \"v1\"\r\n", 206, 600, kept, ResumeStepDiscard, L"\"v1\""},
        {"a range of another ETag", L"Content-Range: bytes 600-999/1000\r\nETag: \"v2\"\r\n", 206, 600, kept,
         ResumeStepDiscard, L"\"v2\""},
        {"a range of another total", L"Content-Range: bytes 600-1199/1200\r\nETag: \"v1\"\r\n", 206, 600, kept,
         ResumeStepDiscard, L"\"v1\""},
        {"a range without a validator", L"Content-Range: bytes 600-999/1000\r\n", 206, 600, kept, ResumeStepDiscard, L""},
        {"a range nobody asked for", L"Content-Range: bytes 0-999/1000\r\nETag: \"v1\"\r\n", 206, 0, kept,
         ResumeStepDiscard, L"\"v1\""},
        {"the rest by a strong date",
         L"Content-Range: bytes 600-999/1000\r\nLast-Modified: Sun, 13 Dec 2026 10:00:00 GMT\r\n"
         L"Date: Sun, 13 Dec 2026 10:01:00 GMT\r\n",
         206, 600, keptByDate, ResumeStepAppend, L"Sun, 13 Dec 2026 10:00:00 GMT"},
        {"the range ignored", L"ETag: \"v2\"\r\n", 200, 600, kept, ResumeStepReplace, L"\"v2\""},
        {"a range past the end", L"Content-Range: bytes */1000\r\n", 416, 1000, kept, ResumeStepDiscard, L""},
        {"a busy server", L"Retry-After: 2\r\n", 503, 600, kept, ResumeStepKeep, L""},
        {"no answer", L"", 0, 600, kept, ResumeStepKeep, L""},
        // Last-Modified guards a range only where it is strong, and never
        // beside a weak ETag.
        {"a weak ETag guards nothing", L"ETag: W/\"v1\"\r\nLast-Modified: Sun, 13 Dec 2026 10:00:00 GMT\r\n"
         L"Date: Sun, 13 Dec 2026 11:00:00 GMT\r\n", 200, 0, kept, ResumeStepReplace, L""},
        {"a date a minute old", L"Last-Modified: Sun, 13 Dec 2026 10:00:00 GMT\r\nDate: Sun, 13 Dec 2026 10:01:00 GMT\r\n",
         200, 0, kept, ResumeStepReplace, L"Sun, 13 Dec 2026 10:00:00 GMT"},
        {"a date less than a minute old", L"Last-Modified: Sun, 13 Dec 2026 10:00:00 GMT\r\n"
         L"Date: Sun, 13 Dec 2026 10:00:59 GMT\r\n", 200, 0, kept, ResumeStepReplace, L""},
        {"a date across a leap day", L"Last-Modified: Sat, 28 Feb 2032 23:59:30 GMT\r\nDate: Sun, 29 Feb 2032 00:00:30 GMT\r\n",
         200, 0, kept, ResumeStepReplace, L"Sat, 28 Feb 2032 23:59:30 GMT"},
        {"a date without Date", L"Last-Modified: Sun, 13 Dec 2026 10:00:00 GMT\r\n", 200, 0, kept, ResumeStepReplace, L""},
        {"a date of another form", L"Last-Modified: Sunday, 13-Dec-26 10:00:00 GMT\r\nDate: Sun, 13 Dec 2026 11:00:00 GMT\r\n",
         200, 0, kept, ResumeStepReplace, L""},
    };
    for (const auto& c : rgCases)
    {
        ResumeHeaders headers;
        // The parser keeps an ETag unless it is weak. Failing that, it keeps a Last-Modified only
        // when Date is at least a minute later and in the same form. A 60-second gap keeps the
        // date, also across a leap day. A 59-second gap, no Date, the dashed form or a weak ETag
        // beside it keeps nothing.
        ReadResumeHeaders(c.szHeaders, &headers);
        EXPECT_EQ(c.nStep, DecideResumeStep(c.dwStatus, c.ullKept, headers, c.record)) << c.szCase;
        EXPECT_EQ(std::wstring(c.szValidator), headers.strValidator) << c.szCase;
    }
}

// A range is asked for only when some but not all bytes are kept, the record has a validator and
// the address is the recorded one. Each empty row breaks one of these; 0 or 1000 of 1000 leave
// nothing to resume.
TEST(ResumeTest, ARangeIsAskedOnlyOfTheAddressThatSentTheBytes)
{
    const KeptRecord kept = {L"http://a/f.exe", 1000, L"\"v1\""};
    EXPECT_EQ(L"Range: bytes=600-\r\nIf-Range: \"v1\"\r\n", ComposeRangeRequest(600, kept, L"http://a/f.exe"));
    EXPECT_EQ(L"", ComposeRangeRequest(600, kept, L"http://mirror/f.exe"));
    EXPECT_EQ(L"", ComposeRangeRequest(0, kept, L"http://a/f.exe"));
    EXPECT_EQ(L"", ComposeRangeRequest(1000, kept, L"http://a/f.exe"));
    EXPECT_EQ(L"", ComposeRangeRequest(600, KeptRecord{L"http://a/f.exe", 1000, L""}, L"http://a/f.exe"));
    // The record beside the bytes reads back as written, and nothing else
    // is taken for one: an old bare validator, a header break, no total.
    KeptRecord read;
    EXPECT_TRUE(ReadKeptRecord(FormatKeptRecord(kept), &read));
    EXPECT_EQ(kept.strUrl, read.strUrl);
    EXPECT_EQ(kept.ullTotal, read.ullTotal);
    EXPECT_EQ(kept.strValidator, read.strValidator);
    // Each text breaks the three-line record once: a bare validator, a header break after the
    // validator, an empty or zero total, an empty address, no validator, or a total too large for
    // 64 bits.
    for (const wchar_t* szText : {L"\"v1\"", L"http://a/f.exe\n1000\n\"v1\"\r\nX: y", L"http://a/f.exe\n\n\"v1\"",
                                  L"http://a/f.exe\n0\n\"v1\"", L"\n1000\n\"v1\"", L"http://a/f.exe\n1000\n",
                                  L"http://a/f.exe\n99999999999999999999999\n\"v1\""})
    {
        EXPECT_FALSE(ReadKeptRecord(szText, &read)) << szText;
        // A failed read leaves the validator empty even though read still held "v1" from the round
        // trip, so nothing of an earlier record survives.
        EXPECT_TRUE(read.strValidator.empty()) << szText;
    }
}

TEST(ResumeTest, PausesGrowSpreadAndHonourTheServerWithinBounds)
{
    struct
    {
        // A Retry-After in seconds replaces the doubled pause and is not spread, so 2 with jitter
        // 50 gives 2000. A value of 600 is cut to MAX_RETRY_AFTER_S, and a date or a number too
        // large to hold is ignored.
        const wchar_t* szHeaders;
        // The pause starts at 1000 ms and doubles per attempt: attempts 1, 2 and 3 give 1000, 2000
        // and 4000, and attempt 0 gives none.
        int nAttempt;
        // A percentage held to 50 either way: at attempt 3, -50 gives 2000 while +50 and +90 both
        // give 6000.
        int nJitter;
        DWORD dwPauseMs;
    } const rgCases[] = {
        {L"", 1, 0, 1000},   {L"", 2, 0, 2000},   {L"", 3, 0, 4000},   {L"", 3, -50, 2000},
        {L"", 3, 50, 6000},  {L"", 3, 90, 6000},  {L"", 0, 0, 0},      {L"Retry-After: 2\r\n", 1, 50, 2000},
        {L"Retry-After: 600\r\n", 1, 0, MAX_RETRY_AFTER_S * 1000},     {L"Retry-After: 99999999999999999999\r\n", 1, 0, 1000},
        {L"Retry-After: Sun, 13 Dec 2026 10:00:00 GMT\r\n", 2, 0, 2000},
    };
    for (const auto& c : rgCases)
    {
        ResumeHeaders headers;
        ReadResumeHeaders(c.szHeaders, &headers);
        EXPECT_EQ(c.dwPauseMs, ComputeRetryPauseMs(c.nAttempt, c.nJitter, headers)) << c.nAttempt << " " << c.nJitter;
    }
}
