#include "engine/resume.h"
#include <wchar.h>

namespace
{
// The value of the header szName in raw response headers (lines ending in
// CR LF), without the blanks around it; false when there is none.
bool FindHeader(LPCWSTR szHeaders, LPCWSTR szName, std::wstring* pstrValue)
{
    const size_t cchName = wcslen(szName);
    for (LPCWSTR p = szHeaders; p && *p;)
    {
        LPCWSTR szEnd = p;
        while (*szEnd && *szEnd != L'\r' && *szEnd != L'\n')
        {
            ++szEnd;
        }
        if (static_cast<size_t>(szEnd - p) > cchName && _wcsnicmp(p, szName, cchName) == 0 && p[cchName] == L':')
        {
            LPCWSTR szValue = p + cchName + 1;
            while (szValue < szEnd && (*szValue == L' ' || *szValue == L'\t'))
            {
                ++szValue;
            }
            LPCWSTR szLast = szEnd;
            while (szLast > szValue && (szLast[-1] == L' ' || szLast[-1] == L'\t'))
            {
                --szLast;
            }
            pstrValue->assign(szValue, szLast);
            return true;
        }
        p = *szEnd ? szEnd + 1 : szEnd;
    }
    return false;
}

// A decimal number that fills the text from p up to a stop character;
// false on anything else or an overflow.
bool ParseNumber(LPCWSTR& p, WCHAR chStop, ULONGLONG* pullValue)
{
    return ReadDecimal(p, pullValue) && *p == chStop;
}

// "bytes first-last/total", with last + 1 == total: the only answer to an
// open range that completes a file.
bool ParseContentRange(const std::wstring& strValue, ULONGLONG* pullStart, ULONGLONG* pullTotal)
{
    if (strValue.compare(0, 6, L"bytes ") != 0)
    {
        return false;
    }
    LPCWSTR p = strValue.c_str() + 6;
    ULONGLONG ullLast = 0;
    if (!ParseNumber(p, L'-', pullStart) || !ParseNumber(++p, L'/', &ullLast) || !ParseNumber(++p, L'\0', pullTotal))
    {
        return false;
    }
    return *pullStart <= ullLast && ullLast + 1 == *pullTotal;
}
}

bool ReadDecimal(LPCWSTR& p, ULONGLONG* pullValue)
{
    ULONGLONG ullValue = 0;
    LPCWSTR szStart = p;
    for (; *p >= L'0' && *p <= L'9'; ++p)
    {
        if (ullValue > (~0ull - 9) / 10)
        {
            return false;
        }
        ullValue = ullValue * 10 + static_cast<ULONGLONG>(*p - L'0');
    }
    *pullValue = ullValue;
    return p != szStart;
}

void ReadResumeHeaders(LPCWSTR szHeaders, ResumeHeaders* pHeaders)
{
    *pHeaders = ResumeHeaders();
    std::wstring strValue;
    // A weak ETag may not guard a range.
    if (FindHeader(szHeaders, L"ETag", &strValue) && !strValue.empty() && strValue.compare(0, 2, L"W/") != 0)
    {
        pHeaders->strValidator = strValue;
    }
    else if (FindHeader(szHeaders, L"Last-Modified", &strValue))
    {
        pHeaders->strValidator = strValue;
    }
    if (FindHeader(szHeaders, L"Content-Range", &strValue))
    {
        pHeaders->fRange = ParseContentRange(strValue, &pHeaders->ullRangeStart, &pHeaders->ullRangeTotal);
    }
    ULONGLONG ullSeconds = 0;
    LPCWSTR p = nullptr;
    if (FindHeader(szHeaders, L"Retry-After", &strValue) && (p = strValue.c_str(), ParseNumber(p, L'\0', &ullSeconds)))
    {
        pHeaders->fRetryAfter = true;
        pHeaders->dwRetryAfterS = ullSeconds > MAX_RETRY_AFTER_S ? MAX_RETRY_AFTER_S : static_cast<DWORD>(ullSeconds);
    }
}

ResumeStep DecideResumeStep(DWORD dwHttpStatus, ULONGLONG ullKept, const ResumeHeaders& headers)
{
    if (dwHttpStatus == 200)
    {
        return ResumeStepReplace;
    }
    if (dwHttpStatus == 416)
    {
        return ResumeStepDiscard;
    }
    if (dwHttpStatus == 206)
    {
        return headers.fRange && headers.ullRangeStart == ullKept && ullKept != 0 ? ResumeStepAppend
                                                                                    : ResumeStepDiscard;
    }
    return ResumeStepKeep;
}

std::wstring ComposeRangeRequest(ULONGLONG ullKept, const std::wstring& strValidator)
{
    if (ullKept == 0 || strValidator.empty())
    {
        return std::wstring();
    }
    return L"Range: bytes=" + std::to_wstring(ullKept) + L"-\r\nIf-Range: " + strValidator + L"\r\n";
}

DWORD ComputeRetryPauseMs(int nAttempt, int nJitterPercent, const ResumeHeaders& headers)
{
    if (headers.fRetryAfter)
    {
        return headers.dwRetryAfterS * 1000;
    }
    if (nAttempt < 1)
    {
        return 0;
    }
    const DWORD dwBaseMs = 1000u << (nAttempt > 6 ? 6 : nAttempt - 1);
    const int nJitter = nJitterPercent < -50 ? -50 : (nJitterPercent > 50 ? 50 : nJitterPercent);
    const DWORD dwPauseMs = static_cast<DWORD>(static_cast<int>(dwBaseMs) + static_cast<int>(dwBaseMs) / 100 * nJitter);
    return dwPauseMs < MAX_RETRY_AFTER_S * 1000 ? dwPauseMs : MAX_RETRY_AFTER_S * 1000;
}
