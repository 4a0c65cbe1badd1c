/*
 * End-to-end tests that start the setup as a separate process, wait for its splash or wizard
 * pages, and check their position, text, pictures, keyboard handling and the message boxes the run
 * showed. Each test builds a CRunningSetup from SetupRunOptions and drives the window through the
 * support helpers. It then calls Wait and checks the exit code and the recorded boxes. Two scoped
 * helpers change registry values the setup reads, for one scope, and put them back in their
 * destructors. They are declared before the CRunningSetup, so the values stay set until the run
 * object is gone.
 */
#include "support/screenshot.h"
#include "support/setuprun.h"
#include "support/testpaths.h"
#include "support/wizarddriver.h"
#include "ui/wizard.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <string>
#include <vector>

namespace
{
// Returns the window's screen rectangle; if GetWindowRect fails, the zeroed rectangle comes back
// and the later position checks fail instead of reading garbage.
RECT GetRect(HWND hWnd)
{
    RECT rc = {};
    GetWindowRect(hWnd, &rc);
    return rc;
}

// Sets the Internet Explorer version in both registry views for one scope.
// On 32-bit Windows both views are the same key, so every old value is read
// before anything is written, and restored in reverse order.
class CScopedIeVersion
{
public:
    // A missing key gives an empty saved value, and the later Write to that missing key does
    // nothing, so the constructor needs no failure path.
    explicit CScopedIeVersion(LPCWSTR szVersion)
    {
        for (size_t i = 0; i < 2; ++i)
        {
            m_rgOld[i] = Read(c_rgViews[i]);
        }
        for (REGSAM samView : c_rgViews)
        {
            Write(samView, szVersion);
        }
    }
    ~CScopedIeVersion()
    {
        // Where both views are one key, both saved values came from the same unchanged state, so
        // either write leaves the first value in place.
        Write(c_rgViews[1], m_rgOld[1].c_str());
        Write(c_rgViews[0], m_rgOld[0].c_str());
    }

private:
    // The KEY_WOW64_* flags are OR-ed into each open's access mask to pick the 32-bit or the
    // 64-bit view.
    static constexpr REGSAM c_rgViews[2] = {KEY_WOW64_32KEY, KEY_WOW64_64KEY};

    static std::wstring Read(REGSAM samView)
    {
        // The buffer starts zero-filled, so a failed open or query returns an empty string.
        WCHAR szValue[255] = {};
        HKEY hKey = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Internet Explorer", 0, KEY_READ | samView,
                          &hKey) == ERROR_SUCCESS)
        {
            // One character is held back, so the buffer still ends in a zero when the stored value
            // lacks its terminator.
            DWORD cbValue = sizeof(szValue) - sizeof(WCHAR);
            RegQueryValueExW(hKey, L"Version", nullptr, nullptr, reinterpret_cast<LPBYTE>(szValue), &cbValue);
            RegCloseKey(hKey);
        }
        return szValue;
    }

    static void Write(REGSAM samView, LPCWSTR szValue)
    {
        HKEY hKey = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Internet Explorer", 0, KEY_WRITE | samView,
                          &hKey) == ERROR_SUCCESS)
        {
            // The size in bytes includes the terminator: "5.50.4807.2300" has 14 characters, so 15
            // × 2 = 30 bytes are written.
            RegSetValueExW(hKey, L"Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(szValue),
                           static_cast<DWORD>((wcslen(szValue) + 1) * sizeof(WCHAR)));
            RegCloseKey(hKey);
        }
    }

    // Indexed like c_rgViews: [0] holds the 32-bit view's old value and [1] the 64-bit view's.
    std::wstring m_rgOld[2];
};
}

