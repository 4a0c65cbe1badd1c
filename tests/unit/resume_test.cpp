#include "engine/resume.h"
#include <gtest/gtest.h>

TEST(ResumeTest, TheAnswerDecidesWhatBecomesOfTheKeptBytes)
{
    struct
    {
        const char* szCase;
        const wchar_t* szHeaders;
        DWORD dwStatus;
        ULONGLONG ullKept;
        ResumeStep nStep;
        const wchar_t* szValidator;
    } const rgCases[] = {
        {"the rest", L"Content-Range: bytes 600-999/1000\r\nETag: \"v1\"\r\n", 206, 600, ResumeStepAppend, L"\"v1\""},
        {"a range from elsewhere", L"Content-Range: bytes 500-999/1000\r\n", 206, 600, ResumeStepDiscard, L""},
        {"a range short of the end", L"Content-Range: bytes 600-899/1000\r\n", 206, 600, ResumeStepDiscard, L""},
        {"a range without its header", L"ETag: \"v1\"\r\n", 206, 600, ResumeStepDiscard, L"\"v1\""},
        {"the range ignored", L"ETag: \"v2\"\r\n", 200, 600, ResumeStepReplace, L"\"v2\""},
        {"a range past the end", L"Content-Range: bytes */1000\r\n", 416, 1000, ResumeStepDiscard, L""},
        {"a busy server", L"Retry-After: 2\r\n", 503, 600, ResumeStepKeep, L""},
        {"no answer", L"", 0, 600, ResumeStepKeep, L""},
        {"a weak ETag gives way", L"ETag: W/\"v1\"\r\nLast-Modified: Sun, 13 Dec 2026 10:00:00 GMT\r\n", 200, 0,
         ResumeStepReplace, L"Sun, 13 Dec 2026 10:00:00 GMT"},
    };
    for (const auto& c : rgCases)
    {
        ResumeHeaders headers;
        ReadResumeHeaders(c.szHeaders, &headers);
        EXPECT_EQ(c.nStep, DecideResumeStep(c.dwStatus, c.ullKept, headers)) << c.szCase;
        EXPECT_EQ(std::wstring(c.szValidator), headers.strValidator) << c.szCase;
    }
    EXPECT_EQ(L"Range: bytes=600-\r\nIf-Range: \"v1\"\r\n", ComposeRangeRequest(600, L"\"v1\""));
    EXPECT_EQ(L"", ComposeRangeRequest(600, L""));
    EXPECT_EQ(L"", ComposeRangeRequest(0, L"\"v1\""));
}

TEST(ResumeTest, PausesGrowSpreadAndHonourTheServerWithinBounds)
{
    struct
    {
        const wchar_t* szHeaders;
        int nAttempt;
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
