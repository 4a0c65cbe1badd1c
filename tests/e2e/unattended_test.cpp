/*
 * Drives unattended runs of the setup (/quiet, /passive, /plan) against the test server and stub
 * packages. It checks exit codes, logs, which windows appear, what the stubs were asked to run and
 * whether the product ends up installed. RunUnattended starts the setup, attaches a
 * CVisibleWindowWatch that samples the process's visible top-level windows every 20 ms, runs an
 * optional callback, then waits and collects both. Server faults, machine resets and stub-call
 * records are set through helpers before each run. CScopedProxy points the user's Internet
 * settings at the test proxy for one test, and FindPlanDecision reads one package's decision from
 * a plan.
 */
#include "e2e/installrun.h"
#include "buildconfig.h"
#include "ui/wizard.h"
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

namespace
{
// Every visible top-level window of a process, sampled for the whole run:
// the progress page by its bar, anything else by its title.
class CVisibleWindowWatch
{
public:
    // The thread starts in the initialiser list. m_thread is declared last, so the flag, mutex and
    // set it uses are already built when it runs.
    explicit CVisibleWindowWatch(DWORD dwProcessId)
        : m_dwProcessId(dwProcessId), m_thread([this] { Watch(); })
    {
    }
    // Safe after an explicit Stop: the thread is joined at most once, because joinable() is false
    // after the first join.
    ~CVisibleWindowWatch() { Stop(); }
    CVisibleWindowWatch(const CVisibleWindowWatch&) = delete;
    CVisibleWindowWatch& operator=(const CVisibleWindowWatch&) = delete;

