/*
 * End-to-end runs of the built setup programs that drive their wizard from outside and check what
 * the setup did. Each test first sets up its world: server faults as JSON for SetServerFaults,
 * stub exit codes and delays through scoped TESSAL_STUB_* variables, or a different setup
 * executable. It then starts a CRunningSetup, walks its pages with AcceptLicence, WaitForPage and
 * ClickButton, and waits for it to exit. The checks read page controls, the boxes and trace lines
 * the run recorded, the stub call record, the final log and the installed products. Tests that
 * loop over cases call ResetMachine for each case. CountGuidFolders, taken before and after, shows
 * that the per-package temporary folders were removed.
 */
#include "engine/zip.h"
#include "e2e/installrun.h"
#include "support/accesslist.h"
#include "support/screenshot.h"
#include "ui/wizard.h"
#include <stdio.h>
#include <string.h>

TEST_F(InstallRunTest, EachPackageRunsFromItsOwnCopyInAFolderClosedToOtherUsers)
{
    // The first program takes a while, so its folder can be looked at.
    CScopedEnvironment sleep(L"TESSAL_STUB_SLEEP_VCREDIST_X86", L"4000");
    // The count taken before the run must match the one after it, so no package folder outlives
    // the run.
    int nFoldersBefore = CountGuidFolders();
    SetupRunOptions options;
    options.dwTimeoutMs = c_dwRunTimeoutMs;
    CRunningSetup setup(options);
    ASSERT_NE(nullptr, AcceptLicence(setup));
    std::wstring strProgram;
    // Polls for up to 1200 × 50 ms = 60 s until the stub records the path it ran from. The
    // 4-second sleep keeps the program running while its folder is inspected below.
    for (int i = 0; i < 1200 && strProgram.empty(); ++i)
    {
        Sleep(50);
        strProgram = FindStubProgramPath(ReadStubCalls(), "vcredist_x86");
    }
    ASSERT_FALSE(strProgram.empty()) << "the first program never ran";
    // Keeps everything up to and including the last backslash, so the folder ends in "\".
    std::wstring strFolder = strProgram.substr(0, strProgram.rfind(L'\\') + 1);
    // %TEMP%\{GUID}\ and the package's own file name, not the cache's
    // decorated one.
    EXPECT_EQ(0u, strFolder.find(GetTempFolder())) << strProgram.c_str();
    // 39 characters past %TEMP%: a braced GUID is 38 characters, plus the closing backslash.
    EXPECT_EQ(GetTempFolder().size() + 39, strFolder.size()) << strProgram.c_str();
    EXPECT_EQ(strFolder + L"vcredist_x86.exe", strProgram);
    std::vector<AceEntry> entries = ReadFileAccessEntries(strFolder);
    EXPECT_FALSE(entries.empty()) << strFolder.c_str();
    // S-1-5-18 is the well-known SID of the local system account, which must keep access.
    EXPECT_TRUE(GrantsAnything(entries, L"S-1-5-18"));
    // The well-known SIDs of Everyone, Users and Authenticated Users must get nothing, on the
    // folder and on the program inside it.
    for (LPCWSTR szOther : {L"S-1-1-0", L"S-1-5-32-545", L"S-1-5-11"})
    {
        EXPECT_FALSE(GrantsAnything(entries, szOther)) << szOther;
        EXPECT_FALSE(GrantsAnything(ReadFileAccessEntries(strProgram), szOther)) << szOther;
    }
    // The finish page can take as long as the whole run; closing it expects success.
    SetupRunResult result =
        CloseFinishPage(setup, WaitForPage(setup.GetProcessId(), DriverPageFinish, c_dwRunTimeoutMs), L"Installation successful.");
    // Every program ran from a copy; every copy went with its folder.
    std::string strCalls = ReadStubCalls();
    // Both programs ran from a %TEMP%\{ path, not only the slow first one.
    for (const char* szName : {"vcredist_x86", "dotNetFx35setup"})
    {
        std::wstring strPath = FindStubProgramPath(strCalls, szName);
        EXPECT_EQ(0u, strPath.find(GetTempFolder() + L"{")) << szName << " ran from " << strPath.c_str();
    }
    // The slow program's folder is gone once the run has ended.
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(strFolder.c_str()));
    EXPECT_EQ(nFoldersBefore, CountGuidFolders());
}

TEST_F(InstallRunTest, ProgramsThatFindNothingToDoCountAsInstalled)
{
    // 1605: the product is unknown to the program; 1614: it was uninstalled.
    for (const wchar_t* szCode : {L"1605", L"1614"})
    {
        // Each code starts from a clean machine, so the second run is not a reinstall over what
        // the first one left.
        ResetMachine();
        CScopedEnvironment exitCode(L"TESSAL_STUB_EXIT_VCREDIST_X86", szCode);
        SetupRunResult result = RunAndCloseFinishPage(L"TessalSetup.exe", L"Installation successful.");
        EXPECT_TRUE(result.boxes.empty()) << szCode;
        // The program still ran with its usual switch, and its exit code counted as success: no
        // box, and the product is installed.
        EXPECT_TRUE(HasCall(ReadStubCalls(), "vcredist_x86", "/Q")) << szCode;
        EXPECT_TRUE(IsProductInstalledForTest(c_szTessalCode)) << szCode;
    }
}

