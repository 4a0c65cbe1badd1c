/*
 * Drives the two worker threads over a scripted package list and checks the states they leave, how
 * often each step ran, and the result carried by the WM_SETUP_DONE message. g_workerSteps is
 * pointed at scripted steps that take their codes and delays from g_script by package key and
 * count their calls in atomics. CWalkRun creates a message-only window whose procedure records the
 * done message, then creates and resumes the threads, and joins them before the nodes they point
 * at are freed. RunWalk pumps messages until the done message arrives, setting the cancel flag if
 * asked.
 */
#include "engine/steps.h"
#include "engine/workers.h"
#include "support/messagepump.h"
#include "engine/runlink.h"
#include <gtest/gtest.h>
#include <atomic>
#include <map>
#include <string>
#include <vector>

namespace
{
// What a scripted step returns for a package, and how long it takes.
struct StepScript
{
    // 0 is success, and a successful download hands back no local file.
    DWORD dwDownload = 0;
    DWORD dwInstall = 0;
    // A nonzero code from copying the file into the working folder makes the package a failed
    // download.
    DWORD dwStage = 0;
    // The download sleeps this in 10 ms steps that watch for a cancel, and the install sleeps it
    // again whole.
    DWORD dwDelayMs = 0;
    // Spent in the install alone, deaf to a cancel.
    DWORD dwInstallDelayMs = 0;
};

// Keyed by szKey: P1, P2 and so on. operator[] gives any package a test does not name a default
// script that succeeds at once.
std::map<std::wstring, StepScript> g_script;
// Atomic because the worker threads bump these while the test thread reads them; each CWalkRun
// resets them.
std::atomic<int> g_nDownloads{0};
std::atomic<int> g_nInstalls{0};

// Waits in 10 ms steps so that a cancel is seen within one step, then returns
// ERROR_INSTALL_USEREXIT after a one-second pause.
DWORD ScriptedDownload(CPackageInfo* pPackage, HINSTANCE, LPWSTR* pszLocalFile, CRunLink* pLink)
{
    ++g_nDownloads;
    pPackage->nStatus.store(StatusDownloading);
    const StepScript& script = g_script[pPackage->szKey];
    for (DWORD dwWaited = 0; dwWaited < script.dwDelayMs; dwWaited += 10)
    {
        if (pLink->IsCancelled())
        {
            // The real step shows its cancellation box here first.
            Sleep(1000);
            return ERROR_INSTALL_USEREXIT;
        }
        Sleep(10);
    }
    if (script.dwDownload == 0)
    {
        *pszLocalFile = nullptr;
    }
    return script.dwDownload;
}

DWORD ScriptedInstall(CPackageInfo* pPackage, CRunLink*, HINSTANCE)
{
    ++g_nInstalls;
    // Not cancellable: both delays are slept whole, which lets the stop test's installer outlast
    // its bound.
    Sleep(g_script[pPackage->szKey].dwDelayMs + g_script[pPackage->szKey].dwInstallDelayMs);
    return g_script[pPackage->szKey].dwInstall;
}

std::atomic<int> g_nStages{0};

DWORD ScriptedStage(CPackageInfo* pPackage, HINSTANCE, CRunLink*, CWorkFolder*)
{
    ++g_nStages;
    return g_script[pPackage->szKey].dwStage;
}

// Removals share the install counter and code, so nInstalls counts both actions.
DWORD ScriptedRemove(CPackageInfo* pPackage, CRunLink*)
{
    ++g_nInstalls;
    return g_script[pPackage->szKey].dwInstall;
}

std::atomic<int> g_nDoneMessages{0};
std::atomic<WPARAM> g_wDoneResult{0};

// Runs on the test thread when PumpMessages dispatches; it counts each done message and keeps the
// last wParam.
LRESULT CALLBACK RecordingProc(HWND hWnd, UINT uMessage, WPARAM wParam, LPARAM lParam)
{
    if (uMessage == WM_SETUP_DONE)
    {
        ++g_nDoneMessages;
        g_wDoneResult.store(wParam);
    }
    return DefWindowProcW(hWnd, uMessage, wParam, lParam);
}

// A snapshot taken after both threads end: each node's status and error in list order, plus the
// counts and the result.
struct Walk
{
    std::vector<int> states;
    int nDone;
    WPARAM wResult;
    int nDownloads;
    int nInstalls;
    int nStages;
    std::vector<DWORD> errors;
};

// Both threads over packages with the given actions and starting states,
// started and wound up as the wizard does.
class CWalkRun
{
public:
    explicit CWalkRun(const std::vector<std::pair<int, int>>& packages) : m_nodes(packages.size())
    {
        // Registered once per process, since registering the class again would fail; the static
        // keeps the first atom for every later run.
        static ATOM s_atom = [] {
            WNDCLASSW wc = {};
            wc.lpfnWndProc = RecordingProc;
            wc.hInstance = GetModuleHandleW(nullptr);
            wc.lpszClassName = L"TessalWorkerTest";
            return RegisterClassW(&wc);
        }();
        EXPECT_NE(0, s_atom);
        // Installed before the threads exist; ResetWorkerSteps in the destructor restores the real
        // steps.
        g_workerSteps = {ScriptedDownload, ScriptedInstall, ScriptedRemove, ScriptedStage};
        // The globals outlive each test, so the counters are reset per run. g_wDoneResult changes
        // only with the next done message.
        g_nDoneMessages = 0;
        g_nStages = 0;
        g_nDownloads = 0;
        g_nInstalls = 0;
        for (size_t i = 0; i < packages.size(); ++i)
        {
            m_keys.push_back(L"P" + std::to_wstring(i + 1));
        }
        for (size_t i = 0; i < packages.size(); ++i)
        {
            // Keys are pointed at only after all are pushed, since a growing m_keys may move its
            // strings.
            m_nodes[i].szKey = &m_keys[i][0];
            m_nodes[i].nAction = packages[i].first;
            m_nodes[i].nStatus.store(packages[i].second);
            m_nodes[i].pNext = i + 1 < m_nodes.size() ? &m_nodes[i + 1] : nullptr;
        }
        // HWND_MESSAGE makes a window that only receives messages and is never shown.
        m_hWnd = CreateWindowW(L"TessalWorkerTest", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
        link.m_hWnd.store(m_hWnd);
        // A null head stands for an empty list. The threads are created first and resumed only
        // once both exist.
        EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS),
                  CreateWorkerThreads(GetModuleHandleW(nullptr), m_nodes.empty() ? nullptr : &m_nodes[0], &link,
                                      &m_rghThreads[0], &m_rghThreads[1]));
        ResumeWorkerThreads(link, m_rghThreads[0], m_rghThreads[1]);
    }
    // Joins before closing the handles and freeing m_nodes and m_keys, which the threads point
    // into.
    ~CWalkRun()
    {
        Join();
        CloseHandle(m_rghThreads[0]);
        CloseHandle(m_rghThreads[1]);
        DestroyWindow(m_hWnd);
        ResetWorkerSteps();
    }
    CWalkRun(const CWalkRun&) = delete;
    CWalkRun& operator=(const CWalkRun&) = delete;