    // The thread is joined first, then a copy of the seen names is taken under the mutex and
    // returned.
    std::set<std::wstring> Stop()
    {
        m_fStop.store(true);
        if (m_thread.joinable())
        {
            m_thread.join();
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_seen;
    }

private:
    void Watch()
    {
        while (!m_fStop.load())
        {
            FindProcessWindow(m_dwProcessId, [this](HWND hWnd) {
                // A window holding the progress bar counts as the progress page. Anything else is
                // named by its title and its IDC_TITLE text, such as "window: <title> /
                // <heading>".
                std::wstring strName = IsControlVisible(hWnd, IDC_PROGRESS) ? L"progress page" : L"";
                if (strName.empty())
                {
                    WCHAR szTitle[256] = {};
                    GetWindowTextW(hWnd, szTitle, ARRAYSIZE(szTitle));
                    strName = std::wstring(L"window: ") + szTitle + L" / " + GetControlText(hWnd, IDC_TITLE);
                }
                // m_seen is shared with Stop, so every insert takes the mutex.
                std::lock_guard<std::mutex> lock(m_mutex);
                m_seen.insert(strName);
                return false;
            });
            // A window shown and hidden within one 20 ms pause can go unseen.
            Sleep(20);
        }
    }

    DWORD m_dwProcessId;
    std::atomic<bool> m_fStop{false};
    std::mutex m_mutex;
    std::set<std::wstring> m_seen;
    std::thread m_thread;
};

struct UnattendedRun
{
    SetupRunResult result;
    std::set<std::wstring> windows;
};

// fnDuring runs on this thread while the setup and the watch run; szExe picks a build with other
// resources.
UnattendedRun RunUnattended(const std::wstring& strCommandLine, const std::function<void(CRunningSetup&)>& fnDuring = {},
                            LPCWSTR szExe = L"TessalSetup.exe")
{
    SetupRunOptions options;
    options.strExe = szExe;
    options.strCommandLine = strCommandLine;
    // The run must end before this limit, so a hidden prompt waiting for input shows up as
    // fTimedOut.
    options.dwTimeoutMs = c_dwRunTimeoutMs;
    CRunningSetup setup(options);
    CVisibleWindowWatch watch(setup.GetProcessId());
    if (fnDuring)
    {
        fnDuring(setup);
    }
    UnattendedRun run;
    // Wait comes before Stop, so the watch covers the run up to its exit.
    run.result = setup.Wait();
    run.windows = watch.Stop();
    EXPECT_FALSE(run.result.fTimedOut) << "the unattended run waited for something";
    EXPECT_FALSE(run.result.fCrashed);
    return run;
}

// Joins the window names with "; " for failure messages, narrowing each wide character by value.
std::string Describe(const std::set<std::wstring>& windows)
{
    std::string strText;
    for (const std::wstring& strWindow : windows)
    {
        strText += std::string(strWindow.begin(), strWindow.end()) + "; ";
    }
    return strText;
}
}

TEST_F(InstallRunTest, QuietRunInstallsEverythingWithoutAWindowAndLogsWhereAsked)
{
    const std::wstring strFolder = GetTempFolder() + L"tessal-quiet";
    const std::wstring strLog = strFolder + L"\\setup.log";
    CreateDirectoryW(strFolder.c_str(), nullptr);
    DeleteFileW(strLog.c_str());
    // The log path is quoted, as a path with spaces would need.
    UnattendedRun run = RunUnattended(L"/quiet /log \"" + strLog + L"\"");
    EXPECT_EQ(0u, run.result.dwExitCode);
    EXPECT_TRUE(run.windows.empty()) << Describe(run.windows);
    EXPECT_TRUE(run.result.boxes.empty());
    const std::string strCalls = ReadStubCalls();
    EXPECT_TRUE(HasCall(strCalls, "vcredist_x86", "/Q")) << strCalls;
    // The x64 runtime is run only on a native 64-bit system.
    EXPECT_EQ(IsNative64Bit(), HasCall(strCalls, "vcredist_x64", "/Q")) << strCalls;
    EXPECT_TRUE(HasCall(strCalls, "dotNetFx35setup", "/qb /norestart")) << strCalls;
    EXPECT_TRUE(HasCall(strCalls, "DXSETUP.exe", "/silent")) << strCalls;
    EXPECT_TRUE(IsProductInstalledForTest(c_szTessalCode));
    // The copy reads like the setup log, from its start line to its end.
    std::wstring strCopy = ReadFileUtf16(strLog);
    EXPECT_NE(std::wstring::npos, strCopy.find(L"=== Setup started on ")) << strCopy.c_str();
    EXPECT_NE(std::wstring::npos, strCopy.find(L"Unattended: the licence counts as accepted")) << strCopy.c_str();
    EXPECT_NE(std::wstring::npos, strCopy.find(L"Exit code 0: everything is installed")) << strCopy.c_str();
    EXPECT_NE(std::wstring::npos, strCopy.find(L"=== Setup ended ===")) << strCopy.c_str();
    DeleteFileW(strLog.c_str());
    RemoveDirectoryW(strFolder.c_str());
}

TEST_F(InstallRunTest, QuietRunEndsWithTheCodeOfWhatHappened)
{
    struct
    {
        const char* szCase;
        std::wstring strCommandLine;
        const char* szFaults;
        const wchar_t* szExitVariable;
        DWORD dwExitCode;
        const wchar_t* szLogLine;
    } const rgCases[] = {
        {"a package that cannot be downloaded", L"/quiet",
         "{\"/esd/en/tessal/installfiles/VC9/vcredist_x86.exe\": {\"mode\": \"404\"}}", nullptr, 1603,
         L"Microsoft Visual C++ 2008 Redistributable (x86) could not be downloaded from " TESSAL_SERVER_ORIGIN_W
         L"/esd/en/tessal/installfiles/VC9/vcredist_x86.exe"},
        {"a program that needs a restart", L"-Q -NoRestart", "{}", L"TESSAL_STUB_EXIT_VCREDIST_X86", 3010,
         L"Exit code 3010: installed; a restart is needed and was not made"},
        // The package restarts the machine itself: nothing more runs, and the
        // run stays registered to resume with its own switches.
        {"a program that restarts the machine", L"/quiet /norestart", "{}", L"TESSAL_STUB_EXIT_VCREDIST_X86", 1641,
         L"has started a restart of the machine; the setup resumes after it"},
        {"a bad command line", L"/quiet /bogus", "{}", nullptr, 87, L"Exit code 87: bad command line or log path"},
        {"a log that cannot be opened", L"/quiet /log C:\\no\\such\\folder\\x.log", "{}", nullptr, 87,
         L"the log file C:\\no\\such\\folder\\x.log cannot be opened"},
    };
    for (const auto& c : rgCases)
    {
        // Each case starts from a reset machine, so nothing installed by one case is detected by
        // the next.
        ResetMachine();
        SetServerFaults(c.szFaults);
        // The environment variable exists only for the stub-exit cases, and only until the end of
        // the iteration. For example, the 3010 case sets TESSAL_STUB_EXIT_VCREDIST_X86 to "3010".
        std::unique_ptr<CScopedEnvironment> exitCode(c.szExitVariable ? new CScopedEnvironment(c.szExitVariable, std::to_wstring(c.dwExitCode).c_str())
                                                                       : nullptr);
        UnattendedRun run = RunUnattended(c.strCommandLine);
        EXPECT_EQ(c.dwExitCode, run.result.dwExitCode) << c.szCase;
        EXPECT_TRUE(run.windows.empty()) << c.szCase << ": " << Describe(run.windows);
        EXPECT_TRUE(run.result.boxes.empty()) << c.szCase;
        std::wstring strLog = ReadFinalLog();
        EXPECT_NE(std::wstring::npos, strLog.find(c.szLogLine)) << c.szCase << "\n" << strLog.c_str();
        // Nothing after a failed download runs, and no restart is asked for.
        bool fWalkStopped = c.dwExitCode == 1603 || c.dwExitCode == 1641;
        EXPECT_FALSE(fWalkStopped && HasCall(ReadStubCalls(), "dotNetFx35setup", "")) << c.szCase;
        const std::wstring strTrace = run.result.GetTrace();
        bool fRegistered = strTrace.find(L"[Info] Registered for a restart with \"/rsar /quiet /norestart\"") != std::wstring::npos;
        bool fWithdrawn = strTrace.find(L"[Info] The restart registration is withdrawn") != std::wstring::npos;
        // For 1641 the restart registration with the original switches must be made and kept;
        // other cases are not checked here.
        EXPECT_TRUE(c.dwExitCode != 1641 || (fRegistered && !fWithdrawn)) << c.szCase << strTrace.c_str();
        // A quiet run never asks for a restart itself, whatever the packages return.
        EXPECT_EQ(std::wstring::npos, run.result.GetTrace().find(L"Requesting a restart")) << c.szCase;
    }
}

TEST_F(InstallRunTest, AServerBusyForEverIsReplacedByTheMirror)
{
    ResetMachine();
    // The version file too: the small files beside the packages share the list.
    SetServerFaults("{\"/esd/en/tessal/installfiles/VC9/vcredist_x86.exe\": {\"mode\": \"busy\", \"retry_after\": 1},"
                    " \"/esd/en/tessal/update.txt\": {\"mode\": \"busy\"}}");
    // The mirrored build lists a mirror for each file; the busy server never lets the first
    // address succeed.
    UnattendedRun run = RunUnattended(L"/quiet", {}, L"TessalSetup-mirrored.exe");
    EXPECT_EQ(0u, run.result.dwExitCode);
    const std::wstring strLog = ReadFinalLog();
    const std::wstring strMirrored = TESSAL_SERVER_ORIGIN_W L"/mirror/esd/en/tessal/installfiles/VC9/vcredist_x86.exe";
    // retry_after 1 gives the 1000 ms pause before the fourth and last attempt, after which the
    // mirror is tried.
    for (const std::wstring& strLine : {std::wstring(L"attempt 4 of 4 follows in 1000 ms (the server asked to wait)"),
                                        L"the mirror " + strMirrored + L" is tried next",
                                        strMirrored + L" came from the server",
                                        std::wstring(L"the mirror " TESSAL_SERVER_ORIGIN_W L"/mirror/esd/en/tessal/update.txt "
                                                     L"is tried next"),
                                        // The version file's own attempts, in the packages' words.
                                        std::wstring(L"update.txt: attempt 4 of 4 follows in "),
                                        std::wstring(L"update.txt: " TESSAL_SERVER_ORIGIN_W
                                                     L"/mirror/esd/en/tessal/update.txt came from the server, ")})
    {
        EXPECT_NE(std::wstring::npos, strLog.find(strLine)) << std::string(strLine.begin(), strLine.end()) << "\n"
                                                            << strLog.c_str();
    }
    EXPECT_TRUE(IsProductInstalledForTest(c_szTessalCode));
}

TEST_F(InstallRunTest, AFileThatFailsItsDigestComesFromTheMirror)
{
    ResetMachine();
    // The server hands out another file under the package's address.
    SetServerFaults("{\"/esd/en/tessal/installfiles/VC9/vcredist_x86.exe\": {\"mode\": \"file\", "
                    "\"path\": \"esd/en/tessal/update.txt\"}}");
    UnattendedRun run = RunUnattended(L"/quiet", {}, L"TessalSetup-hashed-mirrored.exe");
    EXPECT_EQ(0u, run.result.dwExitCode);
    const std::wstring strLog = ReadFinalLog();
    const std::wstring strLine = L"failed its digest; the mirror " TESSAL_SERVER_ORIGIN_W
                                 L"/mirror/esd/en/tessal/installfiles/VC9/vcredist_x86.exe is tried next";
    EXPECT_NE(std::wstring::npos, strLog.find(strLine)) << strLog.c_str();
    EXPECT_TRUE(IsProductInstalledForTest(c_szTessalCode));
}

namespace
{
// The Internet settings of the prefix's user name the test server's proxy
// while the object lives, as an administrator's policy would.
class CScopedProxy
{
public:
    // The constructor enables the proxy and the destructor disables it, so the setting lasts only
    // while the object lives.
    CScopedProxy() { Set(1, TESSAL_WIDEN(TESSAL_TEST_PROXY)); }
    ~CScopedProxy() { Set(0, L""); }
    CScopedProxy(const CScopedProxy&) = delete;
    CScopedProxy& operator=(const CScopedProxy&) = delete;

private:
    // If the key cannot be opened, a non-fatal failure is recorded and nothing is written.
    static void Set(DWORD dwEnable, LPCWSTR szServer)
    {
        HKEY hKey = nullptr;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings", 0,
                            nullptr, 0, KEY_SET_VALUE, nullptr, &hKey, nullptr) != ERROR_SUCCESS)
        {
            ADD_FAILURE() << "the Internet settings cannot be written";
            return;
        }
        RegSetValueExW(hKey, L"ProxyEnable", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dwEnable), sizeof(dwEnable));
        // The byte count includes the terminating null, as REG_SZ needs.
        RegSetValueExW(hKey, L"ProxyServer", 0, REG_SZ, reinterpret_cast<const BYTE*>(szServer),
                       static_cast<DWORD>((wcslen(szServer) + 1) * sizeof(WCHAR)));
        RegCloseKey(hKey);
    }
};
}