TEST_F(InstallRunTest, AZipEntryThatClimbsOutFailsThePackageAndWritesNothingOutside)
{
    // The DirectX archive is replaced by a fixture whose entry climbs out of the extraction
    // folder.
    SetServerFaults("{\"/esd/en/tessal/installfiles/DIRECT3D/D3DXCORE.zip\": "
                    "{\"mode\": \"file\", \"path\": \"fixtures/D3DXCORE-escape.zip\"}}");
    std::wstring strEscaped = GetTempFolder() + L"tessal-escaped.txt";
    // Cleared first, so a file left by an earlier run cannot fail the check at the end.
    DeleteFileW(strEscaped.c_str());
    int nFoldersBefore = CountGuidFolders();
    CRunningSetup setup(FullRunOptions());
    HWND hFinish = ExpectFinishPage(setup, L"Installation failed.");
    ASSERT_NE(nullptr, hFinish);
    std::wstring strDetail = GetControlText(hFinish, IDC_DETAIL);
    // Every failed package keeps its code for the page.
    EXPECT_NE(std::wstring::npos, strDetail.find(L"\nDirectX 10.0 runtime (0x643: Internal error)\n")) << strDetail.c_str();
    ClickButton(hFinish, IDC_BUTTON_RIGHT);
    SetupRunResult result = setup.Wait();
    // The failure shows on the page; closing the page still exits with 0.
    EXPECT_EQ(0u, result.dwExitCode);
    // Nothing was written where the climbing entry pointed, DXSETUP never ran, and no temporary
    // folder stayed behind.
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(strEscaped.c_str()));
    EXPECT_FALSE(HasCall(ReadStubCalls(), "DXSETUP", "")) << ReadStubCalls();
    EXPECT_FALSE(IsProductInstalledForTest(c_szTessalCode));
    EXPECT_EQ(nFoldersBefore, CountGuidFolders());
}

TEST_F(InstallRunTest, DigestsCatchAChangedFileAndFetchItAgain)
{
    // The server hands out a wrong .NET file once; the fresh copy matches.
    SetServerFaults("{\"/esd/en/tessal/installfiles/dotNet/dotNetFx35setup.exe\": "
                    "{\"mode\": \"file\", \"path\": \"fixtures/BPTS-old.msi\", \"times\": 1}}");
    // The hashed build carries digests. It logs the mismatch and fetches the file again, and the
    // second copy, served without the fault, installs.
    SetupRunResult result = RunAndCloseFinishPage(L"TessalSetup-hashed.exe", L"Installation successful.");
    EXPECT_TRUE(result.boxes.empty());
    EXPECT_TRUE(result.HasTraceLine(L"[Error] dotNet/dotNetFx35setup.exe does not match its SHA-256; downloading it again\n"))
        << result.GetTrace().c_str();
    EXPECT_TRUE(HasCall(ReadStubCalls(), "dotNetFx35setup", "/qb /norestart")) << ReadStubCalls();
    EXPECT_TRUE(IsProductInstalledForTest(c_szTessalCode));
}

TEST_F(InstallRunTest, ALicenceArchiveThatDoesNotMatchItsDigestIsNotShown)
{
    // Every request for the licence archive gets a wrong file, so it never matches its digest.
    SetServerFaults("{\"/esd/en/tessal/eula.zip\": {\"mode\": \"file\", \"path\": \"fixtures/BPTS-old.msi\"}}");
    // A licence archive that fails its digest costs only its box; the packages still install.
    SetupRunResult result = RunAndCloseFinishPage(L"TessalSetup-hashed.exe", L"Installation successful.");
    ASSERT_TRUE(ShowedOneBox(result, L"Download Eula failed"));
    std::wstring strLog = ReadFinalLog();
    EXPECT_NE(std::wstring::npos, strLog.find(L"  Installation Error: the licence archive does not match its SHA-256: "
                                              L"expected "))
        << strLog.c_str();
}

