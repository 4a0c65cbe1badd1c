#pragma once
#include "engine/runlink.h"
#include "manifest/package.h"
#include <atomic>
#include <map>
#include <string>
#include <time.h>

enum WizardPage : int
{
    PageLicense = 2,
    PageProgress = 3,
    PageFinish = 4,
};

// How the wizard redraws a page and all its controls at once.
constexpr UINT REDRAW_ALL = RDW_INVALIDATE | RDW_INTERNALPAINT | RDW_ALLCHILDREN | RDW_UPDATENOW | RDW_FRAME;

// Dialog templates, pictures and controls of the wizard's windows.
constexpr UINT IDD_SPLASH = 109;
constexpr UINT IDD_LICENSE = 1102;
constexpr UINT IDD_PROGRESS = 1103;
constexpr UINT IDD_FINISH = 1104;
constexpr UINT IDB_SPLASH = 111;
constexpr UINT IDB_PAGE = 112;
constexpr UINT IDC_BUTTON_RIGHT = 107;
constexpr UINT IDC_BUTTON_LEFT = 108;
constexpr UINT IDC_PRINT = 1011;
constexpr UINT IDC_BACKGROUND = 1003;
constexpr UINT IDC_COUNTRY_LABEL = 1092;
constexpr UINT IDC_COUNTRY = 1093;
constexpr UINT IDC_LICENSE_TEXT = 1020;
constexpr UINT IDC_TITLE = 1005;
constexpr UINT IDC_SUBTITLE = 1008;
constexpr UINT IDC_DETAIL = 1004;
constexpr UINT IDC_STATUS = 105;
constexpr UINT IDT_FILL_LICENSE = 2;

constexpr UINT IDS_CANCEL_QUESTION = 41;
constexpr UINT IDS_CANCEL_CAPTION = 45;
constexpr UINT IDS_CANCEL_NOTICE = 46;
constexpr UINT IDS_BUTTON_LAUNCH_NOW = 59;

// What closing the window (Alt+F4, the title bar) does on a page. Closing
// is never a restart: on a finish page that offers one it is "Restart
// Later".
enum CloseAction : int
{
    CloseActionNone = 0,
    CloseActionDecline = 1,
    CloseActionAskCancel = 2,
    CloseActionRightButton = 3,
    CloseActionLeftButton = 4,
};
CloseAction ChooseCloseAction(WizardPage nPage, bool fLicenseShown, bool fRestartOffered);

// Whether a page of the given dialog template is shown in a mode.
bool IsPageShown(UiMode nMode, UINT nTemplate);

// The setup's only window: a chain of modeless dialogs (splash, licence,
// progress, finish) sharing one procedure. What it shares with the worker
// threads is its run link; the members that name shared state are the
// link's own.
class CSetupWizard
{
public:
    CSetupWizard();
    // The windows go with the wizard, so that no message of the process's
    // end reaches a wizard that is gone.
    ~CSetupWizard();
    CSetupWizard(const CSetupWizard&) = delete;
    CSetupWizard& operator=(const CSetupWizard&) = delete;

    bool Init(HINSTANCE hInstance);
    // Creates a page in place of the window shown, and shows it unless the
    // caller still has to fill it (then ShowPage follows).
    void CreatePage(UINT nTemplate, UINT nPicture, bool fShow = true);
    void ShowPage(UINT nTemplate);
    void SetPage(WizardPage nPage);
    void Start(HANDLE hInstallThread, HANDLE hDownloadThread, CPackageInfo* pPackages);
    void ResumeWorkers();
    // In a setup built to download ahead, lets the download thread run
    // while the licence page is read, where the network costs nothing.
    void StartDownloadAhead();
    void PostNotify(UINT uMessage, WPARAM wParam) { m_link.PostNotify(uMessage, wParam); }
    void RunMessageLoop();
    void RefreshStatus();
    bool Close();
    void ConfirmCancel();
    bool CheckRestartNeeded();
    HWND GetOwnerWindow() const { return m_link.GetOwnerWindow(); }
    // Also the point where a worker thread is held while the cancel
    // question is open.
    bool IsCancelled() const { return m_link.IsCancelled(); }
    bool IsCancelledByUser() const { return m_link.IsCancelledByUser(); }
    bool HoldWorkerIfAsked() const { return m_link.HoldWorkerIfAsked(); }
    void HoldWorkers(bool fHold) { m_link.HoldWorkers(fHold); }
    // Tells both worker threads to stop and waits for them, answering the
    // boxes they still show; true when both ended within the bound.
    bool StopWorkers(DWORD dwBoundMs);
    // Destroys every window of the wizard.
    void DestroyWindows();
    // An unattended run: which pages show, and what the restart
    // registration hands the restarted setup.
    void SetUiMode(UiMode nMode, const std::wstring& strRestartCommandLine);
    UiMode GetUiMode() const { return m_link.GetUiMode(); }
    // Whether the wizard was closed (or never shown a window).
    bool IsClosed() const { return m_hWnd.load() == nullptr; }
    // The run's end as an unattended run reports it; set when its
    // install thread is done.
    bool HasCompleted() const { return m_fCompleted; }
    bool WasCancelledBeforeEnd() const { return m_fCancelledAtEnd; }
    // The user declined the licence (or closed its page): nothing was done.
    bool WasDeclined() const { return m_fDeclined; }
    // The user chose "Launch Now": the product starts once the wizard is gone.
    bool WasLaunchChosen() const { return m_fLaunchChosen; }
    bool SetBackground(UINT nPicture);
    // Takes the picture off a window that was left for another; its bitmap
    // is kept for the next page.
    void ReleaseBackground(HWND hWndHidden);

