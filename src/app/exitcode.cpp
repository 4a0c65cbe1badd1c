/*
 * Turns the end of a run into a single exit code under the Windows Installer's conventions, and
 * gives each code a short line of text. Two walks over the linked package list find the first
 * failed package and the one that started a machine restart, for the caller's RunOutcome.
 */
#include "app/exitcode.h"

namespace
{
bool IsInstallerCode(DWORD dwCode)
{
    // The Windows Installer's own error range, 1600 to 1699.
    return dwCode >= 1600 && dwCode <= 1699;
}
}

const CPackageInfo* FindFirstFailure(const CPackageInfo* pPackages)
{
    for (const CPackageInfo* pPackage = pPackages; pPackage; pPackage = pPackage->pNext)
    {
        // Each package's status is read once through its atomic.
        int nStatus = pPackage->nStatus.load();
        if (nStatus == StatusDownloadFailed || nStatus == StatusInstallFailed)
        {
            return pPackage;
        }
    }
    return nullptr;
}

const CPackageInfo* FindRestartedPackage(const CPackageInfo* pPackages)
{
    for (const CPackageInfo* pPackage = pPackages; pPackage; pPackage = pPackage->pNext)
    {
        if (pPackage->fRestartStarted.load())
        {
            return pPackage;
        }
    }
    return nullptr;
}

// The order of the checks is the precedence: a bad command line and an already running setup come
// before everything, and a package's restart with no failure comes before a cancel.
DWORD ChooseExitCode(const RunOutcome& outcome)
{
    if (outcome.fBadCommandLine)
    {
        return ERROR_INVALID_PARAMETER;
    }
    if (outcome.fAlreadyRunning)
    {
        return ERROR_INSTALL_ALREADY_RUNNING;
    }
    if (outcome.fPackageRestarted && !outcome.pFailed)
    {
        // The machine is going down whatever else the run would have said.
        return EXIT_RESTART_STARTED;
    }
    if (outcome.fCancelled)
    {
        return ERROR_INSTALL_USEREXIT;
    }
    if (outcome.fSystemCheckFailed || !outcome.fCompleted)
    {
        return ERROR_INSTALL_FAILURE;
    }
    if (outcome.pFailed)
    {
        // A download's own code is the URL service's, which a deployment
        // tool cannot judge; an installer's 16xx code it can.
        DWORD dwError = outcome.pFailed->dwError.load();
        bool fInstall = outcome.pFailed->nStatus.load() == StatusInstallFailed;
        // An install that failed with 1603 passes 1603 through, while a failed download or an
        // install that ended with 5 becomes ERROR_INSTALL_FAILURE.
        return fInstall && IsInstallerCode(dwError) ? dwError : ERROR_INSTALL_FAILURE;
    }
    if (outcome.fRestartNeeded)
    {
        // A restart that is needed gives 1641 once it was started, otherwise 3010.
        return outcome.fRestartStarted ? EXIT_RESTART_STARTED : ERROR_SUCCESS_REBOOT_REQUIRED;
    }
    return ERROR_SUCCESS;
}

LPCWSTR DescribeExitCode(DWORD dwExitCode)
{
    switch (dwExitCode)
    {
    case ERROR_SUCCESS:
        return L"everything is installed";
    case ERROR_SUCCESS_REBOOT_REQUIRED:
        return L"installed; a restart is needed and was not made";
    case EXIT_RESTART_STARTED:
        return L"installed; the restart was started";
    case ERROR_INSTALL_USEREXIT:
        return L"cancelled";
    case ERROR_INSTALL_ALREADY_RUNNING:
        return L"another setup is already running";
    case ERROR_INVALID_PARAMETER:
        return L"bad command line or log path";
    case ERROR_INSTALL_FAILURE:
        return L"the installation failed";
    default:
        // This covers any 16xx installer code passed through from a failed package.
        return L"a package failed to install";
    }
}
