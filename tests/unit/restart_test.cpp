/*
 * Tests restart handling with platform calls redirected through g_overrides to recording
 * functions. These keep their arguments in globals, which each test resets first. The tests check
 * the machine restart request and its trace line, and that the wizard registers for application
 * restart on the progress page and unregisters on the finish page. They also check that a click on
 * a page already left does nothing, that the restart page's button text is final when the page is
 * shown, and when CheckRestartNeeded offers a restart. ResetPlatformOverrides restores the real
 * calls afterwards.
 */
#include "app/restart.h"
#include "platform/overrides.h"
#include "support/testpaths.h"
#include "support/tracecapture.h"
#include "ui/wizard.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
UINT g_uFlags = 0;
DWORD g_dwReason = 0;
int g_nCalls = 0;

// Records the flags and reason and reports success, so no restart really happens.
BOOL WINAPI RecordExitWindows(UINT uFlags, DWORD dwReason)
{
    g_uFlags = uFlags;
    g_dwReason = dwReason;
    ++g_nCalls;
    return TRUE;
}
}

TEST(RestartTest, RequestsAPlannedRestartWithTheShutdownPrivilege)
{
    g_nCalls = 0;
    g_overrides.pfnExitWindowsEx = RecordExitWindows;
    CScopedTraceSwitch traceSwitch(L"1");
    CTraceCapture capture;
    RequestMachineRestart();
    // The reset runs right after the call and before the checks, so the real function is back
    // whatever they report.
    ResetPlatformOverrides();
    EXPECT_EQ(1, g_nCalls);
    EXPECT_EQ(18u, g_uFlags);
    EXPECT_EQ(0x84040002u, g_dwReason);
    EXPECT_EQ(std::vector<std::wstring>{L"[Info] Requesting a restart of the machine\n"}, capture.GetLines());
    // Wine grants the privilege to the setup, as Windows does to an administrator.
    EXPECT_TRUE(EnableShutdownPrivilege());
}

namespace
{
std::vector<std::wstring> g_rgRegistrations;

// Each call is kept as text, with (null) for a null command line, so the order of calls compares
// as one vector.
HRESULT WINAPI RecordRegister(PCWSTR szCommandLine, DWORD dwFlags)
{
    g_rgRegistrations.push_back(L"register " + std::wstring(szCommandLine ? szCommandLine : L"(null)") + L" " +
                                std::to_wstring(dwFlags));
    return S_OK;
}

HRESULT WINAPI RecordUnregister()
{
    g_rgRegistrations.push_back(L"unregister");
    return S_OK;
}
}

TEST(RestartRegistrationTest, TheProgressPageRegistersAndTheFinishPageUnregisters)
{
    g_rgRegistrations.clear();
    g_overrides.pfnRegisterApplicationRestart = RecordRegister;
    g_overrides.pfnUnregisterApplicationRestart = RecordUnregister;
    CDataModule setup(L"TessalSetup.exe");
    {
        CSetupWizard wizard;
        wizard.Init(setup.Get());
        EXPECT_TRUE(g_rgRegistrations.empty());
        wizard.SetPage(PageProgress);
        // Entering the progress page registers once, with the command line "/rsar" and flags 1.
        EXPECT_EQ(std::vector<std::wstring>{L"register /rsar 1"}, g_rgRegistrations);
        wizard.SetPage(PageFinish);
        EXPECT_EQ((std::vector<std::wstring>{L"register /rsar 1", L"unregister"}), g_rgRegistrations);
    }
    ResetPlatformOverrides();
}

TEST(RestartTest, AClickQueuedOnTheLeftProgressPageNeverActsOnTheRestartPage)
{
    CDataModule setup(L"TessalSetup.exe");
    {
        CSetupWizard wizard;
        wizard.Init(setup.Get());
        wizard.SetPage(PageProgress);
        // m_hWnd follows the shown page's window, which changes with each page.
        HWND hProgress = wizard.m_hWnd.load();
        wizard.m_fRestart = true;
        wizard.SetPage(PageFinish);
        HWND hFinish = wizard.m_hWnd.load();
        ASSERT_NE(hProgress, hFinish);
        // Cancel of the page that was left: the restart page stays.
        SendMessageW(hProgress, WM_COMMAND, IDC_BUTTON_RIGHT, 0);
        EXPECT_EQ(hFinish, wizard.m_hWnd.load());
        EXPECT_TRUE(wizard.m_fRestart);
        // The same button of the shown page closes the wizard.
        SendMessageW(hFinish, WM_COMMAND, IDC_BUTTON_RIGHT, 0);
        // Closing the wizard sets m_hWnd to null.
        EXPECT_EQ(nullptr, wizard.m_hWnd.load());
    }
}

