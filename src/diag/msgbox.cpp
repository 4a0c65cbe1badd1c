/*
 * Shows and logs the setup's message boxes, taking their text from the string table. Every box
 * passes through ShowBox, which in an unattended run writes the text to the setup log instead and
 * returns the first button. The error reports then log the text through CSetupLog. An installer
 * result code either ends silently, takes its text from the installer module's string table, or
 * falls back to a numbered install error. System errors go through FormatMessage after their
 * printf-style "%s" placeholders are rewritten to "%1".
 */
#include "diag/msgbox.h"
#include "diag/safestr.h"
#include "diag/setuplog.h"
#include <atomic>

namespace
{
void LoadText(HINSTANCE hInstance, UINT nStringId, WCHAR (&szText)[MESSAGE_CAPACITY])
{
    LoadStringOrEmpty(hInstance, nStringId, szText, MESSAGE_CAPACITY);
}

void LogError(LPCWSTR szMessage)
{
    CSetupLog::Instance().Error(L"%s", szMessage);
}

// The flag is atomic, so SetSilentMessageBoxes and ShowBox can set and read it from different
// threads.
std::atomic<bool> g_fSilentBoxes{false};

// Every box of the setup comes through here; an unattended run shows none
// and takes the box's first button.
int ShowBox(HWND hWndOwner, LPCWSTR szMessage, LPCWSTR szCaption, UINT uStyle)
{
    if (g_fSilentBoxes.load())
    {
        CSetupLog::Instance().Write(L"  Unattended: no box shown for \"%s\"\n", szMessage ? szMessage : L"");
        // Only MB_YESNO answers IDYES; every other type, including MB_YESNOCANCEL and MB_OKCANCEL,
        // answers IDOK.
        return (uStyle & MB_TYPEMASK) == MB_YESNO ? IDYES : IDOK;
    }
    return MessageBoxW(hWndOwner, szMessage, szCaption, uStyle);
}
}

void SetSilentMessageBoxes(bool fSilent)
{
    g_fSilentBoxes.store(fSilent);
}

int ShowMessageBox(HWND hWndOwner, LPCWSTR szMessage, LPCWSTR szCaption, UINT uStyle)
{
    return ShowBox(hWndOwner, szMessage, szCaption, uStyle);
}

void ShowAndLog(HWND hWndOwner, LPCWSTR szMessage, LPCWSTR szCaption, UINT uStyle)
{
    // In an interactive run, the log line is written only after the user dismisses the box.
    ShowBox(hWndOwner, szMessage, szCaption, uStyle);
    LogError(szMessage);
}

namespace
{
// Loads a string that holds one printf placeholder and fills it.
template <typename T>
void ShowFormatted(HINSTANCE hInstance, HWND hWndOwner, LPCWSTR szCaption, UINT nStringId, UINT uStyle, T value)
{
    WCHAR szFormat[MESSAGE_CAPACITY];
    LoadText(hInstance, nStringId, szFormat);
    WCHAR szMessage[MESSAGE_CAPACITY] = {};
    SafeFormat(szMessage, MESSAGE_CAPACITY, szFormat, value);
    ShowAndLog(hWndOwner, szMessage, szCaption, uStyle);
}

void ShowById(HINSTANCE hInstance, HWND hWndOwner, LPCWSTR szCaption, UINT nStringId, UINT uStyle)
{
    WCHAR szMessage[MESSAGE_CAPACITY];
    LoadText(hInstance, nStringId, szMessage);
    ShowAndLog(hWndOwner, szMessage, szCaption, uStyle);
}
}

void ReportMissingResource(HINSTANCE hInstance, HWND hWndOwner, LPCWSTR szCaption, LPCWSTR szResourceName)
{
    // A null name is shown as empty text, so the format always receives a string.
    ShowFormatted(hInstance, hWndOwner, szCaption, IDS_MISSING_RESOURCE, MB_OK | MB_ICONWARNING,
                  szResourceName ? szResourceName : L"");
}