    // Both threads end their walks; nothing comes after the end, and
    // nothing may outlive the nodes the threads point at.
    void Join()
    {
        // Waits up to 30 s for both threads, then pumps any message they posted last.
        EXPECT_EQ(WAIT_OBJECT_0, WaitForMultipleObjects(2, m_rghThreads, TRUE, 30000));
        PumpMessages();
    }

    Walk Collect()
    {
        Join();
        Walk walk{{}, g_nDoneMessages.load(), g_wDoneResult.load(), g_nDownloads.load(), g_nInstalls.load(),
                  g_nStages.load(), {}};
        for (CPackageInfo& node : m_nodes)
        {
            walk.states.push_back(node.nStatus.load());
            walk.errors.push_back(node.dwError.load());
        }
        return walk;
    }

    // Tells both threads to stop, as the end of the run does.
    bool Stop(DWORD dwBoundMs) { return StopWorkerThreads(link, m_rghThreads[0], m_rghThreads[1], dwBoundMs); }

    CRunLink link;

private:
    std::vector<std::wstring> m_keys;
    std::vector<CPackageInfo> m_nodes;
    HWND m_hWnd = nullptr;
    HANDLE m_rghThreads[2] = {};
};

// Runs both threads until the install thread reports that it is done.
Walk RunWalk(const std::vector<std::pair<int, int>>& packages, DWORD dwCancelAfterMs = 0)
{
    CWalkRun run(packages);
    DWORD dwStart = GetTickCount();
    // The done message goes to the window made on this thread, so this thread must pump. Once
    // dwCancelAfterMs has passed, the cancel is set on every turn.
    while (g_nDoneMessages.load() == 0 && GetTickCount() - dwStart < 30000)
    {
        if (dwCancelAfterMs && GetTickCount() - dwStart > dwCancelAfterMs)
        {
            run.link.m_fCancelled.store(true);
        }
        PumpMessages();
        Sleep(5);
    }
    // Exactly one done message is expected.
    EXPECT_EQ(1, g_nDoneMessages.load()) << "the install thread never reported that it was done";
    return run.Collect();
}

