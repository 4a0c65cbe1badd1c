/*
 * Host versions of the Win32 string comparison, character stepping, resource string, formatting
 * and heap calls, built on the C library.
 */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>

int CompareStringW(LCID, DWORD flags, LPCWSTR first, int cchFirst, LPCWSTR second, int cchSecond)
{
    // A negative count means the text runs to its NUL.
    size_t cch1 = cchFirst < 0 ? wcslen(first) : static_cast<size_t>(cchFirst);
    size_t cch2 = cchSecond < 0 ? wcslen(second) : static_cast<size_t>(cchSecond);
    for (size_t i = 0; i < cch1 && i < cch2; ++i)
    {
        wint_t a = (flags & NORM_IGNORECASE) ? towlower(first[i]) : first[i];
        wint_t b = (flags & NORM_IGNORECASE) ? towlower(second[i]) : second[i];
        if (a != b)
        {
            return a < b ? CSTR_LESS_THAN : CSTR_GREATER_THAN;
        }
    }
    // When one text is a prefix of the other, the shorter sorts first, so "ab" is less than "abc".
    return cch1 == cch2 ? CSTR_EQUAL : (cch1 < cch2 ? CSTR_LESS_THAN : CSTR_GREATER_THAN);
}

LPWSTR CharNextW(LPCWSTR p)
{
    // Never steps past the terminator.
    return const_cast<LPWSTR>(*p ? p + 1 : p);
}

LPWSTR CharPrevW(LPCWSTR start, LPCWSTR p)
{
    // Never steps before the start.
    return const_cast<LPWSTR>(p > start ? p - 1 : start);
}

// There are no string resources: the buffer is emptied and 0 characters are reported.
int LoadStringW(HINSTANCE, UINT, LPWSTR buffer, int cchBuffer)
{
    if (buffer && cchBuffer > 0)
    {
        buffer[0] = L'\0';
    }
    return 0;
}

int _wcsicmp(const wchar_t* first, const wchar_t* second)
{
    return wcscasecmp(first, second);
}

int _wcsnicmp(const wchar_t* first, const wchar_t* second, size_t cch)
{
    return wcsncasecmp(first, second, cch);
}

int _vsnwprintf(wchar_t* buffer, size_t cch, const wchar_t* format, va_list args)
{
    int n = vswprintf(buffer, cch, format, args);
    // Truncation and errors both give -1, as the platform's formatter reports output that does not
    // fit.
    return n < 0 || static_cast<size_t>(n) >= cch ? -1 : n;
}

HANDLE GetProcessHeap(void)
{
    return reinterpret_cast<HANDLE>(1);
}

LPVOID HeapAlloc(HANDLE, DWORD flags, size_t cb)
{
    // The heap handle is ignored, and HEAP_ZERO_MEMORY selects calloc.
    return (flags & HEAP_ZERO_MEMORY) ? calloc(1, cb) : malloc(cb);
}

BOOL HeapFree(HANDLE, DWORD, LPVOID p)
{
    free(p);
    return TRUE;
}
