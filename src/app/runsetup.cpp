#include "app/runsetup.h"
#include "app/cmdline.h"
#include "app/exitcode.h"
#include "app/launch.h"
#include "app/layoutrun.h"
#include "app/plan.h"
#include "app/runreport.h"
#include "app/setupmutex.h"
#include "app/restart.h"
#include "checks/syschecks.h"
#include "diag/heapstr.h"
#include "diag/msgbox.h"
#include "diag/safestr.h"
#include "diag/setuplog.h"
#include "diag/trace.h"
#include "engine/download.h"
#include "engine/layout.h"
#include "engine/workers.h"
#include "manifest/manifest.h"
#include "manifest/packagefilter.h"
#include "platform/owners.h"
#include "platform/syslib.h"
#include "buildconfig.h"
#include "ui/wizard.h"
#include <memory>
#include <new>

namespace
{
constexpr int c_cchTitle = 512;

// Everything the run holds between its steps.
struct CRunState
{
    HINSTANCE hInstance;
    LPWSTR szCommandLine;
    WCHAR szTitle[c_cchTitle];
    WCHAR szModulePath[MAX_PATH];
    CSetupWizard& wizard;
    // The single-instance mutex, closed when the run ends.
    CHandleOwner mutex;
    CHeapString strOperation;
    CHeapString strDatabase;
    CHeapString strBaseUrl;
    CPackageInfo* pPackages;
    // The command line has managed switches, which were checked already.
    bool fManaged;
    bool fAlreadyRunning;
    // "/layout <folder>", and whether its folder was refused.
    LPCWSTR szLayoutFolder;
    bool fLayoutRefused;
};

// Shown when a system check fails: the finish page names the failure and
// the run waits for the user to close the wizard.
void RunFailureTail(CSetupWizard& wizard)
{
    if (wizard.GetUiMode() != UiModeFull)
    {
        // Unattended: the failure's box was logged, and the exit code says it.
        return;
    }
    wizard.SetPage(PageFinish);
    wizard.RefreshStatus();
    wizard.RunMessageLoop();
}

// The end of a failed system check: its box, its flag for the finish page,
// and the page. Always false, so that the caller's step ends the run.
bool FailSystemCheck(CRunState& run, UINT nMessageId, bool* pfCheckPassed)
{
    ReportErrorById(run.hInstance, run.wizard.GetOwnerWindow(), run.szTitle, nMessageId);
    *pfCheckPassed = false;
    RunFailureTail(run.wizard);
    return false;
}

// The end of a step that ran out of memory: its box. Always false.
bool FailOutOfMemory(const CRunState& run)
{
    ReportOutOfMemory(run.hInstance, run.wizard.GetOwnerWindow(), run.szTitle);
    return false;
}

// Reads a required global entry; false ends the run after its report.
bool LoadRequiredEntry(CRunState& run, LPCWSTR szName, CHeapString& strValue)
{
    DWORD dwResult = LoadManifestString(run.hInstance, szName, strValue.Slot());
    if (dwResult == ERROR_OUTOFMEMORY)
    {
        return FailOutOfMemory(run);
    }
    if (dwResult != ERROR_SUCCESS)
    {
        ReportMissingResource(run.hInstance, run.wizard.GetOwnerWindow(), run.szTitle, szName);
        return false;
    }
    return true;
}

bool LoadOperation(CRunState& run)
{
    DWORD dwResult = LoadManifestString(run.hInstance, L"OPERATION", run.strOperation.Slot());
    if (dwResult == ERROR_OUTOFMEMORY)
    {
        return FailOutOfMemory(run);
    }
    if (dwResult == ERROR_SUCCESS)
    {
        return true;
    }
    const WCHAR szDefault[] = L"DEFAULT";
    run.strOperation.Reset(AllocString(ARRAYSIZE(szDefault)));
    if (!run.strOperation.Get())
    {
        return FailOutOfMemory(run);
    }
    if (FAILED(SafeCopy(run.strOperation.Get(), ARRAYSIZE(szDefault), szDefault)))
    {
        ReportErrorById(run.hInstance, run.wizard.GetOwnerWindow(), run.szTitle, IDS_INTERNAL_ERROR);
        return false;
    }
    return true;
}

// The operating system and the browser; false ends the run on the failure
// page.
bool PassSystemChecks(CRunState& run)
{
    if (!IsOsSupported())
    {
        return FailSystemCheck(run, IDS_OS_NOT_SUPPORTED, &run.wizard.m_fOsSupported);
    }
    if (!IsBrowserSupported())
    {
        return FailSystemCheck(run, IDS_BROWSER_NOT_SUPPORTED, &run.wizard.m_fBrowserSupported);
    }
    return true;
}

// Takes the single-instance mutex; false when another setup holds it. A
// mutex made by a setup of another account cannot even be opened here
// (access denied): that setup is running all the same.
bool TakeSingleInstance(CRunState& run)
{
    HANDLE hMutex = CreateMutexW(nullptr, FALSE, SETUP_MUTEX_NAME);
    DWORD dwMutexError = GetLastError();
    if (!hMutex)
    {
        run.fAlreadyRunning = dwMutexError == ERROR_ACCESS_DENIED;
        return false;
    }
    run.mutex.Reset(hMutex);
    run.fAlreadyRunning = dwMutexError == ERROR_ALREADY_EXISTS;
    return !run.fAlreadyRunning;
}

// The manifest's global entries and the admin arguments; false ends the run
// after its box.
bool LoadGlobalEntries(CRunState& run, RunMode nMode)
{
    CSetupWizard& wizard = run.wizard;
    if (!LoadOperation(run))
    {
        return false;
    }
    if (nMode == RunAdmin && !run.fManaged && CheckAdminArgs(run.szCommandLine) == ERROR_BAD_ARGUMENTS)
    {
        ShowUsage(run.hInstance, wizard.GetOwnerWindow(), run.szTitle);
        return false;
    }
    if (!IsOperationAccepted(run.strOperation.Get()))
    {
        DebugMsg(L"[Error] Operation %s is not valid for a package\n", run.strOperation.Get());
        ReportSystemError(run.hInstance, wizard.GetOwnerWindow(), run.szTitle, IDS_BAD_OPERATION,
                          run.strOperation.Get());
        return false;
    }
    return LoadRequiredEntry(run, L"TESSALDB", run.strDatabase) && LoadRequiredEntry(run, L"BASEURL", run.strBaseUrl);
}

// The package list and the disk space; false ends the run (on the failure
// page when the space is short).
bool PreparePackages(CRunState& run)
{
    DWORD dwResult = BuildPackageList(run.hInstance, run.strBaseUrl.Get(), MakeVersionFileFetcher(&run.wizard.m_link),
                                      &run.pPackages);
    if (dwResult == ERROR_OUTOFMEMORY)
    {
        return FailOutOfMemory(run);
    }
    if (dwResult != ERROR_SUCCESS)
    {
        return false;
    }
    if (!HasEnoughDiskSpace(SumDiskSpace(run.pPackages)))
    {
        return FailSystemCheck(run, IDS_NOT_ENOUGH_DISK_SPACE, &run.wizard.m_fEnoughDiskSpace);
    }
    return true;
}

// A "/layout" run's files in place of the package list; false ends the run
// (on the failure page when the space is short).
bool PrepareLayout(CRunState& run)
{
    DWORD dwResult = PrepareLayoutRun(run.hInstance, run.szTitle, run.szModulePath, run.szLayoutFolder,
                                      run.strBaseUrl.Get(), run.wizard, &run.pPackages);
    run.fLayoutRefused = dwResult == ERROR_BAD_PATHNAME;
    if (dwResult == ERROR_OUTOFMEMORY)
    {
        return FailOutOfMemory(run);
    }
    if (dwResult == ERROR_DISK_FULL)
    {
        return FailSystemCheck(run, IDS_NOT_ENOUGH_DISK_SPACE, &run.wizard.m_fEnoughDiskSpace);
    }
    return dwResult == ERROR_SUCCESS;
}

// Steps from the system checks to the message loop; returning ends the run.
void RunInstall(CRunState& run, RunMode nMode, bool fRestarted)
{
    CSetupWizard& wizard = run.wizard;
    wizard.Init(run.hInstance);
    // After the splash is up, which they would only delay.
    PinSystemLibraries();
    if (!PassSystemChecks(run) || !TakeSingleInstance(run) || !LoadGlobalEntries(run, nMode) ||
        !(run.szLayoutFolder ? PrepareLayout(run) : PreparePackages(run)))
    {
        return;
    }
    if (!run.szLayoutFolder &&
        !CheckLayoutSourceFiles(run.hInstance, wizard.GetOwnerWindow(), run.szTitle, run.pPackages))
    {
        return;
    }
    // Closed while it fetched the version file: the user is gone.
    if (wizard.IsClosed() && wizard.GetUiMode() == UiModeFull)
    {
        return;
    }
    HANDLE hInstallThread = nullptr;
    HANDLE hDownloadThread = nullptr;
    if (CreateWorkerThreads(run.hInstance, run.pPackages, &wizard.m_link, &hInstallThread, &hDownloadThread) !=
        ERROR_SUCCESS)
    {
        FailOutOfMemory(run);
        return;
    }
    wizard.Start(hInstallThread, hDownloadThread, run.pPackages);
    // An unattended run is on its progress page already.
    if (fRestarted && wizard.GetUiMode() == UiModeFull)
    {
        wizard.SetPage(PageProgress);
        wizard.ResumeWorkers();
        wizard.RefreshStatus();
    }
    wizard.RunMessageLoop();
}
}