const std::pair<int, int> c_pending = {ActionInstall, StatusPending};
using States = std::vector<int>;
}

// With no nodes the threads still send one done message, with result 0.
TEST(WorkerThreadTest, EmptyListEndsAtOnce)
{
    g_script.clear();
    Walk walk = RunWalk({});
    EXPECT_EQ(1, walk.nDone);
    EXPECT_EQ(0u, walk.wResult);
}

TEST(WorkerThreadTest, PreviouslyInstalledPackagesAreLeftAlone)
{
    g_script.clear();
    Walk walk = RunWalk({{ActionInstall, StatusPreviouslyInstalled}, {ActionInstall, StatusPreviouslyInstalled}});
    EXPECT_EQ((States{StatusPreviouslyInstalled, StatusPreviouslyInstalled}), walk.states);
    EXPECT_EQ(0, walk.nDownloads);
    EXPECT_EQ(0, walk.nInstalls);
    EXPECT_EQ(0u, walk.wResult);
}

// The removal already downloaded is not downloaded again and has nothing to stage, so three
// actions take two downloads. The previously installed node takes no step.
TEST(WorkerThreadTest, EveryPackageIsDownloadedAndInstalledInOrder)
{
    g_script.clear();
    Walk walk = RunWalk({{ActionRemove, StatusDownloaded}, c_pending, c_pending, {ActionInstall, StatusPreviouslyInstalled}});
    EXPECT_EQ((States{StatusInstalled, StatusInstalled, StatusInstalled, StatusPreviouslyInstalled}), walk.states);
    EXPECT_EQ(2, walk.nDownloads);
    EXPECT_EQ(3, walk.nInstalls);
    // Only downloaded files are copied to a working folder; a removal has none.
    EXPECT_EQ(2, walk.nStages);
    EXPECT_EQ(0u, walk.wResult);
}

// P2's stage returns ERROR_DISK_FULL. P1 installs, P2 becomes a failed download, P3 never
// installs, and the stage code becomes the run's result.
TEST(WorkerThreadTest, AFileThatCannotBeStagedIsAFailedDownloadAndNothingRunsAfterIt)
{
    g_script.clear();
    g_script[L"P2"].dwStage = ERROR_DISK_FULL;
    Walk walk = RunWalk({c_pending, c_pending, c_pending});
    EXPECT_EQ(StatusInstalled, walk.states[0]);
    EXPECT_EQ(StatusDownloadFailed, walk.states[1]);
    EXPECT_NE(StatusInstalled, walk.states[2]);
    EXPECT_EQ(1, walk.nInstalls);
    EXPECT_EQ(static_cast<WPARAM>(ERROR_DISK_FULL), walk.wResult);
}

