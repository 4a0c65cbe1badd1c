/*
 * Decides how a download goes on from bytes already kept and how long to wait between attempts,
 * working only from text and numbers. ReadResumeHeaders takes a strong validator, a Content-Range
 * and a Retry-After from raw headers. FormatKeptRecord and ReadKeptRecord store and restore the
 * URL, total and validator beside the kept bytes. ComposeRangeRequest builds Range and If-Range
 * headers from that record, and DecideResumeStep judges the answer against the same record.
 * ComputeRetryPauseMs turns an attempt number into a capped, jittered pause.
 */
#include "engine/resume.h"
#include <wchar.h>

namespace
{
// The value of the header szName in raw response headers (lines ending in
// CR LF), without the blanks around it; false when there is none.
bool FindHeader(LPCWSTR szHeaders, LPCWSTR szName, std::wstring* pstrValue)
{
    // The first line whose name matches in any case and is followed directly by a colon wins. CR
    // and LF each end a line, so a CR LF pair leaves an empty line that is skipped.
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
    // Each ++p steps over the stop character. "bytes 100-999/1000" gives start 100 and total 1000;
    // "bytes 100-499/1000" fails, since the range must reach the end. ReadDecimal's limit keeps
    // ullLast + 1 from wrapping.
    if (!ParseNumber(p, L'-', pullStart) || !ParseNumber(++p, L'/', &ullLast) || !ParseNumber(++p, L'\0', pullTotal))
    {
        return false;
    }
    return *pullStart <= ullLast && ullLast + 1 == *pullTotal;
}

// Two digits at p into *pnValue.
bool ReadTwoDigits(LPCWSTR p, int* pnValue)
{
    if (p[0] < L'0' || p[0] > L'9' || p[1] < L'0' || p[1] > L'9')
    {
        return false;
    }
    *pnValue = (p[0] - L'0') * 10 + (p[1] - L'0');
    return true;
}

// Seconds since 1 March of year 0 of an IMF-fixdate; false for any other
// form, which is then no strong validator.
bool ReadHttpDate(const std::wstring& strDate, ULONGLONG* pullSeconds)
{
    static const WCHAR c_szMonths[] = L"JanFebMarAprMayJunJulAugSepOctNovDec";
    LPCWSTR p = strDate.c_str();
    // Fixed positions, as in "Sun, 06 Nov 1994 08:49:37 GMT"; the weekday letters are not checked,
    // and a second of 60 is let through.
    if (strDate.size() != 29 || p[3] != L',' || p[4] != L' ' || p[7] != L' ' || p[11] != L' ' || p[16] != L' ' ||
        p[19] != L':' || p[22] != L':' || wcscmp(p + 25, L" GMT") != 0)
    {
        return false;
    }
    int nDay = 0, nCentury = 0, nYearOfCentury = 0, nHour = 0, nMinute = 0, nSecond = 0, nMonth = 0;
    while (nMonth < 12 && wcsncmp(c_szMonths + nMonth * 3, p + 8, 3) != 0)
    {
        ++nMonth;
    }
    if (nMonth == 12 || !ReadTwoDigits(p + 5, &nDay) || !ReadTwoDigits(p + 12, &nCentury) ||
        !ReadTwoDigits(p + 14, &nYearOfCentury) || !ReadTwoDigits(p + 17, &nHour) || !ReadTwoDigits(p + 20, &nMinute) ||
        !ReadTwoDigits(p + 23, &nSecond) || nDay < 1 || nDay > 31 || nHour > 23 || nMinute > 59 || nSecond > 60)
    {
        return false;
    }
    // Days counted from March, so that the leap day ends a year.
    int nYear = nCentury * 100 + nYearOfCentury - (nMonth < 2 ? 1 : 0);
    // January and February count as months 10 and 11 of the year before. 29 Feb 2000 gives nYear
    // 1999 and (153*11+2)/5 = 337, so 730484 days; 1 Mar 2000 gives 730485.
    const int nMarchMonth = (nMonth + 10) % 12;
    const ULONGLONG ullDays = static_cast<ULONGLONG>(nYear) * 365 + nYear / 4 - nYear / 100 + nYear / 400 +
                              (153 * nMarchMonth + 2) / 5 + static_cast<ULONGLONG>(nDay - 1);
    *pullSeconds = ullDays * 86400 + static_cast<ULONGLONG>(nHour * 3600 + nMinute * 60 + nSecond);
    return true;
}
}

std::wstring FormatDecimal(ULONGLONG ullValue)
{
    // Not std::to_wstring: it links a second printf family of some 25 KB
    // into the setup for a number.
    WCHAR szDigits[21] = {};
    // 21 characters hold the 20 digits of the largest ULONGLONG plus the terminator; the do-while
    // writes "0" for zero.
    size_t i = ARRAYSIZE(szDigits) - 1;
    do
    {
        szDigits[--i] = static_cast<WCHAR>(L'0' + ullValue % 10);
        ullValue /= 10;
    } while (ullValue != 0);
    return szDigits + i;
}

bool IsStrongLastModified(const std::wstring& strLastModified, const std::wstring& strDate)
{
    ULONGLONG ullModified = 0;
    ULONGLONG ullDate = 0;
    // 10:00:00 against a Date of 10:01:00 passes; against 10:00:59 it fails.
    return ReadHttpDate(strLastModified, &ullModified) && ReadHttpDate(strDate, &ullDate) &&
           ullModified + 60 <= ullDate;
}