void ReportCancelled(HINSTANCE hInstance, HWND hWndOwner)
{
    ShowById(hInstance, hWndOwner, nullptr, IDS_CANCELLED, MB_OK | MB_ICONWARNING);
}

void ReportErrorById(HINSTANCE hInstance, HWND hWndOwner, LPCWSTR szCaption, UINT nStringId)
{
    ShowById(hInstance, hWndOwner, szCaption, nStringId, MB_OK | MB_ICONERROR);
}

void ReportOutOfMemory(HINSTANCE hInstance, HWND hWndOwner, LPCWSTR szCaption)
{
    ShowById(hInstance, hWndOwner, szCaption, IDS_OUT_OF_MEMORY, MB_OK | MB_ICONERROR);
}

void ReportInvalidMsiVersion(HINSTANCE hInstance, LPCWSTR szValue)
{
    WCHAR szFormat[MESSAGE_CAPACITY];
    LoadText(hInstance, IDS_INVALID_MSI_VERSION, szFormat);
    WCHAR szMessage[MESSAGE_CAPACITY] = {};
    // The text takes two values: the rejected value and the lowest accepted version, 150.
    SafeFormat(szMessage, MESSAGE_CAPACITY, szFormat, szValue ? szValue : L"", MSI_VERSION_FLOOR);
    ShowAndLog(nullptr, szMessage, nullptr, MB_OK | MB_ICONERROR);
}

void ReportInstallError(HINSTANCE hInstance, HWND hWndOwner, LPCWSTR szCaption, DWORD dwCode)
{
    ShowFormatted(hInstance, hWndOwner, szCaption, IDS_INSTALL_ERROR, MB_OK | MB_ICONERROR, static_cast<int>(dwCode));
}

bool ConvertPrintfInsert(LPCWSTR szSource, LPWSTR szDest, size_t cchDest)
{
    size_t iDest = 0;
    // Each "%s" becomes "%1", and other '%' pairs are copied whole. For example, "Need %s (%%s)"
    // becomes "Need %1 (%%s)", because "%%" is copied as a pair and the 's' after it stays plain
    // text.
    for (size_t iSource = 0; szSource[iSource] != L'\0'; ++iSource)
    {
        bool fPrintfInsert = szSource[iSource] == L'%' && szSource[iSource + 1] == L's';
        // One slot is always kept for the terminating NUL: with cchDest 3, "%s" fits as "%1", but
        // "a%s" does not fit.
        if (iDest + (fPrintfInsert ? 2 : 1) >= cchDest)
        {
            return false;
        }
        if (fPrintfInsert)
        {
            szDest[iDest++] = L'%';
            szDest[iDest++] = L'1';
            ++iSource;
            continue;
        }
        szDest[iDest++] = szSource[iSource];
        if (szSource[iSource] == L'%' && szSource[iSource + 1] != L'\0')
        {
            // Keep FormatMessage's own escapes ("%1", "%%", "%n") together.
            if (iDest + 1 >= cchDest)
            {
                return false;
            }
            szDest[iDest++] = szSource[++iSource];
        }
    }
    szDest[iDest] = L'\0';
    return true;
}

