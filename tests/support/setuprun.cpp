/*
 * Runs a setup executable as a debuggee on a worker thread and records what it does into a
 * SetupRunResult. CRunningSetup's constructor starts that thread and blocks until the process has
 * been created or has failed to start, so GetProcessId is meaningful afterwards. The debug loop
 * alone writes the result: debug strings, crash and timeout flags, the exit code and, at the end,
 * the boxes a CBoxAnswerer saw. Wait joins the thread before handing a copy back. The window
 * helpers find the setup's visible top-level windows by process id, for tests that drive it while
 * it runs.
 */
#include "support/setuprun.h"
#include "support/testpaths.h"
#include "support/tracecapture.h"
#include <memory>

namespace
{
// The plain breakpoint code and the one a 32-bit debuggee raises under WOW64; the loop continues
// both as handled.
constexpr DWORD c_dwBreakpoint = 0x80000003;
constexpr DWORD c_dwWow64Breakpoint = 0x4000001F;

// Copies the string out of the debuggee's memory and cuts it at its first null, so a terminator
// counted in the reported length never ends up in the text.
std::wstring ReadDebugString(HANDLE hProcess, const OUTPUT_DEBUG_STRING_INFO& info)
{
    size_t cch = info.nDebugStringLength;
    if (cch == 0)
    {
        return std::wstring();
    }
    if (info.fUnicode)
    {
        std::wstring strText(cch, L'\0');
        SIZE_T cbRead = 0;
        ReadProcessMemory(hProcess, info.lpDebugStringData, &strText[0], cch * sizeof(WCHAR), &cbRead);
        // Only whole characters that were actually copied are kept; a failed read leaves the text
        // empty.
        strText.resize(cbRead / sizeof(WCHAR));
        return std::wstring(strText.c_str());
    }
    std::string strAnsi(cch, '\0');
    SIZE_T cbRead = 0;
    ReadProcessMemory(hProcess, info.lpDebugStringData, &strAnsi[0], cch, &cbRead);
    strAnsi.resize(cbRead);
    strAnsi = std::string(strAnsi.c_str());
    // Each ANSI byte yields at most one UTF-16 unit, so a buffer as long as the byte string is
    // enough.
    std::wstring strText(strAnsi.size(), L'\0');
    int cchWide = MultiByteToWideChar(CP_ACP, 0, strAnsi.data(), static_cast<int>(strAnsi.size()), &strText[0],
                                      static_cast<int>(strText.size()));
    // A failed conversion returns 0, which leaves an empty string rather than a negative size.
    strText.resize(cchWide > 0 ? static_cast<size_t>(cchWide) : 0);
    return strText;
}
}

// Joins the captured strings as they came, adding no separator between them.
std::wstring SetupRunResult::GetTrace() const
{
    std::wstring strText;
    for (const std::wstring& strLine : traceLines)
    {
        strText += strLine;
    }
    return strText;
}

// Matches one whole captured string exactly, including any line ending it carried.
bool SetupRunResult::HasTraceLine(const std::wstring& strLine) const
{
    for (const std::wstring& strSeen : traceLines)
    {
        if (strSeen == strLine)
        {
            return true;
        }
    }
    return false;
}

CRunningSetup::CRunningSetup(const SetupRunOptions& options) : m_options(options)
{
    // Manual reset, so the constructor's wait still returns if the event was set before it began.
    m_hStarted = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_hThread = CreateThread(nullptr, 0, DebugThread, this, 0, nullptr);
    // Waits at most 30 seconds; if the process could not be created, GetProcessId stays 0 and
    // fStarted stays false.
    WaitForSingleObject(m_hStarted, 30000);
}

CRunningSetup::~CRunningSetup()
{
    // Joins the debug thread before the members it writes are destroyed.
    Wait();
    CloseHandle(m_hStarted);
}

DWORD WINAPI CRunningSetup::DebugThread(LPVOID pvThis)
{
    static_cast<CRunningSetup*>(pvThis)->RunDebugLoop();
    return 0;
}