TEST_F(InstallRunTest, ARunThroughAProxyInstallsAndAProxyThatRefusesIsNamed)
{
    CScopedProxy proxy;
    struct
    {
        const char* szCase;
        const char* szFaults;
        DWORD dwExitCode;
        const wchar_t* szLogLine;
    } const rgCases[] = {
        {"a proxy that lets the run through", "{}", 0, L"Exit code 0"},
        {"a proxy that asks for credentials", "{\"proxy_auth\": \"tessal:secret\"}", 1603,
         L"/esd/en/tessal/installfiles/VC9/vcredist_x86.exe (0x800C0008, HTTP 407) through the proxy " TESSAL_WIDEN(
             TESSAL_TEST_PROXY)},
    };
    for (const auto& c : rgCases)
    {
        ResetMachine();
        SetServerFaults(c.szFaults);
        // The proxy log's size before the run; growth after it proves the run's requests went
        // through the proxy.
        const size_t cbProxied = ReadFileBytes(GetServerRoot() + L"proxy.log").size();
        UnattendedRun run = RunUnattended(L"/quiet");
        EXPECT_EQ(c.dwExitCode, run.result.dwExitCode) << c.szCase;
        EXPECT_NE(std::wstring::npos, ReadFinalLog().find(c.szLogLine)) << c.szCase << "\n" << ReadFinalLog().c_str();
        EXPECT_GT(ReadFileBytes(GetServerRoot() + L"proxy.log").size(), cbProxied) << c.szCase;
        // The product is installed only when the run succeeded.
        EXPECT_EQ(c.dwExitCode == 0, IsProductInstalledForTest(c_szTessalCode)) << c.szCase;
    }
}