// Only three downloads start, so the walk stops at P3's failure and P4 and P5 stay pending. Unlike
// the stage failure, the download's code 2 is not the run's result.
TEST(WorkerThreadTest, ThirdOfFiveDownloadsFails)
{
    g_script.clear();
    g_script[L"P3"].dwDownload = 2;
    // Slow enough that the first two are installed before it fails.
    g_script[L"P3"].dwDelayMs = 1500;
    Walk walk = RunWalk({c_pending, c_pending, c_pending, c_pending, c_pending});
    EXPECT_EQ(StatusInstalled, walk.states[0]);
    EXPECT_EQ(StatusInstalled, walk.states[1]);
    EXPECT_TRUE(walk.states[2] == StatusDownloadFailed || walk.states[2] == StatusInstallFailed) << walk.states[2];
    EXPECT_EQ(StatusPending, walk.states[3]);
    EXPECT_EQ(StatusPending, walk.states[4]);
    EXPECT_EQ(3, walk.nDownloads);
    EXPECT_EQ(0u, walk.wResult);
}

// P1's install fails after 300 ms while P2's 3 s download runs. Two downloads start and P3's never
// does.
TEST(WorkerThreadTest, FailedInstallStopsTheDownloadOfTheNextPackage)
{
    g_script.clear();
    g_script[L"P1"].dwInstall = 1603;
    g_script[L"P1"].dwDelayMs = 300;
    g_script[L"P2"].dwDelayMs = 3000;
    Walk walk = RunWalk({c_pending, c_pending, c_pending});
    // The transfer that the failure stopped is no failure of its own: it is
    // left pending, without a code.
    EXPECT_EQ((States{StatusInstallFailed, StatusPending, StatusPending}), walk.states);
    EXPECT_EQ(1603u, walk.wResult);
    // The finish page names the installer's own code, whatever its kind.
    EXPECT_EQ(1603u, walk.errors[0]);
    EXPECT_EQ(0u, walk.errors[1]);
    EXPECT_EQ(2, walk.nDownloads);
}

// The cancel comes at 300 ms, well inside P1's 20 s download.
TEST(WorkerThreadTest, CancelWhileTheInstallThreadWaits)
{
    g_script.clear();
    g_script[L"P1"].dwDelayMs = 20000;
    Walk walk = RunWalk({c_pending, c_pending}, 300);
    // The install thread gave the awaited package up; the aborted transfer
    // then marked it as a failed download.
    EXPECT_EQ((States{StatusDownloadFailed, StatusPending}), walk.states);
    EXPECT_EQ(0u, walk.wResult);
    EXPECT_EQ(0, walk.nInstalls);
}

// Stop reports whether both threads ended within the bound, and it returns within about that bound
// either way. In the first row the download sees the stop and ends. In the second, the 2500 ms
// install ignores the stop and outlasts the 300 ms bound.
TEST(WorkerThreadTest, StoppingTheWorkersWaitsForThemWithinTheBound)
{
    struct
    {
        const char* szCase;
        DWORD dwDownloadDelayMs;
        DWORD dwInstallDelayMs;
        DWORD dwBoundMs;
        bool fStopped;
    } const rgCases[] = {
        {"a transfer ends at the stop", 20000, 0, 10000, true},
        {"an installer that keeps running outlasts the bound", 0, 2500, 300, false},
    };
    for (const auto& test : rgCases)
    {
        g_script.clear();
        g_script[L"P1"].dwDelayMs = test.dwDownloadDelayMs;
        g_script[L"P1"].dwInstallDelayMs = test.dwInstallDelayMs;
        CWalkRun run({c_pending, c_pending});
        // Waits up to 4 s for the step under test to start, so Stop lands while it runs.
        for (int i = 0; i < 400 && (test.dwInstallDelayMs ? g_nInstalls.load() : g_nDownloads.load()) == 0; ++i)
        {
            Sleep(10);
        }
        ULONGLONG ullStart = GetTickCount64();
        EXPECT_EQ(test.fStopped, run.Stop(test.dwBoundMs)) << test.szCase;
        // The extra second is slack past the bound; the destructor then waits for any installer
        // still running.
        EXPECT_LT(GetTickCount64() - ullStart, test.dwBoundMs + 1000ull) << test.szCase;
    }
}