bool ReadDecimal(LPCWSTR& p, ULONGLONG* pullValue)
{
    ULONGLONG ullValue = 0;
    LPCWSTR szStart = p;
    for (; *p >= L'0' && *p <= L'9'; ++p)
    {
        // The test comes before the multiplication, so the value never wraps. It also refuses
        // 18446744073709551610 and above. With no digits, the result is false with *pullValue 0
        // and p unmoved.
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
    std::wstring strDate;
    // A weak ETag may not guard a range, and says the file may change
    // within the second that Last-Modified names.
    if (FindHeader(szHeaders, L"ETag", &strValue))
    {
        // An empty or weak ETag leaves no validator, and because an ETag was present,
        // Last-Modified is not tried.
        if (!strValue.empty() && strValue.compare(0, 2, L"W/") != 0)
        {
            pHeaders->strValidator = strValue;
        }
    }
    else if (FindHeader(szHeaders, L"Last-Modified", &strValue) && FindHeader(szHeaders, L"Date", &strDate) &&
             IsStrongLastModified(strValue, strDate))
    {
        pHeaders->strValidator = strValue;
    }
    if (FindHeader(szHeaders, L"Content-Range", &strValue))
    {
        pHeaders->fRange = ParseContentRange(strValue, &pHeaders->ullRangeStart, &pHeaders->ullRangeTotal);
    }
    ULONGLONG ullSeconds = 0;
    LPCWSTR p = nullptr;
    // Only the delta-seconds form is read; a date there is ignored, and values are held at
    // MAX_RETRY_AFTER_S.
    if (FindHeader(szHeaders, L"Retry-After", &strValue) && (p = strValue.c_str(), ParseNumber(p, L'\0', &ullSeconds)))
    {
        pHeaders->fRetryAfter = true;
        pHeaders->dwRetryAfterS = ullSeconds > MAX_RETRY_AFTER_S ? MAX_RETRY_AFTER_S : static_cast<DWORD>(ullSeconds);
    }
}

std::wstring FormatKeptRecord(const KeptRecord& record)
{
    return record.strUrl + L"\n" + FormatDecimal(record.ullTotal) + L"\n" + record.strValidator;
}

bool ReadKeptRecord(const std::wstring& strText, KeptRecord* pRecord)
{
    *pRecord = KeptRecord();
    const size_t ichTotal = strText.find(L'\n');
    // The validator is everything after the second newline, so a third line puts a newline in it
    // and the record is refused. *pRecord stays empty on every refusal.
    const size_t ichValidator = ichTotal == std::wstring::npos ? ichTotal : strText.find(L'\n', ichTotal + 1);
    if (ichValidator == std::wstring::npos)
    {
        return false;
    }
    LPCWSTR p = strText.c_str() + ichTotal + 1;
    KeptRecord record;
    record.strUrl = strText.substr(0, ichTotal);
    record.strValidator = strText.substr(ichValidator + 1);
    // The validator goes back into a request header, which it may not end.
    if (!ParseNumber(p, L'\n', &record.ullTotal) || record.ullTotal == 0 || record.strUrl.empty() ||
        record.strValidator.empty() || record.strValidator.find_first_of(L"\r\n") != std::wstring::npos)
    {
        return false;
    }
    *pRecord = record;
    return true;
}

ResumeStep DecideResumeStep(DWORD dwHttpStatus, ULONGLONG ullKept, const ResumeHeaders& headers,
                            const KeptRecord& kept)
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
        // A 206 that starts elsewhere, answers no range, or carries another validator or total
        // discards the kept bytes. Statuses other than 200, 206 and 416 keep them.
        const bool fSameFile = !kept.strValidator.empty() && headers.strValidator == kept.strValidator &&
                               headers.ullRangeTotal == kept.ullTotal;
        return headers.fRange && headers.ullRangeStart == ullKept && ullKept != 0 && fSameFile ? ResumeStepAppend
                                                                                               : ResumeStepDiscard;
    }
    return ResumeStepKeep;
}

std::wstring ComposeRangeRequest(ULONGLONG ullKept, const KeptRecord& kept, LPCWSTR szUrl)
{
    // For 4096 kept bytes the result is "Range: bytes=4096-" and an If-Range line, each ending in
    // CR LF.
    if (ullKept == 0 || ullKept >= kept.ullTotal || kept.strValidator.empty() || !szUrl ||
        kept.strUrl != szUrl)
    {
        return std::wstring();
    }
    return L"Range: bytes=" + FormatDecimal(ullKept) + L"-\r\nIf-Range: " + kept.strValidator + L"\r\n";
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
    // Attempt 1 waits 1000 ms and each further attempt doubles it; from attempt 7 on, the base
    // stays 64000 ms.
    const DWORD dwBaseMs = 1000u << (nAttempt > 6 ? 6 : nAttempt - 1);
    const int nJitter = nJitterPercent < -50 ? -50 : (nJitterPercent > 50 ? 50 : nJitterPercent);
    // Attempt 3 with a jitter of -20 gives 4000 + 40 * -20 = 3200 ms. Attempt 7 with no jitter is
    // capped from 64000 to 60000.
    const DWORD dwPauseMs = static_cast<DWORD>(static_cast<int>(dwBaseMs) + static_cast<int>(dwBaseMs) / 100 * nJitter);
    return dwPauseMs < MAX_RETRY_AFTER_S * 1000 ? dwPauseMs : MAX_RETRY_AFTER_S * 1000;
}