TEST_F(InstallRunTest, PassiveRunShowsOnlyItsProgressAndCancelStopsAtOnce)
{
    UnattendedRun typical = RunUnattended(L"/passive");
    EXPECT_EQ(0u, typical.result.dwExitCode);
    // Exactly one window, the progress page, may appear in a passive run.
    EXPECT_EQ((std::set<std::wstring>{L"progress page"}), typical.windows) << Describe(typical.windows);
    EXPECT_TRUE(typical.result.boxes.empty());
    EXPECT_TRUE(IsProductInstalledForTest(c_szTessalCode));

    ResetMachine();
    // The throttled .NET download keeps the run busy, so the cancel lands while it is still going.
    SetServerFaults("{\"/esd/en/tessal/installfiles/dotNet/dotNetFx35setup.exe\": {\"mode\": \"throttle\", \"rate\": 2000}}");
    UnattendedRun cancelled = RunUnattended(L"/passive", [](CRunningSetup& setup) {
        HWND hProgress = WaitForPage(setup.GetProcessId(), DriverPageProgress, 30000);
        ASSERT_NE(nullptr, hProgress);
        // This polls for up to 2400 × 25 ms = 60 s until the first package has run.
        for (int i = 0; i < 2400 && !HasCall(ReadStubCalls(), "vcredist_x86", ""); ++i)
        {
            Sleep(25);
        }
        Sleep(500);
        // On the progress page the right-hand button cancels; the run must end with 1602 and
        // without the .NET step.
        ClickButton(hProgress, IDC_BUTTON_RIGHT);
    });
    EXPECT_EQ(1602u, cancelled.result.dwExitCode);
    EXPECT_TRUE(cancelled.result.boxes.empty());
    EXPECT_FALSE(HasCall(ReadStubCalls(), "dotNetFx35setup", ""));
    EXPECT_FALSE(IsProductInstalledForTest(c_szTessalCode));
}

