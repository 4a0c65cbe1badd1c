/*
 * Starts an executable package and turns its exit code into the setup's result.
 * RunExecutablePackage quotes the program into a command line, starts it in the program's own
 * folder, shows the marquee while WaitServingMessages keeps the windows served, then maps the exit
 * code through JudgeProgramExitCode. NoteRestartNeed then records any restart on the package, and
 * DescribeInstallerResult words the log line.
 */
#include "engine/exec.h"
#include "diag/heapstr.h"
#include "diag/safestr.h"
#include "diag/setuplog.h"
#include "platform/owners.h"
#include "engine/runlink.h"

// Quoting keeps a path with spaces as one argument: C:\A B\x.exe with /q gives "C:\A B\x.exe" /q.
// Any step that does not fit the buffer makes the whole result false.
bool ComposeProgramCommandLine(LPCWSTR szProgram, LPCWSTR szParameters, LPWSTR szCommandLine, size_t cchCommandLine)
{
    return SUCCEEDED(SafeCopy(szCommandLine, cchCommandLine, L"\"")) &&
           SUCCEEDED(SafeAppend(szCommandLine, cchCommandLine, szProgram)) &&
           SUCCEEDED(SafeAppend(szCommandLine, cchCommandLine, L"\" ")) &&
           SUCCEEDED(SafeAppend(szCommandLine, cchCommandLine, szParameters ? szParameters : L""));
}

// Every code not listed, including 0, passes through unchanged, so 0 stays success and any other
// unlisted code is a failure.
DWORD JudgeProgramExitCode(DWORD dwExitCode, RestartNeed* pnRestart)
{
    *pnRestart = RestartNeedNone;
    switch (dwExitCode)
    {
    case ERROR_SUCCESS_REBOOT_REQUIRED:
        *pnRestart = RestartNeedPending;
        return ERROR_SUCCESS;
    case ERROR_SUCCESS_REBOOT_INITIATED:
        // Installed; the machine is already on its way down.
        *pnRestart = RestartNeedStarted;
        return ERROR_SUCCESS;
    // A product the installer does not know, or has already removed, leaves nothing to do, so it
    // counts as installed.
    case ERROR_UNKNOWN_PRODUCT:
    case ERROR_PRODUCT_UNINSTALLED:
        return ERROR_SUCCESS;
    default:
        return dwExitCode;
    }
}

LPCWSTR DescribeInstallerResult(DWORD dwCode)
{
    switch (dwCode)
    {
    case ERROR_SUCCESS:
        return L"installed";
    case ERROR_SUCCESS_REBOOT_REQUIRED:
        return L"installed; a restart is needed";
    case ERROR_SUCCESS_REBOOT_INITIATED:
        return L"installed; the installer started a restart";
    case ERROR_UNKNOWN_PRODUCT:
    case ERROR_PRODUCT_UNINSTALLED:
        return L"nothing to do; counted as installed";
    case ERROR_INSTALL_USEREXIT:
        return L"failed: stopped";
    default:
        return L"failed";
    }
}

void NoteRestartNeed(CPackageInfo* pPackage, RestartNeed nRestart)
{
    if (nRestart != RestartNeedNone)
    {
        pPackage->fRebootRequired.store(true);
    }
    // A started restart sets both flags, since it is also a needed restart.
    if (nRestart == RestartNeedStarted)
    {
        pPackage->fRestartStarted.store(true);
    }
}