TEST_F(InstallRunTest, AFileThatNeverMatchesItsDigestIsNeverRun)
{
    std::wstring strDetail;
    // The digest this build holds for the .NET file matches no copy the server sends, so the
    // package reports 0x2.
    SetupRunResult result = RunAndCloseFinishPage(L"TessalSetup-bad-hash.exe", L"Installation failed.", &strDetail);
    EXPECT_NE(std::wstring::npos, strDetail.find(L"\n.NET Framework Runtime 3.5 SP1 (0x2: Failed downloading component.)\n"))
        << strDetail.c_str();
    ASSERT_TRUE(ShowedOneBox(result, L"Failed downloading component."));
    // The mismatched file was never started.
    EXPECT_FALSE(HasCall(ReadStubCalls(), "dotNetFx35setup", "")) << ReadStubCalls();
    std::wstring strLog = ReadFinalLog();
    EXPECT_NE(std::wstring::npos,
              strLog.find(L"  Installation Error: .NET Framework Runtime 3.5 SP1 (dotNet/dotNetFx35setup.exe) does not "
                          L"match its SHA-256: expected " + std::wstring(64, L'0') + L", found "))
        << strLog.c_str();
}

TEST_F(InstallRunTest, FailedInstallEndsOnTheFailurePage)
{
    // The .NET stub exits with 1603, which the page shows as 0x643.
    CScopedEnvironment exitCode(L"TESSAL_STUB_EXIT_DOTNETFX35SETUP", L"1603");
    CRunningSetup setup(FullRunOptions());
    HWND hFinish = ExpectFinishPage(setup, L"Installation failed.");
    ASSERT_NE(nullptr, hFinish);
    // A failed install names a support page in the subtitle, while a failed download asks about
    // the connection.
    EXPECT_EQ(L"Please visit http://www.brantlow.example/support for help", GetControlText(hFinish, IDC_SUBTITLE));
    EXPECT_EQ(L"Project Tessal failed to install:\n\n.NET Framework Runtime 3.5 SP1 (0x643: Internal error)\n",
              GetControlText(hFinish, IDC_DETAIL));
    EXPECT_EQ(L"Close", GetControlText(hFinish, IDC_BUTTON_RIGHT));
    // Only Close is offered.
    EXPECT_FALSE(IsControlVisible(hFinish, IDC_BUTTON_LEFT));
    ClickButton(hFinish, IDC_BUTTON_RIGHT);
    SetupRunResult result = setup.Wait();
    EXPECT_EQ(0u, result.dwExitCode);
    // A failed install raises no box, unlike a failed download.
    EXPECT_TRUE(result.boxes.empty());
    // The packages before it were installed; nothing after it ran.
    std::string strCalls = ReadStubCalls();
    EXPECT_TRUE(HasCall(strCalls, "vcredist_x86", "/Q")) << strCalls;
    EXPECT_FALSE(HasCall(strCalls, "DXSETUP", "/silent")) << strCalls;
    EXPECT_FALSE(IsProductInstalledForTest(c_szTessalCode));
}

TEST_F(InstallRunTest, AFailedInstallStopsTheDownloadUnderWay)
{
    // The DirectX archive is still on its way when the .NET program fails.
    CScopedEnvironment exitCode(L"TESSAL_STUB_EXIT_DOTNETFX35SETUP", L"1603");
    // The DirectX archive is throttled so it is still downloading when the .NET program, earlier
    // in the order, fails.
    SetServerFaults("{\"/esd/en/tessal/installfiles/DIRECT3D/D3DXCORE.zip\": {\"mode\": \"throttle\", \"rate\": 1000}}");
    CRunningSetup setup(FullRunOptions());
    HWND hFinish = ExpectFinishPage(setup, L"Installation failed.");
    ASSERT_NE(nullptr, hFinish);
    // The transfer ends at its next piece of data; nobody cancelled it, so
    // it shows no box and is no failure of its own on the page.
    const std::wstring strExpected = L"Project Tessal failed to install:\n\n"
                                     L".NET Framework Runtime 3.5 SP1 (0x643: Internal error)\n";
    // Two seconds let the throttled transfer reach its next piece of data and end. The detail must
    // still list only the .NET failure.
    Sleep(2000);
    EXPECT_EQ(strExpected, GetControlText(hFinish, IDC_DETAIL));
    ClickButton(hFinish, IDC_BUTTON_RIGHT);
    SetupRunResult result = setup.Wait();
    EXPECT_TRUE(result.boxes.empty()) << (result.boxes.empty() ? "" : std::string(result.boxes[0].strText.begin(), result.boxes[0].strText.end()));
    // The throttled archive was never extracted and run.
    EXPECT_FALSE(HasCall(ReadStubCalls(), "DXSETUP", "")) << ReadStubCalls();
}

TEST_F(InstallRunTest, AConnectionResetMidTransferIsTriedAgain)
{
    // A reset hangs the transfer until the 60-second stall limit: the suite
    // runs it once, --stress everywhere.
    if (!IsStressRun() && !IsMainConfiguration())
    {
        GTEST_SKIP() << "the reset run takes a minute; it runs here with --stress";
    }
    // The file is reset once and then served normally, so the second attempt succeeds.
    SetServerFaults("{\"/esd/en/tessal/installfiles/dotNet/dotNetFx35setup.exe\": {\"mode\": \"reset\", \"times\": 1}}");
    SetupRunResult result = RunAndCloseFinishPage(L"TessalSetup.exe", L"Installation successful.");
    EXPECT_TRUE(result.boxes.empty());
    // The trace holds the failed attempt, and no box was raised for it.
    EXPECT_NE(std::wstring::npos, result.GetTrace().find(L"dotNetFx35setup.exe failed (")) << result.GetTrace().c_str();
    EXPECT_TRUE(HasCall(ReadStubCalls(), "dotNetFx35setup", "/qb /norestart")) << ReadStubCalls();
}