TEST_F(InstallRunTest, ASecondQuietRunEndsAtOnceWithAlreadyRunning)
{
    // This holds the first run inside its dotNetFx35setup step long enough for the second to
    // start.
    CScopedEnvironment sleep(L"TESSAL_STUB_SLEEP_DOTNETFX35SETUP", L"3000");
    // Both name the same log, which the first holds: the second is still
    // "already running", not a bad command line.
    const std::wstring strLog = GetTempFolder() + L"tessal-shared.log";
    DeleteFileW(strLog.c_str());
    SetupRunOptions options;
    options.strCommandLine = L"/quiet /log \"" + strLog + L"\"";
    options.dwTimeoutMs = c_dwRunTimeoutMs;
    CRunningSetup first(options);
    // This waits up to 60 s for the first run to reach the .NET stub, so it surely holds its mutex
    // and its log.
    for (int i = 0; i < 2400 && !HasCall(ReadStubCalls(), "dotNetFx35setup", ""); ++i)
    {
        Sleep(25);
    }
    ASSERT_TRUE(HasCall(ReadStubCalls(), "dotNetFx35setup", "")) << "the first run never got going";
    // Same command line, same log file: the second must still report "already running", not a bad
    // log path.
    UnattendedRun second = RunUnattended(options.strCommandLine);
    EXPECT_EQ(1618u, second.result.dwExitCode);
    EXPECT_TRUE(second.windows.empty()) << Describe(second.windows);
    SetupRunResult result = first.Wait();
    EXPECT_EQ(0u, result.dwExitCode);
    EXPECT_TRUE(IsProductInstalledForTest(c_szTessalCode));
    // The shared log is the first run's alone, from start to end.
    const std::wstring strShared = ReadFileUtf16(strLog);
    // One start line means the second run wrote nothing into the shared log.
    EXPECT_EQ(1, CountOccurrences(strShared, L"=== Setup started on ")) << strShared.c_str();
    EXPECT_NE(std::wstring::npos, strShared.find(L"Exit code 0: everything is installed")) << strShared.c_str();
    DeleteFileW(strLog.c_str());
    // Started together, the one that opens the log before the other has
    // taken its mutex: still "already running", whichever it is.
    ResetMachine();
    CRunningSetup together(options);
    UnattendedRun twin = RunUnattended(options.strCommandLine);
    const DWORD dwTogether = together.Wait().dwExitCode;
    // Whichever of the two wins the race, the winner ends with 0 and the other with 1618.
    EXPECT_EQ(1618u, std::max(dwTogether, twin.result.dwExitCode));
    EXPECT_EQ(0u, std::min(dwTogether, twin.result.dwExitCode));
    DeleteFileW(strLog.c_str());
}