TEST(WizardWindowTest, SplashIsCentredAndEveryPageTakesThePlaceOfTheLastOne)
{
    SetupRunOptions options;
    options.strExe = L"TessalSetup-dead-server.exe";
    CRunningSetup setup(options);
    HWND hSplash = WaitForWizardControl(setup.GetProcessId(), IDC_BACKGROUND, 30000);
    ASSERT_NE(nullptr, hSplash);
    // Having the background control but no country control marks this window as the splash rather
    // than a page.
    ASSERT_EQ(nullptr, GetDlgItem(hSplash, IDC_COUNTRY));
    RECT rcSplash = GetRect(hSplash);
    RECT rcWork = {};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &rcWork, 0);
    int nWidth = rcSplash.right - rcSplash.left;
    int nHeight = rcSplash.bottom - rcSplash.top;
    // Centring uses integer division: with a 1024-wide work area starting at 0 and a 500-wide
    // splash, the left edge is (1024 - 500 - 0) / 2 + 0 = 262.
    EXPECT_EQ((rcWork.right - nWidth - rcWork.left) / 2 + rcWork.left, rcSplash.left);
    EXPECT_EQ((rcWork.bottom - nHeight - rcWork.top) / 2 + rcWork.top, rcSplash.top);
    SaveScreenshot(L"splash");

    HWND hLicence = WaitForPage(setup.GetProcessId(), DriverPageLicense, 30000);
    ASSERT_NE(nullptr, hLicence);
    RECT rcLicence = GetRect(hLicence);
    EXPECT_EQ(rcSplash.left, rcLicence.left);
    EXPECT_EQ(rcSplash.top, rcLicence.top);
    EXPECT_FALSE(IsWindowVisible(hSplash));
    // The hidden splash gave its picture up; the page shows its own.
    EXPECT_EQ(0, SendDlgItemMessageW(hSplash, IDC_BACKGROUND, STM_GETIMAGE, IMAGE_BITMAP, 0));
    EXPECT_NE(0, SendDlgItemMessageW(hLicence, IDC_BACKGROUND, STM_GETIMAGE, IMAGE_BITMAP, 0));
    SaveScreenshot(L"licence");

    // The user drags the page elsewhere; the next pages stand there too.
    SetWindowPos(hLicence, nullptr, 40, 50, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ClickButton(hLicence, IDC_BUTTON_LEFT);
    // With no server at the manifest's address every download fails at once.
    HWND hFinish = WaitForPage(setup.GetProcessId(), DriverPageFinish, 120000);
    ASSERT_NE(nullptr, hFinish);
    RECT rcFinish = GetRect(hFinish);
    EXPECT_EQ(40, rcFinish.left);
    EXPECT_EQ(50, rcFinish.top);
    // The width is compared with the splash's, so pages keep the splash's size as well as the
    // dragged position.
    EXPECT_EQ(nWidth, rcFinish.right - rcFinish.left);
    EXPECT_EQ(L"Installation failed.", GetControlText(hFinish, IDC_TITLE));
    EXPECT_EQ(0, SendDlgItemMessageW(hLicence, IDC_BACKGROUND, STM_GETIMAGE, IMAGE_BITMAP, 0));
    EXPECT_NE(0, SendDlgItemMessageW(hFinish, IDC_BACKGROUND, STM_GETIMAGE, IMAGE_BITMAP, 0));
    SaveScreenshot(L"finish-failed");
    ClickButton(hFinish, IDC_BUTTON_RIGHT);
    // Wait returns once the process ends, with its exit code and the boxes it showed; even a
    // failed install exits with 0 here.
    SetupRunResult result = setup.Wait();
    EXPECT_EQ(0u, result.dwExitCode);
    ASSERT_TRUE(ShowedOneBox(result, L"Failed downloading component."));
}

TEST(WizardWindowTest, AltF4OnTheLicencePageDeclines)
{
    SetupRunOptions options;
    CRunningSetup setup(options);
    HWND hLicence = WaitForPage(setup.GetProcessId(), DriverPageLicense, 30000);
    ASSERT_NE(nullptr, hLicence);
    // WM_CLOSE is what Alt+F4 produces; on the licence page it counts as declining, which ends the
    // run with code 0 and no message box.
    PostMessageW(hLicence, WM_CLOSE, 0, 0);
    SetupRunResult result = setup.Wait();
    EXPECT_FALSE(result.fTimedOut);
    EXPECT_EQ(0u, result.dwExitCode);
    EXPECT_TRUE(result.boxes.empty());
}

TEST(WizardWindowTest, TabWalksTheLicencePageAndEnterPressesTheFocusedButton)
{
    SetupRunOptions options;
    CRunningSetup setup(options);
    HWND hLicence = WaitForPage(setup.GetProcessId(), DriverPageLicense, 30000);
    ASSERT_NE(nullptr, hLicence);
    // Tab visits every control that takes the focus, and comes round again.
    std::vector<int> visited;
    // Focused control ids are gathered without duplicates over twelve presses; each sleep gives
    // the setup process time to move the focus before it is read.
    for (int i = 0; i < 12; ++i)
    {
        PressKey(hLicence, VK_TAB);
        Sleep(150);
        int nId = GetDlgCtrlID(GetFocusedControl(hLicence));
        if (std::find(visited.begin(), visited.end(), nId) == visited.end())
        {
            visited.push_back(nId);
        }
    }
    for (int nId : {IDC_BUTTON_RIGHT, IDC_BUTTON_LEFT, IDC_PRINT})
    {
        EXPECT_NE(visited.end(), std::find(visited.begin(), visited.end(), nId)) << "Tab never reached " << nId;
    }
    // Keeps tabbing, at most twelve more times, until the right button has the focus.
    for (int i = 0; i < 12 && GetDlgCtrlID(GetFocusedControl(hLicence)) != static_cast<int>(IDC_BUTTON_RIGHT); ++i)
    {
        PressKey(hLicence, VK_TAB);
        Sleep(150);
    }
    ASSERT_EQ(static_cast<int>(IDC_BUTTON_RIGHT), GetDlgCtrlID(GetFocusedControl(hLicence)));
    // Enter on Decline declines.
    PressKey(hLicence, VK_RETURN);
    SetupRunResult result = setup.Wait();
    EXPECT_FALSE(result.fTimedOut);
    EXPECT_EQ(0u, result.dwExitCode);
    EXPECT_TRUE(result.boxes.empty());
}