TEST_F(InstallRunTest, RestartRequestOffersTheRestartButtons)
{
    // Exit code 3010 asks for a restart, yet the install counts as successful.
    CScopedEnvironment exitCode(L"TESSAL_STUB_EXIT_VCREDIST_X86", L"3010");
    CRunningSetup setup(FullRunOptions());
    HWND hFinish = ExpectFinishPage(setup, L"Installation successful.");
    ASSERT_NE(nullptr, hFinish);
    EXPECT_EQ(0u, GetControlText(hFinish, IDC_DETAIL).find(L"You need to restart your machine"));
    EXPECT_EQ(L"Restart Now", GetControlText(hFinish, IDC_BUTTON_RIGHT));
    EXPECT_EQ(L"Restart Later", GetControlText(hFinish, IDC_BUTTON_LEFT));
    EXPECT_TRUE(IsControlVisible(hFinish, IDC_BUTTON_LEFT));
    // Restart Later is the left button.
    ClickButton(hFinish, IDC_BUTTON_LEFT);
    SetupRunResult result = setup.Wait();
    EXPECT_EQ(0u, result.dwExitCode);
    // Restart Later neither restarts nor starts the product.
    EXPECT_FALSE(HasCall(ReadStubCalls(), "bpts", ""));
}

TEST_F(InstallRunTest, AServerErrorFailsThePackageAsAFailedDownload)
{
    // Each mode starts from a reset machine.
    for (const char* szMode : {"404", "500"})
    {
        ResetMachine();
        SetServerFaults(std::string("{\"/esd/en/tessal/installfiles/dotNet/dotNetFx35setup.exe\": {\"mode\": \"") +
                        szMode + "\"}}");
        SetupRunOptions options;
        options.dwTimeoutMs = c_dwRunTimeoutMs;
        CRunningSetup setup(options);
        HWND hFinish = RunToFinish(setup);
        ASSERT_NE(nullptr, hFinish) << szMode;
        EXPECT_EQ(L"Installation failed.", GetControlText(hFinish, IDC_TITLE)) << szMode;
        // A failed download asks about the connection, unlike the support link a failed install
        // shows.
        EXPECT_EQ(L"Please check your internet connection and try again", GetControlText(hFinish, IDC_SUBTITLE)) << szMode;
        // The install thread, stopped by the failure, may or may not have
        // run the package before it.
        std::wstring strDetail = GetControlText(hFinish, IDC_DETAIL);
        EXPECT_EQ(0u, strDetail.find(L"Project Tessal failed to install:\n\n")) << strDetail.c_str();
        EXPECT_NE(std::wstring::npos, strDetail.find(L"\n.NET Framework Runtime 3.5 SP1 (0x2: Failed downloading component.)\n"))
            << strDetail.c_str();
        ClickButton(hFinish, IDC_BUTTON_RIGHT);
        SetupRunResult result = setup.Wait();
        EXPECT_EQ(0u, result.dwExitCode);
        ASSERT_EQ(1u, result.boxes.size()) << szMode;
        EXPECT_EQ(L"Failed downloading component.", result.boxes[0].strText);
        // A server fault is tried again three times, a missing file never.
        std::wstring strTrace = result.GetTrace();
        int cRetries = 0;
        // Counts each "failed (" line once by searching again from one past the last hit. Three
        // such lines for 500 mean three retries; a 404 trace holds none.
        for (size_t i = strTrace.find(L"dotNetFx35setup.exe failed ("); i != std::wstring::npos;
             i = strTrace.find(L"dotNetFx35setup.exe failed (", i + 1))
        {
            ++cRetries;
        }
        EXPECT_EQ(strcmp(szMode, "500") == 0 ? 3 : 0, cRetries) << strTrace.c_str();
        // The error page was never run as the package, and nothing after it ran.
        std::string strCalls = ReadStubCalls();
        EXPECT_FALSE(HasCall(strCalls, "dotNetFx35setup", "")) << strCalls;
        EXPECT_FALSE(HasCall(strCalls, "DXSETUP", "")) << strCalls;
        EXPECT_FALSE(IsProductInstalledForTest(c_szTessalCode)) << szMode;
    }
}