TEST_F(InstallRunTest, TheLogTellsEveryStepAndAFailedMsiLeavesItsOwnLog)
{
    // The fixture zip makes the product's MSI fail, so the run ends with 1603.
    SetServerFaults("{\"/esd/en/tessal/installfiles/TESSAL/TESSAL.zip\": "
                    "{\"mode\": \"file\", \"path\": \"fixtures/TESSAL-fails.zip\"}}");
    const std::wstring strFolder = GetTempFolder() + L"tessal-steps";
    // Removing the folder means no installer log left by an earlier run can satisfy the check
    // below.
    RemoveTree(strFolder);
    CreateDirectoryW(strFolder.c_str(), nullptr);
    const std::wstring strLog = strFolder + L"\\setup.log";
    UnattendedRun run = RunUnattended(L"/quiet /log \"" + strLog + L"\"");
    EXPECT_EQ(1603u, run.result.dwExitCode);
    const std::wstring strSteps = ReadFileUtf16(strLog);
    // The installer's log is expected beside the setup log, named after the package key.
    const std::wstring strMsiLog = strFolder + L"\\setup_TESSAL.log";
    // A reader learns, for every package, why it was kept, where it came
    // from, what ran and how it ended; and where the installer's log is.
    for (const std::wstring& strLine : std::initializer_list<std::wstring>{
             L"  Info: Command line: [/quiet /log \"" + strLog + L"\"]\n",
             L"  Info: Mode: quiet\n",
             L"  Info: This log: " + strLog + L"\n",
             std::wstring(L"  Info: Microsoft Visual C++ 2008 Redistributable (x86) (VC9): kept: to be installed\n"),
             std::wstring(L"  Info: Brantlow Project Tessal (TESSAL): kept: to be installed\n"),
             std::wstring(L"  Info: Microsoft Visual C++ 2008 Redistributable (x86): " TESSAL_SERVER_ORIGIN_W
                          L"/esd/en/tessal/installfiles/VC9/vcredist_x86.exe came from the server, "),
             std::wstring(L"\\vcredist_x86.exe\" /Q\n"),
             std::wstring(L"  Info: Microsoft Visual C++ 2008 Redistributable (x86): the program exited with 0 (installed)"),
             L"\\BPTS.msi with the properties \"REBOOT=ReallySuppress\"; the installer's log: " + strMsiLog + L"\n",
             std::wstring(L"  Info: Brantlow Project Tessal: the Windows Installer returned 1603 (failed) after "),
             std::wstring(L"  Info: The run ended without a finish page (/quiet)\n"),
         })
    {
        EXPECT_NE(std::wstring::npos, strSteps.find(strLine)) << std::string(strLine.begin(), strLine.end()) << "\n"
                                                              << strSteps.c_str();
    }
    // 30 KiB at two bytes per wchar_t is 15360 characters.
    EXPECT_LT(strSteps.size() * sizeof(wchar_t), 30u * 1024u) << "the log of a run should stay small";
    // The installer's own log says why the package failed.
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(strMsiLog.c_str())) << "no installer log beside the setup log";
    RemoveTree(strFolder);
}

