/*
 * Checks a setup built to download ahead: packages are fetched while the licence page is still
 * shown, nothing is installed before Accept, and a Decline leaves no partial download behind. The
 * server's fault table throttles one package so its transfer is still running at the moment of the
 * choice. Each pass resets the machine and the server's request log, then waits on the licence
 * page for the first package request. Declined and accepted runs share the one test.
 */
#include "e2e/installrun.h"
#include "ui/wizard.h"
#include <functional>

namespace
{
// The one package whose transfer the server throttles; the path is the server-side one that
// ReadServerRequests reports.
const char c_szSlowPath[] = "/esd/en/tessal/installfiles/VC9/vcredist_x86.exe";

// Whether the server was asked for a package file yet.
bool WasPackageRequested()
{
    // Any request whose path contains "/installfiles/" counts, not only the throttled package.
    for (const std::string& strRequest : ReadServerRequests())
    {
        if (strRequest.find("/installfiles/") != std::string::npos)
        {
            return true;
        }
    }
    return false;
}

// Every file below a folder whose name ends with szEnding.
void FindFiles(const std::wstring& strFolder, LPCWSTR szEnding, std::vector<std::wstring>* pFound)
{
    // Walks into each subfolder recursively and matches file names by suffix, so
    // "x\vcredist_x86.exe.partial" is found for the ending "vcredist_x86.exe.partial".
    ForEachEntry(strFolder, [&](const std::wstring& strName, bool fDirectory) {
        const std::wstring strPath = strFolder + L"\\" + strName;
        if (fDirectory)
        {
            FindFiles(strPath, szEnding, pFound);
        }
        else if (strName.size() >= wcslen(szEnding) &&
                 strName.compare(strName.size() - wcslen(szEnding), std::wstring::npos, szEnding) == 0)
        {
            pFound->push_back(strPath);
        }
    });
}

class InstallRunAheadTest : public InstallRunTest
{
};
}

// A setup built to download ahead fetches while the licence page is read;
// a Decline then keeps no byte of it, and an Accept installs as ever.
TEST_F(InstallRunAheadTest, DownloadsStartWithTheLicenceAndADeclineKeepsNothing)
{
    WCHAR szProgramData[MAX_PATH] = {};
    ASSERT_NE(0u, GetEnvironmentVariableW(L"ProgramData", szProgramData, MAX_PATH));
    for (bool fAccept : {false, true})
    {
        SCOPED_TRACE(fAccept ? "accepted" : "declined");
        ResetMachine();
        ClearServerRequests();
        // Declining gets a hundredth of the accepted run's rate, so its transfer is still in
        // progress when Decline is clicked a second later.
        SetServerFaults(std::string("{\"") + c_szSlowPath + "\": {\"mode\": \"throttle\", \"rate\": " +
                        (fAccept ? "400000" : "4000") + "}}");
        CRunningSetup setup(FullRunOptions(L"TessalSetup-ahead.exe"));
        HWND hLicence = WaitForPage(setup.GetProcessId(), DriverPageLicense, 30000);
        ASSERT_NE(nullptr, hLicence);
        // Polls for up to 400 × 25 ms = 10 s.
        for (int i = 0; i < 400 && !WasPackageRequested(); ++i)
        {
            Sleep(25);
        }
        ASSERT_TRUE(WasPackageRequested()) << "nothing was fetched while the licence was read";
        // A timeout of 0 checks the current page at once, showing that the request came before the
        // licence page was left.
        ASSERT_NE(nullptr, WaitForPage(setup.GetProcessId(), DriverPageLicense, 0)) << "the licence page was left";
        if (fAccept)
        {
            // Fetched, but nothing runs before Accept.
            Sleep(1500);
            EXPECT_EQ("", ReadStubCalls());
            ClickButton(hLicence, IDC_BUTTON_LEFT);
            HWND hFinish = WaitForPage(setup.GetProcessId(), DriverPageFinish, c_dwRunTimeoutMs);
            ASSERT_NE(nullptr, hFinish);
            EXPECT_EQ(L"Installation successful.", GetControlText(hFinish, IDC_TITLE));
            CloseFinishPage(setup, hFinish, L"Installation successful.");
            EXPECT_TRUE(IsProductInstalledForTest(c_szTessalCode));
            continue;
        }
        // Gives the slow transfer time to write a partial file for the Decline to discard.
        Sleep(1000);
        ClickButton(hLicence, IDC_BUTTON_RIGHT);
        SetupRunResult result = setup.Wait();
        EXPECT_FALSE(result.fTimedOut);
        const std::wstring strLog = ReadFinalLog();
        EXPECT_NE(std::wstring::npos, strLog.find(L"Download ahead: packages are fetched while the licence is read"))
            << strLog.c_str();
        EXPECT_NE(std::wstring::npos, strLog.find(L"Discarded: ")) << strLog.c_str();
        EXPECT_EQ("", ReadStubCalls());
        std::vector<std::wstring> left;
        // Partial files and their validators are looked for below ProgramData\Brantlow and the
        // temp folder.
        for (const std::wstring& strFolder : {std::wstring(szProgramData) + L"\\Brantlow", GetTempFolder()})
        {
            FindFiles(strFolder, L"vcredist_x86.exe.partial", &left);
            FindFiles(strFolder, L"vcredist_x86.exe.partial.validator", &left);
        }
        // Google Test builds the streamed message only when the check fails, so left[0] exists
        // whenever it is read.
        EXPECT_TRUE(left.empty()) << left.size() << " files left, the first " << std::string(left[0].begin(), left[0].end());
    }
    // Clears the throttle so later tests get an unimpeded server.
    SetServerFaults("{}");
}