void CRunningSetup::RunDebugLoop()
{
    // Held only until CreateProcessW has run, because the child copies the environment when it is
    // created.
    std::unique_ptr<CScopedEnvironment> trace(
        new CScopedEnvironment(L"_MSI_WEB_BOOTSTRAP_DEBUG", m_options.fTrace ? L"1" : nullptr));
    // A bare name such as L"TessalSetup.exe" is resolved to that file in the test program's bin
    // folder.
    bool fFullPath = m_options.strExe.find(L'\\') != std::wstring::npos;
    std::wstring strExe = fFullPath ? m_options.strExe : GetBinPath(m_options.strExe.c_str());
    // Quoted so that a path with spaces stays one argument.
    std::wstring strCommand = L"\"" + strExe + L"\"";
    if (!m_options.strCommandLine.empty())
    {
        strCommand += L" " + m_options.strCommandLine;
    }
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    LPCWSTR szWorkingFolder = m_options.strWorkingFolder.empty() ? nullptr : m_options.strWorkingFolder.c_str();
    // Debug events go to the thread that created the debuggee, so creation and the loop must share
    // this thread; child processes of the setup are not debugged.
    BOOL fCreated = CreateProcessW(strExe.c_str(), &strCommand[0], nullptr, nullptr, FALSE, DEBUG_ONLY_THIS_PROCESS,
                                   nullptr, szWorkingFolder, &si, &pi);
    trace.reset();
    if (!fCreated)
    {
        // Releases the constructor even on failure; the result then shows the run never started.
        SetEvent(m_hStarted);
        return;
    }
    m_result.fStarted = true;
    m_dwProcessId = pi.dwProcessId;
    // Set up before the started event fires, so boxes are answered from the setup's first moment.
    CBoxAnswerer answerer(pi.dwProcessId);
    for (const auto& answer : m_options.answers)
    {
        answerer.SetAnswer(answer.first, answer.second);
    }
    SetEvent(m_hStarted);

    // Unsigned tick differences stay correct across a counter wrap.
    DWORD dwStart = GetTickCount();
    bool fDone = false;
    while (!fDone)
    {
        // The deadline holds even while events keep coming.
        if (!m_result.fTimedOut && GetTickCount() - dwStart > m_options.dwTimeoutMs)
        {
            // Set once, so the process is terminated only once; the loop runs on until the exit
            // event, which records 0xDEAD as the exit code.
            m_result.fTimedOut = true;
            TerminateProcess(pi.hProcess, 0xDEAD);
        }
        DEBUG_EVENT event = {};
        // The 100 ms wait keeps the deadline checked even while the debuggee is silent.
        if (!WaitForDebugEvent(&event, 100))
        {
            continue;
        }
        DWORD dwContinue = DBG_CONTINUE;
        switch (event.dwDebugEventCode)
        {
        case OUTPUT_DEBUG_STRING_EVENT:
            m_result.traceLines.push_back(ReadDebugString(pi.hProcess, event.u.DebugString));
            break;
        case EXCEPTION_DEBUG_EVENT:
        {
            DWORD dwCode = event.u.Exception.ExceptionRecord.ExceptionCode;
            // The loader's initial breakpoint arrives as one of these; continuing it as handled
            // lets the setup run on.
            if (dwCode != c_dwBreakpoint && dwCode != c_dwWow64Breakpoint)
            {
                // Other exceptions go back to the debuggee's own handlers; a second-chance report
                // means none of them took it.
                dwContinue = DBG_EXCEPTION_NOT_HANDLED;
                if (!event.u.Exception.dwFirstChance)
                {
                    // Nothing handled it: the setup crashed.
                    m_result.fCrashed = true;
                    TerminateProcess(pi.hProcess, dwCode);
                }
            }
            break;
        }
        case CREATE_PROCESS_DEBUG_EVENT:
            // The debugger receives these image file handles and must close them itself, or they
            // stay open.
            if (event.u.CreateProcessInfo.hFile)
            {
                CloseHandle(event.u.CreateProcessInfo.hFile);
            }
            break;
        case LOAD_DLL_DEBUG_EVENT:
            if (event.u.LoadDll.hFile)
            {
                CloseHandle(event.u.LoadDll.hFile);
            }
            break;
        case EXIT_PROCESS_DEBUG_EVENT:
            m_result.dwExitCode = event.u.ExitProcess.dwExitCode;
            fDone = true;
            break;
        default:
            break;
        }
        // Every event must be continued before the debuggee runs and the next event can arrive,
        // including the exit event.
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, dwContinue);
    }
    // Boxes of a process that is gone cannot come any more.
    m_result.boxes = answerer.GetBoxes();
    // These handles come from CreateProcessW and belong to this thread.
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
}