namespace
{
// The decision that a plan gives the package of one key: each package is
// one line of the JSON.
std::string FindPlanDecision(const std::string& strPlan, const std::string& strKey)
{
    // The package's entry begins at its key. The decision must come after it and before that
    // line's newline.
    const size_t iKey = strPlan.find("{\"key\": \"" + strKey + "\"");
    const size_t iDecision = strPlan.find("\"decision\": \"", iKey);
    // If the first "decision" after the key sits past the line's end, it belongs to a later
    // package, so "(none)" is returned.
    if (iKey == std::string::npos || iDecision == std::string::npos || strPlan.find('\n', iKey) < iDecision)
    {
        return "(none)";
    }
    // 13 is the length of "\"decision\": \"", so iStart is the first character of the value.
    const size_t iStart = iDecision + 13;
    return strPlan.substr(iStart, strPlan.find('"', iStart) - iStart);
}
}

// A plan says what a run would do and does none of it: nothing installed,
// no package fetched, no window; after an install, what is there is found.
TEST_F(InstallRunTest, APlanListsEachDecisionAndChangesNothing)
{
    const std::wstring strPlan = GetTempFolder() + L"tessal-plan.json";
    struct
    {
        const char* szCase;
        bool fInstalledFirst;
        const char* szMsxml;
    } const rgCases[] = {
        {"a clean machine", false, "install"},
        {"after an install", true, "detected"},
    };
    for (const auto& c : rgCases)
    {
        SCOPED_TRACE(c.szCase);
        ResetMachine();
        if (c.fInstalledFirst)
        {
            // The install must succeed first, or the "detected" case would prove nothing.
            ASSERT_EQ(0u, RunUnattended(L"/quiet").result.dwExitCode);
            // Only calls made by the plan run may remain for the empty check below.
            ClearStubCalls();
        }
        DeleteFileW(strPlan.c_str());
        // Cleared, so the request check below sees only the plan run's requests.
        ClearServerRequests();
        UnattendedRun run = RunUnattended(L"/plan \"" + strPlan + L"\"");
        EXPECT_EQ(0u, run.result.dwExitCode);
        EXPECT_TRUE(run.windows.empty()) << Describe(run.windows);
        const std::string strJson = ReadFileBytes(strPlan);
        // The setup always installs its own product again.
        EXPECT_EQ("install", FindPlanDecision(strJson, "TESSAL")) << strJson;
        EXPECT_EQ("nothingToRemove", FindPlanDecision(strJson, "TESSALUNINST")) << strJson;
        // The MSXML package for this platform is planned or detected. The other platform's package
        // is "otherPlatform" on 64-bit and "install" on 32-bit.
        EXPECT_EQ(c.szMsxml, FindPlanDecision(strJson, IsNative64Bit() ? "MSXML6X64" : "MSXML6")) << strJson;
        EXPECT_EQ(IsNative64Bit() ? "otherPlatform" : "install",
                  FindPlanDecision(strJson, IsNative64Bit() ? "MSXML6" : "MSXML6X64")) << strJson;
        // Stub programs register nothing: they are always to be installed.
        EXPECT_EQ("install", FindPlanDecision(strJson, "VC9")) << strJson;
        EXPECT_NE(std::string::npos, strJson.find("\"wouldInstall\": true")) << strJson;
        EXPECT_EQ("", ReadStubCalls());
        EXPECT_EQ(c.fInstalledFirst, IsProductInstalledForTest(c_szTessalCode));
        // Only the version file, which detection reads as a run would.
        for (const std::string& strRequest : ReadServerRequests())
        {
            // Every request must be for the version file; a run with no requests also passes.
            EXPECT_EQ("/esd/en/tessal/update.txt", strRequest);
        }
    }
    DeleteFileW(strPlan.c_str());
    // A plan names no more than one file.
    EXPECT_EQ(87u, RunUnattended(L"/plan a.json b.json").result.dwExitCode);
}
