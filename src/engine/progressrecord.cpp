#include "engine/progressrecord.h"
#include <limits.h>
#include <wchar.h>

namespace
{
bool IsDigit(wchar_t ch)
{
    return ch >= L'0' && ch <= L'9';
}

// The records come from the package being installed: sums of their
// fields must not overflow, and the bar's position is never INT_MIN, whose
// negation would.
int ClampToInt(long long llValue)
{
    return llValue > INT_MAX ? INT_MAX : llValue < -INT_MAX ? -INT_MAX : static_cast<int>(llValue);
}

// A decimal number as strtol reads it (blanks, a sign, digits), held within
// what any int can take long before a long long could overflow.
long long ParseWholeNumber(const wchar_t* p)
{
    while (*p == L' ' || *p == L'\t')
    {
        ++p;
    }
    bool fNegative = *p == L'-';
    if (*p == L'-' || *p == L'+')
    {
        ++p;
    }
    long long llValue = 0;
    for (; IsDigit(*p); ++p)
    {
        llValue = llValue > INT_MAX ? llValue : llValue * 10 + (*p - L'0');
    }
    return fNegative ? -llValue : llValue;
}
}

int ReadNumberField(wchar_t** ppPosition)
{
    wchar_t* pStart = *ppPosition;
    wchar_t* p = pStart;
    while (*p != L'\0' && *p != L' ')
    {
        ++p;
    }
    *p = L'\0';
    *ppPosition = p;
    // Whatever width the platform's long has, the field is an int: a number
    // beyond the range is held at its end.
    return ClampToInt(ParseWholeNumber(pStart));
}

bool ParseProgressFields(wchar_t* szText, int rgFields[4])
{
    if (!szText || szText[0] == L'\0')
    {
        return false;
    }
    // The fields' terminators are written into the text, so its real end
    // is taken first.
    wchar_t* pEnd = szText + wcslen(szText);
    wchar_t* p = szText;
    while (p < pEnd && *p != L'\0')
    {
        wchar_t chField = p[0];
        // A field is its number, a colon and a space before the value; a
        // record that ends inside that does not parse.
        if (chField == L'\0' || p[1] != L':' || p[2] != L' ')
        {
            return false;
        }
        p += 3;
        switch (chField)
        {
        case L'1':
            if (!IsDigit(*p))
            {
                return false;
            }
            rgFields[0] = *p - L'0';
            ++p;
            break;
        case L'2':
            rgFields[1] = ReadNumberField(&p);
            if (rgFields[0] == 2 || rgFields[0] == 3)
            {
                return true;
            }
            break;
        case L'3':
            rgFields[2] = ReadNumberField(&p);
            if (rgFields[0] == 1)
            {
                return true;
            }
            break;
        case L'4':
            rgFields[3] = ReadNumberField(&p);
            return true;
        default:
            return false;
        }
        if (p >= pEnd)
        {
            break;
        }
        ++p;
    }
    return true;
}

ProgressAction ApplyProgressRecord(InstallerProgress* pProgress, const int rgFields[4])
{
    ProgressAction action = {false, 0, false, 0};
    if (rgFields[0] == 0)
    {
        pProgress->nTotal = rgFields[1];
        pProgress->fForward = rgFields[2] == 0;
        pProgress->nStart = pProgress->fForward ? 0 : pProgress->nTotal;
        action.fSetRange = true;
        action.nRange = pProgress->nTotal;
        action.fSetPosition = true;
        action.nPosition = pProgress->fScriptRunning ? pProgress->nTotal : pProgress->nStart;
        pProgress->nCurrent = 0;
        pProgress->fScriptRunning = rgFields[3] == 1;
    }
    else if (rgFields[0] == 2 && pProgress->nTotal != 0)
    {
        pProgress->nCurrent = ClampToInt(static_cast<long long>(pProgress->nCurrent) + rgFields[1]);
        action.fSetPosition = true;
        action.nPosition = pProgress->fForward ? pProgress->nCurrent : -pProgress->nCurrent;
    }
    return action;
}