// The wait wakes either when the object is signalled or when input arrives. In the second case it
// dispatches one message and waits again, so the calling window thread keeps painting and
// answering meanwhile.
DWORD WaitServingMessages(HANDLE hObject)
{
    for (;;)
    {
        DWORD dwWait = MsgWaitForMultipleObjects(1, &hObject, FALSE, INFINITE, QS_ALLINPUT);
        if (dwWait == WAIT_OBJECT_0)
        {
            return ERROR_SUCCESS;
        }
        if (dwWait != WAIT_OBJECT_0 + 1)
        {
            // Any other wait result is a failure of the wait itself, reported with its system
            // code.
            return GetLastError();
        }
        MSG msg;
        if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
}

bool GetProgramFolder(LPCWSTR szProgram, LPWSTR szFolder, size_t cchFolder)
{
    LPCWSTR pLast = nullptr;
    for (LPCWSTR p = szProgram; *p; ++p)
    {
        if (*p == L'\\' || *p == L'/')
        {
            pLast = p;
        }
    }
    // Without a separator, or with only a leading one, there is no folder to start in, so the
    // caller refuses to run the program.
    if (!pLast || pLast == szProgram)
    {
        return false;
    }
    // A drive's root keeps its separator: "C:" alone means that drive's
    // current folder.
    size_t cchFolderPart = static_cast<size_t>(pLast - szProgram) + (pLast[-1] == L':' ? 1 : 0);
    if (cchFolderPart >= cchFolder)
    {
        return false;
    }
    wmemcpy(szFolder, szProgram, cchFolderPart);
    szFolder[cchFolderPart] = L'\0';
    return true;
}

DWORD RunExecutablePackage(CPackageInfo* pPackage, LPCWSTR szProgram, CRunLink* pLink)
{
    LPCWSTR szParameters = pPackage->szParameters ? pPackage->szParameters : L"";
    // The 4 extra characters are the two quotes, the space and the terminator.
    size_t cchCommandLine = wcslen(szProgram) + wcslen(szParameters) + 4;
    CHeapString strCommandLine(AllocString(cchCommandLine));
    if (!strCommandLine.Get())
    {
        return ERROR_OUTOFMEMORY;
    }
    if (!ComposeProgramCommandLine(szProgram, szParameters, strCommandLine.Get(), cchCommandLine))
    {
        return ERROR_INSTALL_FAILURE;
    }
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_SHOW;
    // The installer starts in its own folder, never in the setup's current
    // one (often Downloads), where it would find planted DLLs.
    WCHAR szFolder[MAX_PATH] = {};
    if (!GetProgramFolder(szProgram, szFolder, MAX_PATH))
    {
        return ERROR_INSTALL_FAILURE;
    }
    LPCWSTR szName = pPackage->szProductName ? pPackage->szProductName : L"";
    CSetupLog::Instance().Info(L"%s: running %s", szName, strCommandLine.Get());
    const ULONGLONG ullStart = GetTickCount64();
    PROCESS_INFORMATION info = {};
    // A null application name makes the system take the program from the command line's first
    // token, which is why it is quoted.
    if (!CreateProcessW(nullptr, strCommandLine.Get(), nullptr, nullptr, FALSE, CREATE_DEFAULT_ERROR_MODE, nullptr,
                        szFolder, &si, &info))
    {
        DWORD dwError = GetLastError();
        CSetupLog::Instance().Info(L"%s: the program could not be started (%u)", szName, dwError);
        return dwError;
    }
    // The owners close both handles on every return below.
    CHandleOwner thread(info.hThread);
    CHandleOwner process(info.hProcess);
    pLink->StartMarquee();
    DWORD dwWait = WaitServingMessages(process.Get());
    // The marquee stops before a failed wait is returned, so it never keeps running.
    pLink->StopMarquee();
    if (dwWait != ERROR_SUCCESS)
    {
        return dwWait;
    }
    DWORD dwExitCode = 0;
    GetExitCodeProcess(process.Get(), &dwExitCode);
    RestartNeed nRestart = RestartNeedNone;
    DWORD dwResult = JudgeProgramExitCode(dwExitCode, &nRestart);
    NoteRestartNeed(pPackage, nRestart);
    // Exit code 3010 logs "installed; a restart is needed"; any failure logs just "failed".
    CSetupLog::Instance().Info(L"%s: the program exited with %u (%s) after %I64u ms", szName, dwExitCode,
                               dwResult == ERROR_SUCCESS ? DescribeInstallerResult(dwExitCode) : L"failed",
                               GetElapsedMs(ullStart));
    return dwResult;
}