bool IsOperationAccepted(LPCWSTR szOperation)
{
    return szOperation && (IsTextEqualNoCase(szOperation, L"INSTALL") || IsTextEqualNoCase(szOperation, L"INSTALLUPD") ||
                           IsTextEqualNoCase(szOperation, L"DEFAULT"));
}

namespace
{
// Runs the install and waits for the worker threads; false when one of
// them is still busy, and so still points at the wizard.
bool RunInstallAndStopWorkers(CRunState& run, RunMode nMode, bool fRestarted, CSetupWizard& wizard)
{
    RunInstall(run, nMode, fRestarted);
    if (!wizard.StopWorkers(WORKER_STOP_BOUND_MS))
    {
        DebugMsg(L"[Info] A worker thread is still busy at the end of the run\n");
        wizard.DestroyWindows();
        return false;
    }
    return true;
}

// The files of the run come from this layout from now on, if any.
void UseLayoutSource(const std::wstring& strSource)
{
    if (!strSource.empty())
    {
        CSetupLog::Instance().Write(L"  Installing from the layout in %s\n", strSource.c_str());
    }
    SetLayoutSource(strSource.c_str());
}

// A run with managed switches; returns whether the machine is to restart.
// *pdwExitCode is what an unattended run reports.
bool RunManaged(CRunState& run, ManagedOptions options, DWORD dwParse, CSetupWizard& wizard, bool* pfWorkersStopped,
                DWORD* pdwExitCode)
{
    const bool fUnattended = options.IsUnattended();
    RunOutcome outcome;
    // As the restarted setup must get it: the platform starts that one in
    // another current folder. A path that has no full form stays as given.
    const std::wstring strFullLog = GetFullPath(options.strLogPath.c_str());
    options.strLogPath = strFullLog.empty() ? options.strLogPath : strFullLog;
    if (dwParse == ERROR_SUCCESS && !options.strLogPath.empty() &&
        !CSetupLog::Instance().AddCopy(options.strLogPath.c_str()))
    {
        DWORD dwLogError = GetLastError();
        CSetupLog::Instance().Write(L"  Command line: the log file %s cannot be opened (%u)\n",
                                    options.strLogPath.c_str(), dwLogError);
        // The setup that holds the same log is the one that is running,
        // though it may not have taken its mutex yet.
        if (dwLogError == ERROR_SHARING_VIOLATION && WaitForAnotherSetup(OTHER_SETUP_WAIT_MS))
        {
            outcome.fAlreadyRunning = true;
            *pdwExitCode = ChooseExitCode(outcome);
            return false;
        }
        dwParse = ERROR_BAD_ARGUMENTS;
    }
    std::wstring strSource;
    if (dwParse == ERROR_SUCCESS && !ChooseLayoutSource(run.szModulePath, options.strSourceFolder, &strSource))
    {
        CSetupLog::Instance().Write(L"  Command line: %s holds no layout (no installfiles folder)\n",
                                    options.strSourceFolder.c_str());
        dwParse = ERROR_BAD_ARGUMENTS;
    }
    // A layout run writes a layout; it never reads one.
    UseLayoutSource(options.strLayoutFolder.empty() ? strSource : std::wstring());
    if (!options.strSourceFolder.empty())
    {
        options.strSourceFolder = strSource;
    }
    run.szLayoutFolder = options.strLayoutFolder.empty() ? nullptr : options.strLayoutFolder.c_str();
    LPCWSTR szMode = run.szLayoutFolder ? (options.fVerify ? L"verify the layout in" : L"layout into")
                     : options.fPlan    ? L"plan"
                     : options.fQuiet   ? L"quiet"
                     : options.fPassive ? L"passive"
                                        : L"interactive";
    LogRunStart(run.szCommandLine, run.szModulePath, szMode, run.szLayoutFolder);
    if (dwParse != ERROR_SUCCESS)
    {
        if (!fUnattended)
        {
            ShowUsage(run.hInstance, nullptr, run.szTitle);
        }
        outcome.fBadCommandLine = true;
        *pdwExitCode = ChooseExitCode(outcome);
        return false;
    }
    run.fManaged = true;
    if (options.fPlan && !options.fVerify)
    {
        *pdwExitCode = LoadGlobalEntries(run, RunNormal)
                           ? MakePlan(run.hInstance, run.strBaseUrl.Get(), options.strPlanPath.c_str(),
                                      MakeVersionFileFetcher(&wizard.m_link))
                           : ERROR_INSTALL_FAILURE;
        return false;
    }
    if (options.fVerify)
    {
        *pdwExitCode = LoadGlobalEntries(run, RunNormal)
                           ? VerifyLayoutRun(run.hInstance, run.szLayoutFolder, run.strBaseUrl.Get(),
                                             options.strPlanPath.c_str())
                           : ERROR_INSTALL_FAILURE;
        return false;
    }
    wizard.SetUiMode(options.fQuiet ? UiModeQuiet : (options.fPassive ? UiModePassive : UiModeFull),
                     ComposeRestartCommandLine(options));
    wizard.m_fNeverRestart = options.fNoRestart;
    *pfWorkersStopped = RunInstallAndStopWorkers(run, options.fAdmin ? RunAdmin : RunNormal, options.fRestarted, wizard);
    outcome = ReadRunOutcome(wizard, run.pPackages, run.fAlreadyRunning, run.fLayoutRefused);
    if (run.szLayoutFolder)
    {
        LogLayoutCounts();
    }
    if (fUnattended)
    {
        outcome.fRestartStarted = outcome.fRestartNeeded && options.fForceRestart && !options.fNoRestart;
        if (outcome.fRestartNeeded && !outcome.fRestartStarted && !outcome.fPackageRestarted)
        {
            CSetupLog::Instance().Write(L"  Unattended: a restart is needed and was not made\n");
        }
    }
    *pdwExitCode = ChooseExitCode(outcome);
    // A package that restarts the machine itself needs no second request.
    return fUnattended ? outcome.fRestartStarted && !outcome.fPackageRestarted : wizard.m_fRestart;
}

// A run without managed switches, whose first token decides; returns
// whether the machine is to restart.
bool RunByFirstToken(CRunState& run, CSetupWizard& wizard, bool* pfWorkersStopped)
{
    RunMode nMode = GetRunMode(run.szCommandLine);
    std::wstring strSource;
    ChooseLayoutSource(run.szModulePath, std::wstring(), &strSource);
    UseLayoutSource(strSource);
    LogRunStart(run.szCommandLine, run.szModulePath,
                nMode == RunVerify ? L"signature check" : nMode == RunUsage ? L"usage" : L"interactive", nullptr);
    switch (nMode)
    {
    case RunVerify:
        if (CheckVerifyArgs(run.szModulePath, run.szCommandLine) == ERROR_BAD_ARGUMENTS)
        {
            ShowUsage(run.hInstance, nullptr, run.szTitle);
        }
        return false;
    case RunUsage:
        ShowUsage(run.hInstance, nullptr, run.szTitle);
        return false;
    default:
        *pfWorkersStopped = RunInstallAndStopWorkers(run, nMode, HasRestartOption(run.szCommandLine), wizard);
        return wizard.m_fRestart;
    }
}

// The setup's own path and what lies beside it; false ends the run before
// anything else, after its log line or box.
bool CanSetupRun(CRunState& run)
{
    DWORD cchModule = GetModuleFileNameW(nullptr, run.szModulePath, MAX_PATH);
    if (cchModule == 0 || cchModule >= MAX_PATH)
    {
        // Every path the run makes starts with the setup's own.
        CSetupLog::Instance().Error(L"the setup's own path is too long (%u characters or more)",
                                    static_cast<unsigned>(MAX_PATH));
        return false;
    }
    DebugMsg(L"[Info] we are running from --> %s\n", run.szModulePath);
    // A "<setup>.local" beside the setup would make the loader take DLLs
    // from there, whatever the search order says.
    WCHAR szRedirection[MAX_PATH] = {};
    if (FindDllRedirection(run.szModulePath, szRedirection, MAX_PATH))
    {
        ReportSystemError(run.hInstance, nullptr, run.szTitle, IDS_DLL_REDIRECTION, szRedirection);
        return false;
    }
    return true;
}
}

