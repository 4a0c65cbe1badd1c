#include "app/runreport.h"
#include "checks/syschecks.h"
#include "diag/setuplog.h"
#include "diag/trace.h"
#include "manifest/packagefilter.h"
#include "buildconfig.h"

void LogRunStart(LPCWSTR szCommandLine, LPCWSTR szModulePath, LPCWSTR szMode, LPCWSTR szFolder)
{
    CSetupLog& log = CSetupLog::Instance();
    log.Info(L"Command line: [%s]", szCommandLine ? szCommandLine : L"");
    log.Info(L"Setup: %s, release %s, a %d-bit program", szModulePath, TESSAL_SETUP_VERSION_W,
             static_cast<int>(sizeof(void*) * 8));
    OSVERSIONINFOW version = {};
    if (GetWindowsVersion(&version))
    {
        log.Info(L"Windows %u.%u.%u, %s", version.dwMajorVersion, version.dwMinorVersion, version.dwBuildNumber,
                 IsRunningOnWin64() ? L"64-bit" : L"32-bit");
    }
    log.Info(L"Mode: %s%s%s", szMode, szFolder && szFolder[0] ? L" " : L"", szFolder ? szFolder : L"");
    log.Info(L"This log: %s", log.GetReadersPath().c_str());
    DebugMsg(L"[Info] The setup log: %s\n", log.GetReadersPath().c_str());
}

// What the run ended with, read from the wizard once its workers are done.
RunOutcome ReadRunOutcome(const CSetupWizard& wizard, const CPackageInfo* pPackages, bool fAlreadyRunning,
                          bool fLayoutRefused)
{
    RunOutcome outcome;
    outcome.fCompleted = wizard.HasCompleted();
    outcome.fCancelled = wizard.HasCompleted() ? wizard.WasCancelledBeforeEnd() : wizard.WasDeclined();
    outcome.fSystemCheckFailed = !wizard.m_fOsSupported || !wizard.m_fBrowserSupported || !wizard.m_fEnoughDiskSpace;
    outcome.fAlreadyRunning = fAlreadyRunning;
    outcome.fBadCommandLine = fLayoutRefused;
    outcome.pFailed = FindFirstFailure(pPackages);
    outcome.fPackageRestarted = FindRestartedPackage(pPackages) != nullptr;
    // Restart Now in the wizard, or a restart due in an unattended run.
    outcome.fRestartNeeded = wizard.m_fRestart;
    outcome.fRestartStarted = wizard.GetUiMode() == UiModeFull && wizard.m_fRestart;
    return outcome;
}

// The last lines tell how the run ended; an interactive run ends with 0
// whatever happened, so its line says what the code would have told.
void LogRunEnd(bool fUnattended, DWORD dwOutcome)
{
    if (fUnattended)
    {
        CSetupLog::Instance().Write(L"  Exit code %u: %s\n", dwOutcome, DescribeExitCode(dwOutcome));
    }
    else
    {
        CSetupLog::Instance().Write(L"  Outcome %u: %s (exit code 0, as for every interactive run)\n", dwOutcome,
                                    DescribeExitCode(dwOutcome));
    }
}
