/*
 * Checks the mapping from a run's outcome to the exit code that deployment tools read, and the
 * helpers around it. A table of outcomes, some pointing at a failed package, goes through
 * ChooseExitCode, then hand-linked package lists test FindFirstFailure and FindRestartedPackage,
 * and one code's text is checked.
 */
#include "app/exitcode.h"
#include <gtest/gtest.h>

TEST(ExitCodeTest, DeploymentToolsReadTheOutcome)
{
    // Three failed packages: a download failure, an installer failure whose error passes through
    // as the exit code (1625 in, 1625 out), and a program failure whose error 5 becomes the
    // generic 1603.
    CPackageInfo downloadFailed;
    downloadFailed.nStatus.store(StatusDownloadFailed);
    downloadFailed.dwError.store(0x800C0005);
    CPackageInfo msiFailed;
    msiFailed.nStatus.store(StatusInstallFailed);
    msiFailed.dwError.store(1625);
    CPackageInfo programFailed;
    programFailed.nStatus.store(StatusInstallFailed);
    programFailed.dwError.store(5);
    struct
    {
        const char* szCase;
        RunOutcome outcome;
        DWORD dwExitCode;
    } const rgCases[] = {
        {"all installed", {true, false, false, false, false, false, false, nullptr}, 0},
        {"restart needed", {true, false, false, false, false, true, false, nullptr}, 3010},
        {"restart started", {true, false, false, false, false, true, true, nullptr}, 1641},
        {"cancelled", {true, true, false, false, false, false, false, &downloadFailed}, 1602},
        {"already running", {false, false, false, true, false, false, false, nullptr}, 1618},
        {"system check", {false, false, true, false, false, false, false, nullptr}, 1603},
        {"manifest fault", {false, false, false, false, false, false, false, nullptr}, 1603},
        {"download failed", {true, false, false, false, false, false, false, &downloadFailed}, 1603},
        {"installer code", {true, false, false, false, false, true, false, &msiFailed}, 1625},
        {"program code", {true, false, false, false, false, false, false, &programFailed}, 1603},
        {"bad command line", {false, false, false, false, true, false, false, nullptr}, 87},
        // A package that restarts the machine itself, even under /norestart.
        {"package restarted", {true, false, false, false, false, true, false, nullptr, true}, 1641},
        {"package restarted, closed at the end", {true, true, false, false, false, false, false, nullptr, true}, 1641},
        {"package restarted after a failure", {true, false, false, false, false, false, false, &downloadFailed, true},
         1603},
    };
    // The table fixes the ordering: a cancel beats a failed download (1602, not 1603), a failure
    // beats both a needed restart (1625) and a package's own restart (1603), and a package restart
    // gives 1641 even without a needed restart.
    for (const auto& c : rgCases)
    {
        EXPECT_EQ(c.dwExitCode, ChooseExitCode(c.outcome)) << c.szCase;
    }
    // The first failure in list order decides.
    msiFailed.pNext = &downloadFailed;
    CPackageInfo installed;
    installed.nStatus.store(StatusInstalled);
    installed.pNext = &msiFailed;
    EXPECT_EQ(&msiFailed, FindFirstFailure(&installed));
    // Unlinked again, so the lone installed package shows that a list without failures gives
    // nullptr.
    msiFailed.pNext = nullptr;
    installed.pNext = nullptr;
    EXPECT_EQ(nullptr, FindFirstFailure(&installed));
    EXPECT_STREQ(L"installed; a restart is needed and was not made", DescribeExitCode(3010));
    installed.fRestartStarted.store(true);
    msiFailed.pNext = &installed;
    EXPECT_EQ(&installed, FindRestartedPackage(&msiFailed));
}