SetupRunResult CRunningSetup::Wait()
{
    // Joins only once; a later call returns another copy of the same result.
    if (m_hThread)
    {
        WaitForSingleObject(m_hThread, INFINITE);
        CloseHandle(m_hThread);
        m_hThread = nullptr;
    }
    return m_result;
}

SetupRunResult RunSetupProcess(const SetupRunOptions& options)
{
    CRunningSetup run(options);
    return run.Wait();
}

namespace
{
// Carries the search through EnumWindows' LPARAM; hWnd stays null when nothing matches.
struct WindowSearch
{
    DWORD dwProcessId;
    const std::function<bool(HWND)>* pfnMatch;
    HWND hWnd;
};

BOOL CALLBACK MatchWindow(HWND hWnd, LPARAM lParam)
{
    auto* pSearch = reinterpret_cast<WindowSearch*>(lParam);
    DWORD dwProcessId = 0;
    GetWindowThreadProcessId(hWnd, &dwProcessId);
    if (dwProcessId == pSearch->dwProcessId && IsWindowVisible(hWnd) && (*pSearch->pfnMatch)(hWnd))
    {
        pSearch->hWnd = hWnd;
        // FALSE stops the enumeration at the first accepted window.
        return FALSE;
    }
    return TRUE;
}

HWND FindWizardWithControl(DWORD dwProcessId, int nControlId)
{
    return FindProcessWindow(dwProcessId, [nControlId](HWND hWnd) {
        WCHAR szTitle[256] = {};
        GetWindowTextW(hWnd, szTitle, ARRAYSIZE(szTitle));
        // The title must match exactly; a control id of 0 accepts any window with that title.
        return wcscmp(szTitle, L"Brantlow Project Tessal Setup") == 0 && (nControlId == 0 || GetDlgItem(hWnd, nControlId));
    });
}
}

HWND FindProcessWindow(DWORD dwProcessId, const std::function<bool(HWND)>& fnMatch)
{
    WindowSearch search{dwProcessId, &fnMatch, nullptr};
    EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
    return search.hWnd;
}

HWND FindWizardWindow(DWORD dwProcessId)
{
    return FindWizardWithControl(dwProcessId, 0);
}

HWND WaitForWizardControl(DWORD dwProcessId, int nControlId, DWORD dwTimeoutMs)
{
    DWORD dwStart = GetTickCount();
    do
    {
        HWND hWnd = FindWizardWithControl(dwProcessId, nControlId);
        if (hWnd)
        {
            return hWnd;
        }
        // Polls every 50 ms, and tries once even when the timeout is 0.
        Sleep(50);
    } while (GetTickCount() - dwStart < dwTimeoutMs);
    return nullptr;
}

::testing::AssertionResult ShowedOneBox(const SetupRunResult& result, LPCWSTR szText, LPCWSTR szCaption)
{
    // A null caption accepts any caption; two or more boxes fail even if one of them matches.
    if (result.boxes.size() == 1 && result.boxes[0].strText == szText &&
        (!szCaption || result.boxes[0].strCaption == szCaption))
    {
        return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult failure = ::testing::AssertionFailure();
    failure << result.boxes.size() << " boxes:";
    for (const SeenBox& box : result.boxes)
    {
        // Each UTF-16 unit is narrowed to a single char for the failure message.
        failure << " [" << std::string(box.strCaption.begin(), box.strCaption.end()) << "] "
                << std::string(box.strText.begin(), box.strText.end()) << ";";
    }
    return failure;
}