TEST_F(InstallRunTest, RestartNowRequestsTheRestartAfterTheWizardHasClosed)
{
    CScopedEnvironment exitCode(L"TESSAL_STUB_EXIT_VCREDIST_X86", L"3010");
    SetupRunOptions options;
    options.dwTimeoutMs = c_dwRunTimeoutMs;
    CRunningSetup setup(options);
    // RunToFinish takes the run from the licence to the finish page.
    HWND hFinish = RunToFinish(setup);
    ASSERT_NE(nullptr, hFinish);
    ASSERT_EQ(L"Restart Now", GetControlText(hFinish, IDC_BUTTON_RIGHT));
    ClickButton(hFinish, IDC_BUTTON_RIGHT);
    SetupRunResult result = setup.Wait();
    EXPECT_EQ(0u, result.dwExitCode);
    // Wine accepts the request and carries on; the trace shows it was made,
    // as the last thing the run did.
    ASSERT_FALSE(result.traceLines.empty());
    // The restart request is the run's last trace line.
    EXPECT_EQ(L"[Info] Requesting a restart of the machine\n", result.traceLines.back());
}

TEST_F(InstallRunTest, RestartedRunInstallsWithoutWaitingForTheUser)
{
    SetupRunOptions options;
    options.dwTimeoutMs = c_dwRunTimeoutMs;
    // With /rsar the run needs no licence click and does not start the product when it ends.
    options.strCommandLine = L"/rsar";
    CRunningSetup setup(options);
    // Nobody accepts the licence: the run moves on by itself.
    SetupRunResult result =
        CloseFinishPage(setup, WaitForPage(setup.GetProcessId(), DriverPageFinish, c_dwRunTimeoutMs), L"Installation successful.");
    EXPECT_TRUE(IsProductInstalledForTest(c_szTessalCode));
    EXPECT_FALSE(HasCall(ReadStubCalls(), "bpts", ""));
}

std::wstring ReadInstalledVersion()
{
    WCHAR szVersion[64] = {};
    // One WCHAR short of the 64-WCHAR buffer (126 of 128 bytes), so the zeroed last WCHAR stays a
    // terminator.
    DWORD cbVersion = sizeof(szVersion) - sizeof(WCHAR);
    // Reads DisplayVersion under HKLM\Software, which a 32-bit process sees through the 32-bit
    // registry view.
    RegGetValueW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Brantlow Project Tessal",
                 L"DisplayVersion", RRF_RT_REG_SZ, nullptr, szVersion, &cbVersion);
    return szVersion;
}

TEST_F(InstallRunTest, AnOlderProductIsRemovedBeforeTheNewOneInstalls)
{
    // A 64-bit test process would read the 64-bit registry view, where the product's version is
    // not registered.
    if (sizeof(void*) != 4)
    {
        GTEST_SKIP() << "the product registers its version for 32-bit programs; the shipped setup is the 32-bit one";
    }
    ASSERT_EQ(0u, InstallProductFile(GetServerRoot() + L"fixtures\\BPTS-old.msi"));
    ASSERT_EQ(L"1.0.0.0", ReadInstalledVersion());
    CRunningSetup setup(FullRunOptions());
    HWND hFinish = ExpectFinishPage(setup, L"Installation successful.");
    ASSERT_NE(nullptr, hFinish);
    ClickButton(hFinish, IDC_BUTTON_RIGHT);
    SetupRunResult result = setup.Wait();
    EXPECT_EQ(0u, result.dwExitCode);
    EXPECT_TRUE(result.boxes.empty());
    EXPECT_EQ(L"2.0.0.0", ReadInstalledVersion());
    EXPECT_TRUE(IsProductInstalledForTest(c_szTessalCode));
}

TEST_F(InstallRunTest, CancelDuringADownloadEndsOnTheCancelledPage)
{
    // The first download stalls for 60 s, so the cancel lands in the middle of a transfer.
    SetServerFaults("{\"/esd/en/tessal/installfiles/VC9/vcredist_x86.exe\": {\"mode\": \"stall\", \"seconds\": 60}}");
    // The cancel question is answered Yes.
    CRunningSetup setup(CancelQuestionRun(IDYES));
    HWND hProgress = AcceptLicence(setup);
    ASSERT_NE(nullptr, hProgress);
    // Gives the stalled download time to show on the progress page.
    Sleep(1500);
    EXPECT_EQ(L"Installation in progress...", GetControlText(hProgress, IDC_TITLE));
    EXPECT_NE(std::wstring::npos, GetControlText(hProgress, IDC_DETAIL).find(L"Downloading:  Microsoft Visual C++ 2008"))
        << GetControlText(hProgress, IDC_DETAIL).c_str();
    // The progress page offers only the right button, which cancels.
    EXPECT_FALSE(IsControlVisible(hProgress, IDC_BUTTON_LEFT));
    ClickButton(hProgress, IDC_BUTTON_RIGHT);
    // 120 s is twice the stall, so the page still arrives even if the cancel waits for the stall
    // to end.
    HWND hFinish = WaitForPage(setup.GetProcessId(), DriverPageFinish, 120000);
    ASSERT_NE(nullptr, hFinish);
    EXPECT_EQ(L"Installation canceled.", GetControlText(hFinish, IDC_TITLE));
    EXPECT_EQ(L"Click Finish to exit this installation program.", GetControlText(hFinish, IDC_DETAIL));
    EXPECT_EQ(L"Finish", GetControlText(hFinish, IDC_BUTTON_RIGHT));
    EXPECT_FALSE(IsControlVisible(hFinish, IDC_BUTTON_LEFT));
    ClickButton(hFinish, IDC_BUTTON_RIGHT);
    SetupRunResult result = setup.Wait();
    EXPECT_EQ(0u, result.dwExitCode);
    // Nothing ran, because the cancel came before the first package arrived.
    EXPECT_TRUE(ReadStubCalls().empty()) << ReadStubCalls();
}