namespace
{
std::wstring g_strShownWithButton;

// For every sent WM_SHOWWINDOW that shows a window with the right button, records that button's
// text at that moment.
LRESULT CALLBACK RecordShownButton(int nCode, WPARAM wParam, LPARAM lParam)
{
    const auto* pMessage = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (nCode == HC_ACTION && pMessage->message == WM_SHOWWINDOW && pMessage->wParam &&
        GetDlgItem(pMessage->hwnd, IDC_BUTTON_RIGHT))
    {
        WCHAR szText[64] = {};
        GetDlgItemTextW(pMessage->hwnd, IDC_BUTTON_RIGHT, szText, ARRAYSIZE(szText));
        g_strShownWithButton = szText;
    }
    // Passes the message on, so the wizard's windows still receive it.
    return CallNextHookEx(nullptr, nCode, wParam, lParam);
}
}

TEST(RestartTest, TheRestartPageAppearsWithItsOwnButtons)
{
    CDataModule setup(L"TessalSetup.exe");
    CSetupWizard wizard;
    wizard.Init(setup.Get());
    wizard.SetPage(PageProgress);
    wizard.m_fRestart = true;
    HHOOK hHook = SetWindowsHookExW(WH_CALLWNDPROC, RecordShownButton, nullptr, GetCurrentThreadId());
    ASSERT_NE(nullptr, hHook);
    g_strShownWithButton.clear();
    wizard.SetPage(PageFinish);
    UnhookWindowsHookEx(hHook);
    WCHAR szFinal[64] = {};
    GetDlgItemTextW(wizard.m_hWnd.load(), IDC_BUTTON_RIGHT, szFinal, ARRAYSIZE(szFinal));
    // The finish page under m_fRestart must not show "Right". The text recorded at WM_SHOWWINDOW
    // must equal the final one, so the button never appears first with other text.
    EXPECT_STRNE(L"Right", szFinal);
    EXPECT_EQ(std::wstring(szFinal), g_strShownWithButton);
}

TEST(RestartTest, NoRestartIsOfferedUnderNoRestartEvenAfterAPackageStartedOne)
{
    struct
    {
        const char* szCase;
        bool fRebootRequired;
        bool fRestartStarted;
        bool fLaterInstalled;
        bool fNeverRestart;
        bool fRestart;
    } const rgCases[] = {
        {"a package needs a restart", true, false, true, false, true},
        {"a package needs one under /norestart", true, false, true, true, false},
        {"a package needs one, a later one failed", true, false, false, false, false},
        {"a package started one", false, true, false, false, true},
        {"a package started one under /norestart", false, true, false, true, false},
    };
    for (const auto& c : rgCases)
    {
        // The two stack nodes are linked by hand. m_pPackages is set back to null before the
        // wizard goes out of scope.
        CPackageInfo first;
        CPackageInfo later;
        first.pNext = &later;
        first.nStatus.store(StatusInstalled);
        first.fRebootRequired.store(c.fRebootRequired);
        first.fRestartStarted.store(c.fRestartStarted);
        later.nStatus.store(c.fLaterInstalled ? StatusInstalled : StatusPending);
        CSetupWizard wizard;
        wizard.m_pPackages = &first;
        wizard.m_fNeverRestart = c.fNeverRestart;
        // A restart is offered when a package needs one and every later package installed, or when
        // a package started one itself. m_fNeverRestart rules out both. The answer is also stored
        // in m_fRestart.
        EXPECT_EQ(c.fRestart, wizard.CheckRestartNeeded()) << c.szCase;
        EXPECT_EQ(c.fRestart, wizard.m_fRestart) << c.szCase;
        wizard.m_pPackages = nullptr;
    }
}
