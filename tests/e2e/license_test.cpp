/*
 * End-to-end tests of the setup's licence page. Each test starts a setup, waits for the licence
 * page and reads its country box and licence text. It then closes the page with the right button
 * and checks the exit code, the boxes shown and that no stub ran. The helpers poll in 50 ms steps
 * with fixed retry counts, because the box is filled and the text loaded after the page appears.
 * One test uses CUnreachableServer to point the user's proxy setting elsewhere while a setup runs.
 * Another sets a server fault so that the licence archive has to come from the mirror.
 */
#include "buildconfig.h"
#include "support/screenshot.h"
#include "support/setuprun.h"
#include "support/testpaths.h"
#include "support/wizarddriver.h"
#include "ui/wizard.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
// The tests build each expected heading from this, the country name and a closing parenthesis.
const wchar_t c_szHeading[] = L"TESSAL TEST LICENCE (";

// Entries are read in the box's order, so the test compares order as well as content.
std::vector<std::wstring> GetCountries(HWND hCombo)
{
    std::vector<std::wstring> rgCountries;
    LRESULT cEntries = SendMessageW(hCombo, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < cEntries; ++i)
    {
        WCHAR szText[256] = {};
        SendMessageW(hCombo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(szText));
        rgCountries.push_back(szText);
    }
    return rgCountries;
}

std::wstring GetSelectedCountry(HWND hCombo)
{
    // With no selection CB_GETCURSEL gives CB_ERR, which is negative, and the zeroed buffer then
    // yields an empty string.
    LRESULT nIndex = SendMessageW(hCombo, CB_GETCURSEL, 0, 0);
    WCHAR szText[256] = {};
    if (nIndex >= 0)
    {
        SendMessageW(hCombo, CB_GETLBTEXT, nIndex, reinterpret_cast<LPARAM>(szText));
    }
    return szText;
}

// The heading line of the licence shown, e.g. "TESSAL TEST LICENCE (Germany)".
std::wstring GetLicenceHeading(HWND hPage)
{
    std::wstring strText = GetControlText(hPage, IDC_LICENSE_TEXT);
    // Cuts at the first CR or LF; text with no line break is returned whole.
    return strText.substr(0, strText.find_first_of(L"\r\n"));
}

std::wstring WaitForLicenceHeading(HWND hPage, const std::wstring& strHeading)
{
    std::wstring strSeen;
    // Polls at most 200 times 50 ms, about 10 seconds, and returns the last heading seen, so a
    // failed EXPECT_EQ shows what was there instead.
    for (int i = 0; i < 200 && (strSeen = GetLicenceHeading(hPage)) != strHeading; ++i)
    {
        Sleep(50);
    }
    return strSeen;
}

// The licence page once its country box has been filled.
HWND WaitForFilledLicencePage(const CRunningSetup& setup)
{
    HWND hPage = WaitForPage(setup.GetProcessId(), DriverPageLicense, 30000);
    // A null page skips the loop; otherwise it waits up to 10 seconds for a nonzero count and
    // returns the page even if the box stays empty.
    for (int i = 0; hPage && i < 200 && SendDlgItemMessageW(hPage, IDC_COUNTRY, CB_GETCOUNT, 0, 0) <= 0; ++i)
    {
        Sleep(50);
    }
    return hPage;
}

// A box owned by the page disables it while it is up; the run's answerer
// closes it.
bool WaitForOwnedBoxToPass(HWND hPage)
{
    // Both loops share i, so the two phases together are bounded by 400 steps of 50 ms: first the
    // page turning disabled, then enabled again.
    int i = 0;
    for (; i < 200 && IsWindowEnabled(hPage); ++i)
    {
        Sleep(50);
    }
    for (; i < 400 && !IsWindowEnabled(hPage); ++i)
    {
        Sleep(50);
    }
    return i < 400 && IsWindowEnabled(hPage);
}

void ChooseCountry(HWND hPage, const std::wstring& strCountry)
{
    HWND hCombo = GetDlgItem(hPage, IDC_COUNTRY);
    // Passing -1 searches the whole list from its start for an exact, case-insensitive match.
    LRESULT nIndex = SendMessageW(hCombo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                  reinterpret_cast<LPARAM>(strCountry.c_str()));
    // An ASSERT in a void helper returns only from the helper, and the calling test goes on.
    ASSERT_GE(nIndex, 0) << "no entry " << strCountry.c_str();
    SendMessageW(hCombo, CB_SETCURSEL, nIndex, 0);
    // CB_SETCURSEL does not notify the parent, so the selection notice the page reacts to is
    // posted by hand. Posting returns before it is handled, which is why callers wait for the
    // heading.
    PostMessageW(hPage, WM_COMMAND, MAKEWPARAM(IDC_COUNTRY, CBN_SELENDOK), reinterpret_cast<LPARAM>(hCombo));
}