TEST_F(InstallRunTest, CancelDuringTheProductsInstallEndsOnTheCancelledPage)
{
    CRunningSetup setup(CancelQuestionRun(IDYES));
    HWND hProgress = AcceptLicence(setup);
    ASSERT_NE(nullptr, hProgress);
    bool fInstalling = false;
    // Polls for up to 2400 × 25 ms = 60 s for the product's own install to show.
    for (int i = 0; i < 2400 && !fInstalling; ++i)
    {
        fInstalling = GetControlText(hProgress, IDC_DETAIL).find(L"Installing:  Brantlow Project Tessal") != std::wstring::npos;
        if (!fInstalling)
        {
            Sleep(25);
        }
    }
    ASSERT_TRUE(fInstalling) << "the product's install was never seen";
    // The workers are held at their next test from this click on; the
    // installer's handler answers IDCANCEL once the question says Yes.
    ClickButton(hProgress, IDC_BUTTON_RIGHT);
    SetupRunResult result =
        CloseFinishPage(setup, WaitForPage(setup.GetProcessId(), DriverPageFinish, c_dwRunTimeoutMs), L"Installation canceled.");
    ASSERT_FALSE(result.boxes.empty());
    EXPECT_EQ(L"Do you really want to terminate the installation of Project Tessal?", result.boxes[0].strText);
    // Wine's installer ignores the cancel and completes; what it returned is
    // in the trace, and nothing was installed after it.
    std::wstring strTrace = result.GetTrace();
    // The last MsiInstallProduct call in the trace is the product's; its package name and its
    // return line must follow it.
    size_t iLastCall = strTrace.rfind(L"[Info] Calling MsiInstallProduct");
    ASSERT_NE(std::wstring::npos, iLastCall) << strTrace.c_str();
    EXPECT_NE(std::wstring::npos, strTrace.find(L"BPTS.msi", iLastCall)) << strTrace.c_str();
    EXPECT_NE(std::wstring::npos, strTrace.find(L"[Info] MsiInstallProduct returned ", iLastCall)) << strTrace.c_str();
}

TEST_F(InstallRunTest, CancelThenNoLetsTheInstallationGoOn)
{
    // The first transfer is slow enough to ask the question during it.
    SetServerFaults("{\"/esd/en/tessal/installfiles/VC9/vcredist_x86.exe\": {\"mode\": \"throttle\", \"rate\": 20000}}");
    // The question is answered No, and the run carries on.
    CRunningSetup setup(CancelQuestionRun(IDNO));
    HWND hProgress = AcceptLicence(setup);
    ASSERT_NE(nullptr, hProgress);
    // Half a second into the throttled transfer, the progress page is captured.
    Sleep(500);
    SaveScreenshot(L"progress");
    ClickButton(hProgress, IDC_BUTTON_RIGHT);
    HWND hFinish = WaitForPage(setup.GetProcessId(), DriverPageFinish, c_dwRunTimeoutMs);
    ASSERT_NE(nullptr, hFinish);
    EXPECT_EQ(L"Installation successful.", GetControlText(hFinish, IDC_TITLE));
    SaveScreenshot(L"finish-success");
    ClickButton(hFinish, IDC_BUTTON_RIGHT);
    SetupRunResult result = setup.Wait();
    EXPECT_EQ(0u, result.dwExitCode);
    // Exactly one box, the question, with its caption.
    ASSERT_TRUE(ShowedOneBox(result, L"Do you really want to terminate the installation of Project Tessal?", L"Cancel Installation"));
    EXPECT_TRUE(IsProductInstalledForTest(c_szTessalCode));
}

namespace
{
// Polls until the condition holds; false when the time ran out.
template <typename F>
bool WaitUntil(DWORD dwTimeoutMs, F fnCondition)
{
    // Checks every 50 ms until the deadline, then once more after it, so a condition met during
    // the last sleep still counts. A zero timeout checks once.
    for (ULONGLONG ullEnd = GetTickCount64() + dwTimeoutMs; GetTickCount64() < ullEnd; Sleep(50))
    {
        if (fnCondition())
        {
            return true;
        }
    }
    return fnCondition();
}

// One line per page for the demo's reader: the page, its title, its state.
void ReportDemoPage(const char* szPage, HWND hPage, LPCWSTR szState)
{
    std::wstring strTitle = GetControlText(hPage, IDC_TITLE);
    printf("page %s: \"%ls\" (%ls)\n", szPage, strTitle.c_str(), szState);
    // Flushing keeps these lines in order with the test framework's own output.
    fflush(stdout);
}
}

