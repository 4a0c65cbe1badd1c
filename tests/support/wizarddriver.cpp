/*
 * Drives the setup wizard from outside its process, and reads what the test download server and
 * stub packages leave on disk. Clicks and key presses are posted, so the test thread never blocks
 * on the wizard's thread, while texts and the progress bar are read by sent messages. WaitForPage
 * polls until the wizard window carries the control that marks a page. The server helpers work on
 * faults.json, requests.log and served.log in the server folder beside bin, and RunInstaller runs
 * msiexec for the install and uninstall helpers.
 */
#include "support/wizarddriver.h"
#include "support/setuprun.h"
#include "support/testpaths.h"
#include "ui/wizard.h"
#include <commctrl.h>
#include <msi.h>

std::wstring GetControlText(HWND hWnd, int nControlId)
{
    // Texts longer than 2047 characters come back cut off.
    WCHAR szText[2048] = {};
    SendDlgItemMessageW(hWnd, nControlId, WM_GETTEXT, ARRAYSIZE(szText), reinterpret_cast<LPARAM>(szText));
    return szText;
}

bool IsControlVisible(HWND hWnd, int nControlId)
{
    HWND hControl = GetDlgItem(hWnd, nControlId);
    // Checks the control's own style bit, so a control on a hidden window still counts as visible.
    return hControl && (GetWindowLongW(hControl, GWL_STYLE) & WS_VISIBLE) != 0;
}

void ClickButton(HWND hWnd, int nControlId)
{
    // Imitates the notification a clicked button sends to its parent; returns before the wizard
    // handles it.
    PostMessageW(hWnd, WM_COMMAND, MAKEWPARAM(nControlId, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(hWnd, nControlId)));
}

HWND GetFocusedControl(HWND hWnd)
{
    GUITHREADINFO info = {};
    info.cbSize = sizeof(info);
    // The focus of another thread is only reachable this way; null when the thread's state cannot
    // be read.
    return GetGUIThreadInfo(GetWindowThreadProcessId(hWnd, nullptr), &info) ? info.hwndFocus : nullptr;
}

void PressKey(HWND hWnd, UINT uVirtualKey)
{
    HWND hFocus = GetFocusedControl(hWnd);
    // The scan code belongs in bits 16 to 23 of the key message's lParam.
    LPARAM lScan = static_cast<LPARAM>(MapVirtualKeyW(uVirtualKey, MAPVK_VK_TO_VSC)) << 16;
    PostMessageW(hFocus, WM_KEYDOWN, uVirtualKey, lScan | 1);
    // Repeat count 1; bits 30 and 31 mark the key as previously down and now released.
    PostMessageW(hFocus, WM_KEYUP, uVirtualKey, lScan | 1 | (1 << 30) | (1u << 31));
}

HWND FindMessageBox(DWORD dwProcessId, LPCWSTR szTextPart)
{
    return FindProcessWindow(dwProcessId, [szTextPart](HWND hWnd) {
        WCHAR szClass[16] = {};
        GetClassNameW(hWnd, szClass, ARRAYSIZE(szClass));
        // Message boxes use the dialog class "#32770", and their text control has the id 0xFFFF.
        return wcscmp(szClass, L"#32770") == 0 && GetControlText(hWnd, 0xFFFF).find(szTextPart) != std::wstring::npos;
    });
}

namespace
{
bool IsPage(HWND hWnd, DriverPage nPage)
{
    switch (nPage)
    {
    case DriverPageLicense:
        // The license page is the one with the country control, the progress page the one with the
        // bar; any other page is recognized by a title and no bar.
        return GetDlgItem(hWnd, IDC_COUNTRY) != nullptr;
    case DriverPageProgress:
        return GetDlgItem(hWnd, IDC_PROGRESS) != nullptr;
    default:
        return GetDlgItem(hWnd, IDC_TITLE) != nullptr && GetDlgItem(hWnd, IDC_PROGRESS) == nullptr;
    }
}
}

HWND WaitForPage(DWORD dwProcessId, DriverPage nPage, DWORD dwTimeoutMs)
{
    DWORD dwStart = GetTickCount();
    do
    {
        HWND hWnd = FindWizardWindow(dwProcessId);
        if (hWnd && IsPage(hWnd, nPage))
        {
            return hWnd;
        }
        // Polls every 50 ms, and checks once even when the timeout is 0.
        Sleep(50);
    } while (GetTickCount() - dwStart < dwTimeoutMs);
    return nullptr;
}

ProgressBarState GetProgressBar(HWND hWnd)
{
    HWND hBar = GetDlgItem(hWnd, IDC_PROGRESS);
    ProgressBarState state = {};
    // PBM_GETRANGE returns the low limit when wParam is TRUE and the high limit when it is FALSE.
    state.nLow = static_cast<int>(SendMessageW(hBar, PBM_GETRANGE, TRUE, 0));
    state.nHigh = static_cast<int>(SendMessageW(hBar, PBM_GETRANGE, FALSE, 0));
    state.nPosition = static_cast<int>(SendMessageW(hBar, PBM_GETPOS, 0, 0));
    state.fMarquee = (GetWindowLongW(hBar, GWL_STYLE) & PBS_MARQUEE) != 0;
    return state;
}