// The country that the test server's index preselects for this process's
// user locale, which the setups it starts share.
std::wstring GetExpectedCountry()
{
    switch (GetUserDefaultLCID())
    {
    case 1033:
        return L"United States";
    case 2057:
    case 3081:
        return L"United Kingdom";
    case 1031:
    case 3079:
        return L"Germany";
    // Any other locale yields an empty name, for which the test expects no selection and an empty
    // licence text.
    default:
        return L"";
    }
}

// Sends the prefix's web traffic to a proxy that is not there, so that the
// download server is out of reach for the setups started meanwhile.
class CUnreachableServer
{
public:
    CUnreachableServer()
    {
        RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings", 0,
                        nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &m_hKey, nullptr);
        DWORD dwEnable = 1;
        RegSetValueExW(m_hKey, L"ProxyEnable", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dwEnable),
                       sizeof(dwEnable));
        const wchar_t szProxy[] = L"127.0.0.1:9";
        // sizeof(szProxy) counts the terminating null, as REG_SZ data includes it.
        RegSetValueExW(m_hKey, L"ProxyServer", 0, REG_SZ, reinterpret_cast<const BYTE*>(szProxy), sizeof(szProxy));
    }
    // Switches the proxy off and deletes the server value rather than restoring what was there
    // before.
    ~CUnreachableServer()
    {
        if (m_hKey)
        {
            DWORD dwEnable = 0;
            RegSetValueExW(m_hKey, L"ProxyEnable", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dwEnable),
                           sizeof(dwEnable));
            RegDeleteValueW(m_hKey, L"ProxyServer");
            RegCloseKey(m_hKey);
        }
    }

private:
    HKEY m_hKey = nullptr;
};
}

TEST(LicenseRunTest, TheUsersCountryIsShownAndOthersCanBeChosen)
{
    ClearStubCalls();
    SetupRunOptions options;
    CRunningSetup setup(options);
    HWND hPage = WaitForFilledLicencePage(setup);
    ASSERT_NE(nullptr, hPage);
    HWND hCombo = GetDlgItem(hPage, IDC_COUNTRY);
    // The order is checked exactly, with Other Countries last.
    std::vector<std::wstring> rgExpected = {L"Germany", L"New Zealand", L"United Kingdom", L"United States",
                                            L"Other Countries"};
    EXPECT_EQ(rgExpected, GetCountries(hCombo));
    std::wstring strCountry = GetExpectedCountry();
    EXPECT_EQ(strCountry, GetSelectedCountry(hCombo)) << "user locale " << GetUserDefaultLCID();
    if (!strCountry.empty())
    {
        EXPECT_EQ(c_szHeading + strCountry + L")", WaitForLicenceHeading(hPage, c_szHeading + strCountry + L")"));
    }
    else
    {
        // With no preselected country, no licence text is loaded.
        EXPECT_EQ(L"", GetControlText(hPage, IDC_LICENSE_TEXT));
    }
    // The text must open scrolled to its first line.
    EXPECT_EQ(0, SendDlgItemMessageW(hPage, IDC_LICENSE_TEXT, EM_GETFIRSTVISIBLELINE, 0, 0));
    SaveScreenshot(L"licence-" + std::to_wstring(GetUserDefaultLCID()));

    ChooseCountry(hPage, L"Other Countries");
    EXPECT_EQ(L"TESSAL TEST LICENCE (Other Countries)",
              WaitForLicenceHeading(hPage, L"TESSAL TEST LICENCE (Other Countries)"));
    // A country without a licence file: the box, and the text stays.
    ChooseCountry(hPage, L"New Zealand");
    // The box is owned by the page and closed by the run's answerer, so the test sees it only as
    // the page being disabled and enabled again.
    EXPECT_TRUE(WaitForOwnedBoxToPass(hPage)) << "no box came and went";
    EXPECT_EQ(L"TESSAL TEST LICENCE (Other Countries)", GetLicenceHeading(hPage));

    ClickButton(hPage, IDC_BUTTON_RIGHT);
    SetupRunResult result = setup.Wait();
    EXPECT_FALSE(result.fTimedOut);
    EXPECT_EQ(0u, result.dwExitCode);
    ASSERT_TRUE(ShowedOneBox(result, L"Error openning RTF file.", L""));
    // The one box the run saw is the RTF error, and its owner must be the licence page.
    EXPECT_EQ(hPage, result.boxes[0].hWndOwner);
    // Declined: no package was touched.
    EXPECT_EQ("", ReadStubCalls());
}