TEST_F(InstallRunTest, TypicalRunInstallsEveryPackageAndLaunchesTheProduct)
{
    SetupRunOptions options;
    options.dwTimeoutMs = c_dwRunTimeoutMs;
    int nFoldersBefore = CountGuidFolders();
    CRunningSetup setup(options);
    HWND hSplash = WaitForWizardControl(setup.GetProcessId(), IDC_BACKGROUND, 30000);
    // The window holding IDC_BACKGROUND counts as the splash only while it has no country box;
    // otherwise the licence page is already up and no splash picture is taken.
    if (hSplash && !GetDlgItem(hSplash, IDC_COUNTRY))
    {
        SaveScreenshot(L"typical-1-splash");
    }
    HWND hLicence = WaitForPage(setup.GetProcessId(), DriverPageLicense, 30000);
    ASSERT_NE(nullptr, hLicence);
    // The pictures show each page once it is ready: the licence with its
    // countries and text, the progress page with a package under way.
    bool fLicenceReady = WaitUntil(10000, [hLicence] {
        // The page is ready when the country box has entries and the licence text is filled.
        return SendDlgItemMessageW(hLicence, IDC_COUNTRY, CB_GETCOUNT, 0, 0) > 0 && !GetControlText(hLicence, IDC_LICENSE_TEXT).empty();
    });
    EXPECT_TRUE(fLicenceReady);
    ReportDemoPage("licence", hLicence, fLicenceReady ? L"countries and text shown" : L"not filled");
    SaveScreenshot(L"typical-2-licence");
    // The left button on the licence page accepts it.
    ClickButton(hLicence, IDC_BUTTON_LEFT);
    HWND hProgress = WaitForPage(setup.GetProcessId(), DriverPageProgress, 30000);
    // The progress picture is optional: it is taken only when a package line shows within 30 s.
    if (hProgress && WaitUntil(30000, [hProgress] {
            std::wstring strLines = GetControlText(hProgress, IDC_DETAIL);
            return strLines.find(L"Downloading: ") != std::wstring::npos ||
                   strLines.find(L"Installing: ") != std::wstring::npos ||
                   strLines.find(L"Completed: ") != std::wstring::npos;
        }))
    {
        ReportDemoPage("progress", hProgress, L"a package under way");
        SaveScreenshot(L"typical-3-progress");
    }
    HWND hFinish = WaitForPage(setup.GetProcessId(), DriverPageFinish, c_dwRunTimeoutMs);
    ASSERT_NE(nullptr, hFinish);
    ReportDemoPage("finish", hFinish, L"done");
    SaveScreenshot(L"typical-4-finish");
    EXPECT_EQ(L"Installation successful.", GetControlText(hFinish, IDC_TITLE));
    EXPECT_EQ(L"Brantlow Project Tessal is installed and ready to use.", GetControlText(hFinish, IDC_SUBTITLE));
    EXPECT_EQ(L"Click Launch Now to start the program.", GetControlText(hFinish, IDC_DETAIL));
    EXPECT_EQ(L"Close", GetControlText(hFinish, IDC_BUTTON_RIGHT));
    EXPECT_EQ(L"Launch Now", GetControlText(hFinish, IDC_BUTTON_LEFT));
    EXPECT_TRUE(IsControlVisible(hFinish, IDC_BUTTON_LEFT));
    // Launch Now closes the wizard and starts the product.
    ClickButton(hFinish, IDC_BUTTON_LEFT);
    SetupRunResult result = setup.Wait();
    EXPECT_FALSE(result.fTimedOut);
    EXPECT_EQ(0u, result.dwExitCode);
    EXPECT_TRUE(result.boxes.empty());

    EXPECT_TRUE(IsProductInstalledForTest(c_szTessalCode));
    // Only the MSXML package of the machine's native bitness installs.
    EXPECT_TRUE(IsProductInstalledForTest(IsNative64Bit() ? c_szMsxml64Code : c_szMsxml32Code));
    EXPECT_FALSE(IsProductInstalledForTest(IsNative64Bit() ? c_szMsxml32Code : c_szMsxml64Code));
    EXPECT_EQ(nFoldersBefore, CountGuidFolders());

    // The launched product gets a moment to start and record itself.
    std::string strCalls;
    // The product starts after the wizard closes, so this polls for up to 100 × 100 ms = 10 s for
    // its record.
    for (int i = 0; i < 100 && strCalls.find("bpts.exe|") == std::string::npos; ++i)
    {
        Sleep(100);
        strCalls = ReadStubCalls();
    }
    EXPECT_TRUE(HasCall(strCalls, "vcredist_x86", "/Q")) << strCalls;
    // The 64-bit redistributable runs only on a 64-bit machine.
    EXPECT_EQ(IsNative64Bit(), HasCall(strCalls, "vcredist_x64", "/Q")) << strCalls;
    EXPECT_TRUE(HasCall(strCalls, "dotNetFx35setup", "/qb /norestart")) << strCalls;
    EXPECT_TRUE(HasCall(strCalls, "DXSETUP.exe", "/silent")) << strCalls;
    EXPECT_TRUE(HasCall(strCalls, "bpts.exe", "")) << strCalls;
    // Manifest order: each runtime before the next.
    EXPECT_LT(strCalls.find("vcredist_x86"), strCalls.find("dotNetFx35setup"));
    EXPECT_LT(strCalls.find("dotNetFx35setup"), strCalls.find("DXSETUP.exe"));
    // The product's package name came from the TESSAL_INSTALLZIP resource.
    EXPECT_TRUE(result.HasTraceLine(L"[Resource] lpName = TESSAL_INSTALLZIP, lpBuf = BPTS.msi\n"));
}