TEST(WizardWindowTest, UnsupportedBrowserEndsOnTheFailurePage)
{
    // The version is set before the setup starts, so the browser check sees it on its first read.
    CScopedIeVersion oldBrowser(L"5.50.4807.2300");
    SetupRunOptions options;
    CRunningSetup setup(options);
    HWND hFinish = WaitForPage(setup.GetProcessId(), DriverPageFinish, 30000);
    ASSERT_NE(nullptr, hFinish);
    EXPECT_EQ(L"Installation failed.", GetControlText(hFinish, IDC_TITLE));
    // The subtitle is expected to be empty on this failure path.
    EXPECT_EQ(L"", GetControlText(hFinish, IDC_SUBTITLE));
    EXPECT_EQ(L"The version of IE is not supported.", GetControlText(hFinish, IDC_DETAIL));
    // Neither failure flag nor cancel flag is set on this path.
    EXPECT_EQ(L"Close", GetControlText(hFinish, IDC_BUTTON_RIGHT));
    EXPECT_EQ(L"Launch Now", GetControlText(hFinish, IDC_BUTTON_LEFT));
    EXPECT_TRUE(IsControlVisible(hFinish, IDC_BUTTON_LEFT));
    SaveScreenshot(L"finish-browser");
    ClickButton(hFinish, IDC_BUTTON_RIGHT);
    SetupRunResult result = setup.Wait();
    EXPECT_EQ(0u, result.dwExitCode);
    ASSERT_TRUE(ShowedOneBox(result, L"The version of IE is not supported.", L"Brantlow Project Tessal Setup"));
    // An owner window on the box shows it was raised over the wizard rather than on its own.
    EXPECT_NE(nullptr, result.boxes[0].hWndOwner);
}

namespace
{
// Makes Wine report another Windows version to the setup (its own
// executable name only) for one scope.
class CScopedWindowsVersion
{
public:
    explicit CScopedWindowsVersion(LPCWSTR szVersion)
    {
        // Creates the key if it is absent; if that fails, m_hKey stays null and the destructor
        // does nothing.
        if (RegCreateKeyExW(HKEY_CURRENT_USER, c_szKey, 0, nullptr, 0, KEY_WRITE, nullptr, &m_hKey, nullptr) ==
            ERROR_SUCCESS)
        {
            RegSetValueExW(m_hKey, L"Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(szVersion),
                           static_cast<DWORD>((wcslen(szVersion) + 1) * sizeof(WCHAR)));
        }
    }
    ~CScopedWindowsVersion()
    {
        if (m_hKey)
        {
            // Only the value is removed; a key created by the constructor stays.
            RegDeleteValueW(m_hKey, L"Version");
            RegCloseKey(m_hKey);
        }
    }

private:
    // The key is named after the setup's executable, so only a process with that file name is
    // affected.
    static constexpr LPCWSTR c_szKey = L"Software\\Wine\\AppDefaults\\TessalSetup.exe";
    HKEY m_hKey = nullptr;
};
}

TEST(WizardWindowTest, WindowsBeforeXpEndsOnTheFailurePage)
{
    struct
    {
        const wchar_t* szVersion;
        bool fSupported;
    } const rgCases[] = {{L"win2k", false}, {L"winxp", true}, {L"win7", true}};
    for (const auto& c : rgCases)
    {
        CScopedWindowsVersion version(c.szVersion);
        SetupRunOptions options;
        CRunningSetup setup(options);
        HWND hPage = WaitForPage(setup.GetProcessId(), c.fSupported ? DriverPageLicense : DriverPageFinish, 30000);
        ASSERT_NE(nullptr, hPage) << c.szVersion;
        if (!c.fSupported)
        {
            EXPECT_EQ(L"Installation failed.", GetControlText(hPage, IDC_TITLE));
            EXPECT_EQ(L"This platform can not support the version of Windows Installer you are attempting to install.",
                      GetControlText(hPage, IDC_DETAIL));
        }
        // The right button closes the finish page, and on the licence page it declines, so no case
        // installs anything.
        ClickButton(hPage, IDC_BUTTON_RIGHT);
        SetupRunResult result = setup.Wait();
        EXPECT_FALSE(result.fTimedOut) << c.szVersion;
        EXPECT_EQ(0u, result.dwExitCode);
        // A supported run declines without a box; the unsupported run shows exactly one.
        ASSERT_EQ(c.fSupported ? 0u : 1u, result.boxes.size()) << c.szVersion;
        if (!c.fSupported)
        {
            EXPECT_EQ(L"This platform can not support the version of Windows Installer you are attempting to install.",
                      result.boxes[0].strText);
        }
    }
}