std::wstring GetServerRoot()
{
    // The server tree sits beside bin: "...\bin\" becomes "...\bin\..\server\".
    return GetBinFolder() + L"..\\server\\";
}

void WriteFileBytes(const std::wstring& strPath, const std::string& strData)
{
    // CREATE_ALWAYS truncates an existing file; failures are not reported.
    HANDLE hFile = CreateFileW(strPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD cbWritten = 0;
    WriteFile(hFile, strData.data(), static_cast<DWORD>(strData.size()), &cbWritten, nullptr);
    CloseHandle(hFile);
}

void SetServerFaults(const std::string& strJson)
{
    // Moved into place whole: the server reads the file on every request,
    // and a file caught between its truncation and its bytes would read as
    // no faults at all.
    const std::wstring strFaults = GetServerRoot() + L"faults.json";
    WriteFileBytes(strFaults + L".new", strJson);
    // Replacing the file in one move means readers see either the old faults or the new ones.
    MoveFileExW((strFaults + L".new").c_str(), strFaults.c_str(), MOVEFILE_REPLACE_EXISTING);
}

std::string ReadFileBytes(const std::wstring& strPath)
{
    // Shared for writing so a log still held open by the server can be read.
    HANDLE hFile = CreateFileW(strPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    if (hFile == INVALID_HANDLE_VALUE)
    {
        return std::string();
    }
    std::string strData(GetFileSize(hFile, nullptr), '\0');
    DWORD cbRead = 0;
    if (!strData.empty())
    {
        ReadFile(hFile, &strData[0], static_cast<DWORD>(strData.size()), &cbRead, nullptr);
    }
    CloseHandle(hFile);
    strData.resize(cbRead);
    return strData;
}

std::vector<std::string> ReadServerRequests()
{
    const std::string strLog = ReadFileBytes(GetServerRoot() + L"requests.log");
    std::vector<std::string> requests;
    for (size_t iStart = 0; iStart < strLog.size();)
    {
        size_t iEnd = strLog.find('\n', iStart);
        // Splits on '\n' only: "a\nb" gives {"a", "b"} and "a\n" gives {"a"}, with no empty last
        // entry; a '\r' stays in the line.
        requests.push_back(strLog.substr(iStart, iEnd == std::string::npos ? std::string::npos : iEnd - iStart));
        iStart = iEnd == std::string::npos ? strLog.size() : iEnd + 1;
    }
    return requests;
}

unsigned long long CountServedBytes(const std::string& strPath)
{
    const std::string strLog = ReadFileBytes(GetServerRoot() + L"served.log");
    unsigned long long cbServed = 0;
    const std::string strPrefix = strPath + " ";
    for (size_t i = strLog.find(strPrefix); i != std::string::npos; i = strLog.find(strPrefix, i + 1))
    {
        // Only matches at the start of a line count, so "/x" sums "/x 10" and "/x 5" to 15 but not
        // "/xy 3" or a "/x " inside another line.
        if (i == 0 || strLog[i - 1] == '\n')
        {
            cbServed += std::strtoull(strLog.c_str() + i + strPrefix.size(), nullptr, 10);
        }
    }
    return cbServed;
}

void ClearServerRequests()
{
    DeleteFileW((GetServerRoot() + L"served.log").c_str());
    DeleteFileW((GetServerRoot() + L"requests.log").c_str());
}

std::string ReadStubCalls()
{
    return ReadFileBytes(GetTempFolder() + L"tessal-stub-calls.txt");
}

void ClearStubCalls()
{
    DeleteFileW((GetTempFolder() + L"tessal-stub-calls.txt").c_str());
}

namespace
{
DWORD RunInstaller(const std::wstring& strArguments)
{
    std::wstring strCommand = L"msiexec.exe " + strArguments;
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    DWORD dwExitCode = 0xFFFFFFFF;
    // A process that cannot start leaves the exit code 0xFFFFFFFF.
    if (CreateProcessW(nullptr, &strCommand[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
    {
        // After 2 minutes the wait gives up and the installer is left running; its exit code then
        // reads STILL_ACTIVE.
        WaitForSingleObject(pi.hProcess, 120000);
        GetExitCodeProcess(pi.hProcess, &dwExitCode);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    return dwExitCode;
}
}

void UninstallProduct(LPCWSTR szProductCode)
{
    // Quiet removal by product code; the installer's exit code is dropped.
    RunInstaller(std::wstring(L"/qn /x ") + szProductCode);
}

DWORD InstallProductFile(const std::wstring& strMsi)
{
    // The package path is quoted so that spaces stay part of it.
    return RunInstaller(L"/qn /i \"" + strMsi + L"\"");
}

bool IsProductInstalledForTest(LPCWSTR szProductCode)
{
    // Counts as installed only in the default state; advertised or absent products do not.
    return MsiQueryProductStateW(szProductCode) == INSTALLSTATE_DEFAULT;
}