TEST_F(InstallRunTest, AnInstallThatEndsUnderTheCancelQuestionIsReportedAsCompleted)
{
    // DXSETUP sleeps for 3 s, long enough for the question to open while it runs.
    CScopedEnvironment sleep(L"TESSAL_STUB_SLEEP_DXSETUP", L"3000");
    // The question stays open until the test answers it.
    SetupRunOptions options = CancelQuestionRun(0);
    // In this build DXSETUP is the last program, so its end is the end of the run.
    options.strExe = L"TessalSetup-last-program.exe";
    CRunningSetup setup(options);
    HWND hProgress = AcceptLicence(setup);
    ASSERT_NE(nullptr, hProgress);
    // Polls for up to 60 s for DXSETUP to start.
    for (int i = 0; i < 2400 && !HasCall(ReadStubCalls(), "DXSETUP", "/silent"); ++i)
    {
        Sleep(25);
    }
    ASSERT_TRUE(HasCall(ReadStubCalls(), "DXSETUP", "/silent")) << "the last program never started";
    ClickButton(hProgress, IDC_BUTTON_RIGHT);
    HWND hQuestion = nullptr;
    // Waits up to 400 × 25 ms = 10 s for the question box.
    for (int i = 0; i < 400 && !hQuestion; ++i)
    {
        Sleep(25);
        hQuestion = FindMessageBox(setup.GetProcessId(), L"Do you really want to terminate");
    }
    ASSERT_NE(nullptr, hQuestion);
    // The last program ends and the run with it while the question is open:
    // no finish page beneath the question.
    Sleep(5000);
    EXPECT_EQ(nullptr, WaitForPage(setup.GetProcessId(), DriverPageFinish, 0));
    // Posts the Yes click to the box.
    PostMessageW(hQuestion, WM_COMMAND, MAKEWPARAM(IDYES, BN_CLICKED), 0);
    HWND hFinish = WaitForPage(setup.GetProcessId(), DriverPageFinish, 30000);
    SetupRunResult result = CloseFinishPage(setup, hFinish, L"Installation successful.");
    // Answering Yes after the run has ended must still reach the success page without a crash.
    EXPECT_FALSE(result.fCrashed);
}

TEST_F(InstallRunTest, ATemporaryFolderNamedInOtherScriptsInstallsEveryArchive)
{
    // Cyrillic and CJK, which the Western ANSI code page cannot hold.
    const std::wstring strTemp = GetTempFolder() + L"\u041f\u0440\u043e\u0444\u0438\u043b\u044c-\u7528\u6237";
    // Created here; during the run, TEMP and TMP point at it.
    CreateDirectoryW(strTemp.c_str(), nullptr);
    ASSERT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(strTemp.c_str()));
    SetupRunResult result;
    {
        // Both variables are set only inside this block, so the rest of the test uses the usual
        // temp folder.
        CScopedEnvironment temp(L"TEMP", strTemp.c_str());
        CScopedEnvironment tmp(L"TMP", strTemp.c_str());
        result = RunAndCloseFinishPage(L"TessalSetup.exe", L"Installation successful.");
    }
    EXPECT_TRUE(result.boxes.empty()) << (result.boxes.empty() ? "" : std::string(result.boxes[0].strText.begin(),
                                                                                  result.boxes[0].strText.end()));
    EXPECT_TRUE(IsProductInstalledForTest(c_szTessalCode));
    // The setup's own temporary files went there too.
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((strTemp + L"\\ProjectTessalSetup.log").c_str()));
    // Removes the folder and whatever the run left in it.
    DeleteFolderTree(strTemp.c_str());
}