TEST(LicenseRunTest, PrintingWithoutAPrinterReturnsToThePage)
{
    SetupRunOptions options;
    CRunningSetup setup(options);
    HWND hPage = WaitForFilledLicencePage(setup);
    ASSERT_NE(nullptr, hPage);
    ClickButton(hPage, IDC_PRINT);
    // Wine has no printer: its print dialog says so in a box of its own.
    Sleep(4000);
    // The page must outlive the print attempt so it can still be declined.
    EXPECT_TRUE(IsWindow(hPage));
    ClickButton(hPage, IDC_BUTTON_RIGHT);
    SetupRunResult result = setup.Wait();
    EXPECT_FALSE(result.fTimedOut);
    EXPECT_FALSE(result.fCrashed);
    EXPECT_EQ(0u, result.dwExitCode);
    // Every box shown must be about the printer; a run with no box also passes.
    for (const SeenBox& box : result.boxes)
    {
        EXPECT_NE(std::wstring::npos, box.strText.find(L"printer")) << box.strText.c_str();
    }
}

TEST(LicenseRunTest, UnreachableServerGivesOneBoxAndAnEmptyPage)
{
    ClearStubCalls();
    // Declared before the setup, so the proxy stays set until the setup has been destroyed.
    CUnreachableServer unreachable;
    SetupRunOptions options;
    CRunningSetup setup(options);
    HWND hPage = WaitForPage(setup.GetProcessId(), DriverPageLicense, 60000);
    ASSERT_NE(nullptr, hPage);
    // Gives the failed download time to finish before the page is checked as empty.
    Sleep(1000);
    EXPECT_EQ(0, SendDlgItemMessageW(hPage, IDC_COUNTRY, CB_GETCOUNT, 0, 0));
    EXPECT_EQ(L"", GetControlText(hPage, IDC_LICENSE_TEXT));
    // The accept button stays enabled even with no licence shown.
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(hPage, IDC_BUTTON_LEFT)));
    SaveScreenshot(L"licence-no-server");
    ClickButton(hPage, IDC_BUTTON_RIGHT);
    SetupRunResult result = setup.Wait();
    EXPECT_FALSE(result.fTimedOut);
    EXPECT_EQ(0u, result.dwExitCode);
    ASSERT_TRUE(ShowedOneBox(result, L"Download Eula failed", L"Eula"));
    // Unlike the RTF box in the first test, this box has no owner.
    EXPECT_EQ(nullptr, result.boxes[0].hWndOwner);
    EXPECT_EQ("", ReadStubCalls());
}

TEST(LicenseRunTest, ALicenceArchiveTheServerFailsComesFromTheMirror)
{
    ClearStubCalls();
    // Only the archive's main path fails with 404; the log line checked below shows where it came
    // from instead.
    SetServerFaults("{\"/esd/en/tessal/eula.zip\": {\"mode\": \"404\"}}");
    SetupRunOptions options;
    options.strExe = L"TessalSetup-mirrored.exe";
    CRunningSetup setup(options);
    HWND hPage = WaitForFilledLicencePage(setup);
    ASSERT_NE(nullptr, hPage);
    // All five countries arrive, so the archive came whole from the mirror.
    EXPECT_EQ(5, SendDlgItemMessageW(hPage, IDC_COUNTRY, CB_GETCOUNT, 0, 0));
    ClickButton(hPage, IDC_BUTTON_RIGHT);
    SetupRunResult result = setup.Wait();
    // Faults are cleared straight after the wait so later tests start without them.
    SetServerFaults("{}");
    EXPECT_FALSE(result.fTimedOut);
    const std::wstring strLog = ReadFileUtf16(GetTempFolder() + L"ProjectTessalSetup.log");
    EXPECT_NE(std::wstring::npos,
              strLog.find(L"eula.zip: " TESSAL_SERVER_ORIGIN_W L"/mirror/esd/en/tessal/eula.zip came from the server"))
        << strLog.c_str();
    EXPECT_EQ("", ReadStubCalls());
}