void ReportSystemError(HINSTANCE hInstance, HWND hWndOwner, LPCWSTR szCaption, UINT nStringId, LPCWSTR szInsert)
{
    WCHAR szLoaded[MESSAGE_CAPACITY];
    LoadText(hInstance, nStringId, szLoaded);
    WCHAR szSource[MESSAGE_CAPACITY];
    // A text too long after rewriting is used as loaded, with its placeholder left unchanged.
    if (!ConvertPrintfInsert(szLoaded, szSource, MESSAGE_CAPACITY))
    {
        SafeCopy(szSource, MESSAGE_CAPACITY, szLoaded);
    }

    // With FORMAT_MESSAGE_ARGUMENT_ARRAY, FormatMessage reads its inserts from this array, and
    // "%1" takes the first element. A null insert becomes empty text.
    DWORD_PTR rgArgs[1] = {reinterpret_cast<DWORD_PTR>(szInsert ? szInsert : L"")};
    LPWSTR szText = nullptr;
    DWORD cchText = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_STRING |
                                       FORMAT_MESSAGE_ARGUMENT_ARRAY,
                                   szSource, 0, 0, reinterpret_cast<LPWSTR>(&szText), 0,
                                   reinterpret_cast<va_list*>(rgArgs));
    // Any formatting failure is reported as out of memory, and any buffer FormatMessage allocated
    // is released with LocalFree.
    if (cchText == 0 || !szText)
    {
        if (szText)
        {
            LocalFree(szText);
        }
        ReportOutOfMemory(hInstance, hWndOwner, szCaption);
        return;
    }
    // MB_OK is zero, so this box has only an OK button, like the other error boxes.
    ShowBox(hWndOwner, szText, szCaption, MB_ICONERROR);
    LogError(szText);
    LocalFree(szText);
}

bool IsSilentMsiResult(DWORD dwCode)
{
    switch (dwCode)
    {
    // These results get no box from the setup.
    case ERROR_APPHELP_BLOCK:
    case ERROR_INSTALL_USEREXIT:
    case ERROR_INSTALL_FAILURE:
    case ERROR_INSTALL_SUSPEND:
    case ERROR_SUCCESS_REBOOT_INITIATED:
    case ERROR_SUCCESS_REBOOT_REQUIRED:
        return true;
    default:
        return false;
    }
}

DWORD MapMsiResultForText(DWORD dwCode)
{
    switch (dwCode)
    {
    // Missing-file and bad-name results are shown with the text for a package that could not be
    // opened.
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
        return ERROR_INSTALL_PACKAGE_OPEN_FAILED;
    default:
        return dwCode;
    }
}

void ReportMsiError(DWORD dwCode, HWND hWndOwner, LPCWSTR szCaption, HINSTANCE hInstance, HMODULE hMsiModule)
{
    if (IsSilentMsiResult(dwCode))
    {
        return;
    }
    DWORD dwTextId = MapMsiResultForText(dwCode);
    WCHAR szText[MESSAGE_CAPACITY] = {};
    // The installer module's string table is indexed by the result code itself. Without the module
    // or that string, the numbered fallback shows the mapped code, so ERROR_FILE_NOT_FOUND is
    // shown as 1619.
    int cchText = hMsiModule ? LoadStringW(hMsiModule, dwTextId, szText, MESSAGE_CAPACITY) : 0;
    if (cchText <= 0)
    {
        ReportInstallError(hInstance, hWndOwner, szCaption, dwTextId);
        return;
    }
    ShowAndLog(hWndOwner, szText, szCaption, MB_OK | MB_ICONERROR);
}

void ShowUsage(HINSTANCE hInstance, HWND hWndOwner, LPCWSTR szCaption)
{
    // Twice the capacity leaves room for the two appended parts, because the base text is read
    // into only the first half.
    WCHAR szMessage[MESSAGE_CAPACITY * 2];
    LoadStringOrEmpty(hInstance, IDS_USAGE, szMessage, MESSAGE_CAPACITY);
    // The managed switches follow the older lines, which stay as they were.
    WCHAR szManaged[MESSAGE_CAPACITY];
    for (UINT nId : {IDS_USAGE_MANAGED, IDS_USAGE_LAYOUT})
    {
        LoadText(hInstance, nId, szManaged);
        SafeAppend(szMessage, ARRAYSIZE(szMessage), szManaged);
    }
    // The usage box goes straight to ShowBox and is not logged as an error.
    ShowBox(hWndOwner, szMessage, szCaption, MB_OK | MB_ICONINFORMATION);
}