    // The licence page.
    void InitLicensePage();
    void FillLicensePage(HWND hWndTimer);
    bool FillCountryList();
    void OnCountryChanged();
    void LoadLicenseText(const std::wstring& strFile);
    void PrintLicense();

    void ResetProgress(int nUpper) { m_link.ResetProgress(nUpper); }
    void AdvanceProgress(int nDelta) { m_link.AdvanceProgress(nDelta); }
    void StartMarquee() { m_link.StartMarquee(); }
    void StopMarquee() { m_link.StopMarquee(); }

    // What the worker threads share with this thread.
    CRunLink m_link;
    HINSTANCE m_hInstance;
    std::atomic<HWND>& m_hWnd = m_link.m_hWnd;
    HWND m_hWndParent;
    HWND m_hCountryCombo;
    HWND m_hLicenseText;
    std::atomic<bool>& m_fCancelled = m_link.m_fCancelled;
    bool m_fOsSupported;
    bool m_fBrowserSupported;
    bool m_fEnoughDiskSpace;
    HANDLE m_hInstallThread;
    HANDLE m_hDownloadThread;
    bool m_fRestart;
    // "/norestart" in a run with its wizard: the finish page offers no restart.
    bool m_fNeverRestart;
    // A "/layout" run: no licence, no restart, its own progress and finish texts.
    bool m_fLayout;
    std::atomic<bool>& m_fPackageFailed = m_link.m_fPackageFailed;
    CPackageInfo* m_pPackages;
    std::atomic<CPackageInfo*>& m_pInstalling = m_link.m_pInstalling;
    WizardPage m_nPage;
    // The bitmap of the picture shown, or kept from the page just left for
    // the next page, which shows the same picture at the same size.
    HBITMAP m_hBackground;
    UINT m_nBackgroundPicture;
    // The licence folder, ending in a backslash; empty until it was made.
    LPWSTR m_szEulaFolder;
    std::map<std::wstring, std::wstring> m_mapLicenseFiles;
    std::wstring m_strUserLcid;

private:
    void SetFinishButtons();
    // The setup log's lines of the run's end: the restart and the page.
    void LogRestartAndPage() const;
    void OnFinishButton(int nButton);
    void OnCloseRequest();
    void OnSetupDone();
    // A button or the country box; false for a command of no control here.
    bool OnCommand(WPARAM wParam);
    friend INT_PTR CALLBACK WizardDialogProc(HWND, UINT, WPARAM, LPARAM);

    // Every window made, the hidden earlier pages included.
    HWND m_rghWindows[4];
    size_t m_cWindows;
    ULONGLONG m_ullSplashTick;
    // The cancel question is open; the end of the run that arrives then
    // waits for its answer.
    bool m_fAskingCancel;
    bool m_fDonePending;
    std::wstring m_strRestartCommandLine;
    bool m_fCompleted;
    bool m_fCancelledAtEnd;
    bool m_fDeclined = false;
    bool m_fLaunchChosen = false;
    // The download thread runs before Accept; until Accept, what it
    // fetched is discarded when the run ends.
    bool m_fDownloadingAhead = false;
    bool m_fAccepted = false;
};

// Whether a run downloads while its licence is read: only an interactive
// install (no layout) of a setup built for it, on an unmetered network.
bool ShouldDownloadAhead(bool fBuilt, UiMode nMode, bool fLayout, bool fUnmetered);

INT_PTR CALLBACK WizardDialogProc(HWND hWnd, UINT uMessage, WPARAM wParam, LPARAM lParam);

// Top-left corner that centres a window of the given size on a work area.
POINT GetCenteredPosition(const RECT& rcWorkArea, int nWidth, int nHeight);

extern CSetupWizard* g_pWizard;
extern HMODULE g_hRichEditModule;
extern std::atomic<time_t> g_tSplashShown;

// How long the splash stays up before the first page, in seconds.
constexpr time_t SPLASH_SECONDS = 3;