int RunSetup(HINSTANCE hInstance, LPWSTR szCommandLine)
{
    // The worker threads point at the wizard, so it lives on the heap: past
    // the run when one of them could not be stopped in time.
    std::unique_ptr<CSetupWizard> pWizard(new (std::nothrow) CSetupWizard);
    if (!pWizard)
    {
        return 0;
    }
    CSetupWizard& wizard = *pWizard;
    CSetupLog::Instance().Open();

    CRunState run{hInstance, szCommandLine, {}, {}, wizard, {}, {}, {}, {}, nullptr, false, false, nullptr, false};
    LoadStringW(hInstance, IDS_TITLE, run.szTitle, c_cchTitle);
    ManagedOptions options;
    DWORD dwManaged = ParseManagedOptions(szCommandLine, &options);
    // From here on an unattended run shows no box at all.
    SetSilentMessageBoxes(options.IsUnattended());
    if (!CanSetupRun(run))
    {
        return options.IsUnattended() ? static_cast<int>(ERROR_INSTALL_FAILURE) : 0;
    }
    bool fRestart = false;
    bool fWorkersStopped = true;
    DWORD dwExitCode = ERROR_SUCCESS;
    if (options.fPresent)
    {
        fRestart = RunManaged(run, options, dwManaged, wizard, &fWorkersStopped, &dwExitCode);
        LogRunEnd(options.IsUnattended(), dwExitCode);
    }
    else
    {
        fRestart = RunByFirstToken(run, wizard, &fWorkersStopped);
    }
    if (wizard.WasLaunchChosen())
    {
        LaunchProduct();
    }
    if (!fWorkersStopped)
    {
        // A thread still inside a transfer or an installer keeps what it
        // reaches until the process ends.
        static_cast<void>(pWizard.release());
    }

    // The restart must come after the mutex is released, so that the setup
    // started after the restart can take it.
    run.mutex.Reset();
    run.strOperation.Reset(nullptr);
    run.strDatabase.Reset(nullptr);
    run.strBaseUrl.Reset(nullptr);
    if (fRestart)
    {
        RequestMachineRestart();
    }
    // Only an unattended run reports by its exit code.
    return options.IsUnattended() ? static_cast<int>(dwExitCode) : 0;
}
