/*
 * Drives the setup wizard's pages (splash, licence, progress and finish), each a modeless dialog
 * built from its own template. A new page takes the old page's screen rectangle, and the old one
 * is hidden rather than destroyed until DestroyWindows runs. Start either sends an unattended or
 * layout run straight to the progress page, or fetches the licence archive, holds the splash for
 * its minimum time and opens the licence page. WizardDialogProc serves every page and reaches the
 * one wizard through g_pWizard, which WM_INITDIALOG sets. The current page's handle sits in the
 * atomic m_hWnd, and RunMessageLoop runs until Close empties it.
 */
#include "ui/wizard.h"
#include "platform/owners.h"
#include "platform/syslib.h"
#include "platform/restartreg.h"
#include "diag/heapstr.h"
#include "diag/msgbox.h"
#include "diag/safestr.h"
#include "diag/setuplog.h"
#include "engine/download.h"
#include "engine/workers.h"
#include "ui/license.h"
#include "ui/status.h"
#include <commctrl.h>
#include <shlobj.h>

// Taken from the lParam of WM_INITDIALOG; the destructor clears it only while it still points at
// that wizard.
CSetupWizard* g_pWizard = nullptr;
HMODULE g_hRichEditModule = nullptr;
std::atomic<time_t> g_tSplashShown{0};

namespace
{
using PFN_INIT_COMMON_CONTROLS_EX = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
CHECK_EXPORT_TYPE(PFN_INIT_COMMON_CONTROLS_EX, InitCommonControlsEx);

// The common controls come through the application manifest's version 6,
// which the loader finds among the system's side-by-side assemblies; the
// search itself is already limited to the system folder.
void InitCommonControlClasses()
{
    // Kept for the process: the dialogs' controls live in it.
    static CSystemFunction<PFN_INIT_COMMON_CONTROLS_EX> s_init(L"comctl32.dll", "InitCommonControlsEx",
                                                              SystemLibraryBySideBySideName);
    // Null when the library or its export cannot be found, in which case no control classes are
    // registered here.
    auto pfnInit = s_init.Get();
    if (pfnInit)
    {
        INITCOMMONCONTROLSEX icc = {sizeof(icc), 0x0FFFFFFF};
        pfnInit(&icc);
    }
}

constexpr int c_cchText = 512;

void SetTitleFont(HWND hWnd)
{
    LOGFONTW lf = {};
    lf.lfHeight = 17;
    lf.lfWeight = FW_BOLD;
    lstrcpynW(lf.lfFaceName, L"Tahoma", LF_FACESIZE);
    HFONT hFont = CreateFontIndirectW(&lf);
    SendDlgItemMessageW(hWnd, IDC_TITLE, WM_SETFONT, reinterpret_cast<WPARAM>(hFont), TRUE);
}

// If the work area cannot be read, the whole primary screen is used instead.
RECT GetWorkArea()
{
    RECT rc = {};
    if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &rc, 0))
    {
        rc.left = 0;
        rc.top = 0;
        rc.right = GetSystemMetrics(SM_CXSCREEN);
        rc.bottom = GetSystemMetrics(SM_CYSCREEN);
    }
    return rc;
}
}

// Example: a work area from 100 to 1100 and a width of 400 give x = (1100 - 400 - 100) / 2 + 100 =
// 400, so the window spans 400 to 800.
POINT GetCenteredPosition(const RECT& rcWorkArea, int nWidth, int nHeight)
{
    POINT pt;
    pt.x = (rcWorkArea.right - nWidth - rcWorkArea.left) / 2 + rcWorkArea.left;
    pt.y = (rcWorkArea.bottom - nHeight - rcWorkArea.top) / 2 + rcWorkArea.top;
    return pt;
}

// m_szEulaFolder is allocated here with MAX_PATH characters and freed in the destructor;
// DownloadLicenseArchive copies into it only when the allocation succeeded.
CSetupWizard::CSetupWizard()
    : m_hInstance(nullptr), m_hWndParent(nullptr), m_hCountryCombo(nullptr), m_hLicenseText(nullptr),
      m_fOsSupported(true), m_fBrowserSupported(true), m_fEnoughDiskSpace(true), m_hInstallThread(nullptr),
      m_hDownloadThread(nullptr), m_fRestart(false), m_fNeverRestart(false), m_fLayout(false), m_pPackages(nullptr),
      m_nPage(PageLicense), m_hBackground(nullptr), m_nBackgroundPicture(0), m_szEulaFolder(AllocString(MAX_PATH)),
      m_rghWindows{}, m_cWindows(0), m_ullSplashTick(0), m_fAskingCancel(false), m_fDonePending(false),
      m_strRestartCommandLine(RESTART_COMMAND_LINE), m_fCompleted(false), m_fCancelledAtEnd(false)
{
}

CSetupWizard::~CSetupWizard()
{
    if (g_pWizard == this)
    {
        g_pWizard = nullptr;
    }
    DestroyWindows();
    if (m_hBackground)
    {
        DeleteObject(m_hBackground);
    }
    FreeString(m_szEulaFolder);
}

// Every recorded page is checked with IsWindow, because Close may already have destroyed the
// current one.
void CSetupWizard::DestroyWindows()
{
    for (size_t i = 0; i < m_cWindows; ++i)
    {
        if (IsWindow(m_rghWindows[i]))
        {
            DestroyWindow(m_rghWindows[i]);
        }
    }
    m_cWindows = 0;
}

bool CSetupWizard::Init(HINSTANCE hInstance)
{
    InitCommonControlClasses();
    m_hWndParent = nullptr;
    m_hInstance = hInstance;
    // A second Init on a wizard that already has a window makes no new splash and leaves the
    // splash tick as it was.
    if (!m_hWnd.load())
    {
        // m_ullSplashTick, set just below, is the start that Start measures the minimum splash
        // time from.
        CreatePage(IDD_SPLASH, IDB_SPLASH);
        RedrawWindow(m_hWnd.load(), nullptr, nullptr, REDRAW_ALL);
        g_tSplashShown.store(time(nullptr));
        m_ullSplashTick = GetTickCount64();
    }
    return true;
}

void CSetupWizard::CreatePage(UINT nTemplate, UINT nPicture, bool fShow)
{
    RECT rcOld = {};
    HWND hWndOld = m_hWnd.load();
    if (hWndOld)
    {
        GetWindowRect(hWndOld, &rcOld);
        ShowWindow(hWndOld, SW_HIDE);
        ReleaseBackground(hWndOld);
        // A licence page left before its fill tick must not fill later.
        KillTimer(hWndOld, IDT_FILL_LICENSE);
    }
    HWND hWnd = CreateDialogParamW(m_hInstance, MAKEINTRESOURCEW(nTemplate), m_hWndParent, WizardDialogProc,
                                   reinterpret_cast<LPARAM>(this));
    // Stored even when creation failed; an empty m_hWnd then ends RunMessageLoop.
    m_hWnd.store(hWnd);
    if (!hWnd)
    {
        return;
    }
    // Only the first ARRAYSIZE(m_rghWindows) pages are recorded for DestroyWindows.
    if (m_cWindows < ARRAYSIZE(m_rghWindows))
    {
        m_rghWindows[m_cWindows++] = hWnd;
    }
    WCHAR szTitle[c_cchText] = {};
    LoadStringW(m_hInstance, IDS_TITLE, szTitle, c_cchText);
    SetWindowTextW(hWnd, szTitle);
    SetBackground(nPicture);
    SetTitleFont(hWnd);

    RECT rcWindow = {};
    GetWindowRect(hWnd, &rcWindow);
    int nWidth = rcWindow.right - rcWindow.left;
    int nHeight = rcWindow.bottom - rcWindow.top;
    // Only the splash is centred; every later page keeps the position and size the previous page
    // had.
    if (nTemplate == IDD_SPLASH)
    {
        POINT pt = GetCenteredPosition(GetWorkArea(), nWidth, nHeight);
        MoveWindow(hWnd, pt.x, pt.y, nWidth, nHeight, TRUE);
    }
    else
    {
        MoveWindow(hWnd, rcOld.left, rcOld.top, rcOld.right - rcOld.left, rcOld.bottom - rcOld.top, TRUE);
    }
    if (fShow)
    {
        ShowPage(nTemplate);
    }
}

void CSetupWizard::ShowPage(UINT nTemplate)
{
    if (IsPageShown(m_link.GetUiMode(), nTemplate))
    {
        ShowWindow(m_hWnd.load(), SW_SHOW);
    }
}

// Full mode shows every page, passive mode shows only the progress page, and any other mode shows
// none.
bool IsPageShown(UiMode nMode, UINT nTemplate)
{
    return nMode == UiModeFull || (nMode == UiModePassive && nTemplate == IDD_PROGRESS);
}

void CSetupWizard::SetUiMode(UiMode nMode, const std::wstring& strRestartCommandLine)
{
    m_link.SetUiMode(nMode);
    m_strRestartCommandLine = strRestartCommandLine;
}

void CSetupWizard::SetPage(WizardPage nPage)
{
    CRestartRegistration restart;
    m_nPage = nPage;
    switch (nPage)
    {
    case PageLicense:
    {
        // Only the licence page has a rich-edit control: its library is
        // loaded here, not before the splash is up. Kept for the process.
        if (!g_hRichEditModule)
        {
            // FillLicensePage runs on IDT_FILL_LICENSE, the one-millisecond timer that
            // InitLicensePage sets, so the country list and text are filled after the page exists.
            g_hRichEditModule = LoadSystemLibrary(L"RICHED20.DLL");
        }
        CreatePage(IDD_LICENSE, IDB_PAGE);
        HWND hWnd = m_hWnd.load();
        m_hLicenseText = GetDlgItem(hWnd, IDC_LICENSE_TEXT);
        m_hCountryCombo = GetDlgItem(hWnd, IDC_COUNTRY);
        InitLicensePage();
        SetFocus(GetDlgItem(hWnd, IDC_BUTTON_LEFT));
        SetForegroundWindow(hWnd);
        RedrawWindow(hWnd, nullptr, nullptr, REDRAW_ALL);
        break;
    }
    case PageProgress:
    {
        CreatePage(IDD_PROGRESS, IDB_PAGE);
        HWND hWnd = m_hWnd.load();
        if (!m_fLayout)
        {
            // A layout is simply run again; a restart never resumes it.
            restart.Register(m_strRestartCommandLine.c_str());
        }
        ShowWindow(GetDlgItem(hWnd, IDC_PROGRESS), SW_SHOW);
        ShowWindow(GetDlgItem(hWnd, IDC_BUTTON_LEFT), SW_HIDE);
        RedrawWindow(hWnd, nullptr, nullptr, REDRAW_ALL);
        break;
    }
    case PageFinish:
    {
        // Shown once its texts and buttons are set: for an instant it would
        // show the template's empty title and its "Right" button.
        CreatePage(IDD_FINISH, IDB_PAGE, false);
        // The restart registration is kept while a restart is already under way.
        if (!m_link.m_fRestartUnderWay.load())
        {
            restart.Unregister();
        }
        CheckRestartNeeded();
        RefreshStatus();
        SetFinishButtons();
        ShowPage(IDD_FINISH);
        LogRestartAndPage();
        // SW_RESTORE also brings the page back if the user minimised an earlier page.
        if (m_link.GetUiMode() == UiModeFull)
        {
            ShowWindow(m_hWnd.load(), SW_RESTORE);
        }
        break;
    }
    }
}

void CSetupWizard::Start(HANDLE hInstallThread, HANDLE hDownloadThread, CPackageInfo* pPackages)
{
    m_hInstallThread = hInstallThread;
    m_hDownloadThread = hDownloadThread;
    m_pPackages = pPackages;
    if (m_link.GetUiMode() != UiModeFull || m_fLayout)
    {
        // The administrator who starts an unattended install has read the
        // licence, and a layout installs nothing; the run goes straight to
        // its files.
        if (!m_fLayout)
        {
            CSetupLog::Instance().Write(L"  Unattended: the licence counts as accepted\n");
        }
        SetPage(PageProgress);
        ResumeWorkers();
        RefreshStatus();
        return;
    }
    // This runs on the thread that shows the splash; the user may close it during the download,
    // which the IsClosed check catches.
    DWORD dwLicense = DownloadLicenseArchive(this);
    if (IsClosed())
    {
        return;
    }
    if (dwLicense != ERROR_SUCCESS)
    {
        // The licence page still opens after a failure; with no index to read, its country list
        // stays empty.
        ShowAndLog(nullptr, L"Download Eula failed", L"Eula", MB_OK);
    }
    // Keep the splash up, and responsive, until it has been seen long
    // enough; the wait sleeps until input or the deadline.
    const ULONGLONG ullDeadline = m_ullSplashTick + SPLASH_SECONDS * 1000;
    // Example: a splash shown at tick 10,000 with SPLASH_SECONDS 3 gives a deadline of 13,000; at
    // 11,200 the wait lasts at most 1,800 ms, and the loop does not run at all once the deadline
    // has passed.
    for (ULONGLONG ullNow = GetTickCount64(); ullNow < ullDeadline; ullNow = GetTickCount64())
    {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(ullDeadline - ullNow), QS_ALLINPUT);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    SetPage(PageLicense);
    // A download that starts here runs while the licence is read; StopWorkers treats it specially
    // until the licence is accepted.
    StartDownloadAhead();
}

void CSetupWizard::ResumeWorkers()
{
    ResumeWorkerThreads(m_link, m_hInstallThread, m_hDownloadThread);
}

void CSetupWizard::RunMessageLoop()
{
    while (m_hWnd.load())
    {
        MSG msg;
        // Zero means WM_QUIT and -1 an error; both end the loop.
        if (GetMessageW(&msg, nullptr, 0, 0) <= 0)
        {
            break;
        }
        // The dialog, not the control that has the message, decides what
        // Tab, Enter, Esc and the mnemonics do.
        HWND hDialog = m_hWnd.load();
        if (!hDialog || !IsDialogMessageW(hDialog, &msg))
        {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
}

void CSetupWizard::RefreshStatus()
{
    HWND hWnd = m_hWnd.load();
    StatusTexts texts;
    if (m_nPage == PageProgress)
    {
        // The progress texts also yield the package being installed, which is stored in
        // m_pInstalling.
        m_pInstalling.store(ComposeProgressTexts(m_hInstance, m_pPackages, &texts, m_fLayout));
    }
    else if (m_nPage == PageFinish)
    {
        FinishState state = {m_fOsSupported, m_fBrowserSupported, m_fEnoughDiskSpace, m_fCancelled.load(),
                             m_fRestart, m_fLayout};
        ComposeFinishTexts(m_hInstance, state, m_pPackages, &texts);
    }
    else if (m_nPage == PageLicense)
    {
        // A download that runs ahead reports to a page that shows no
        // progress.
        return;
    }
    else
    {
        // Any other page, such as the splash, gets all four texts emptied.
        texts.szTitle[0] = texts.szSubtitle[0] = texts.szDetail[0] = texts.szStatus[0] = L'\0';
    }
    SetDlgItemTextW(hWnd, IDC_TITLE, texts.szTitle);
    SetDlgItemTextW(hWnd, IDC_SUBTITLE, texts.szSubtitle);
    SetDlgItemTextW(hWnd, IDC_DETAIL, texts.szDetail);
    SetDlgItemTextW(hWnd, IDC_STATUS, texts.szStatus);
    RedrawWindow(hWnd, nullptr, nullptr, REDRAW_ALL);
}

bool CSetupWizard::Close()
{
    // The cancel flag is set before the workers are released and resumed, so they resume with it
    // already set.
    m_fCancelled.store(true);
    m_link.HoldWorkers(false);
    ResumeWorkers();
    // The exchange hands the handle out once: a second Close destroys nothing, and the empty
    // m_hWnd ends RunMessageLoop.
    HWND hWnd = m_hWnd.exchange(nullptr);
    if (hWnd)
    {
        DestroyWindow(hWnd);
    }
    m_hInstance = nullptr;
    m_hWndParent = nullptr;
    m_pPackages = nullptr;
    return true;
}

bool CSetupWizard::StopWorkers(DWORD dwBoundMs)
{
    return StopWorkerThreads(m_link, m_hInstallThread, m_hDownloadThread, dwBoundMs,
                             m_fDownloadingAhead && !m_fAccepted);
}

bool CSetupWizard::OnCommand(WPARAM wParam)
{
    // Comparing the whole wParam accepts these IDs only with notification code 0, as a button
    // click sends.
    if (wParam == IDC_BUTTON_RIGHT)
    {
        switch (m_nPage)
        {
        case PageProgress:
            ConfirmCancel();
            break;
        case PageFinish:
            OnFinishButton(IDC_BUTTON_RIGHT);
            break;
        default:
            // m_fDeclined is set only when the right button is pressed on the licence page.
            m_fDeclined = m_nPage == PageLicense;
            Close();
            break;
        }
        return true;
    }
    if (wParam == IDC_BUTTON_LEFT)
    {
        if (m_nPage == PageLicense)
        {
            m_fAccepted = true;
            SetPage(PageProgress);
            ResumeWorkers();
        }
        else if (m_nPage == PageFinish)
        {
            OnFinishButton(IDC_BUTTON_LEFT);
        }
        return true;
    }
    if (wParam == IDC_PRINT)
    {
        PrintLicense();
        return true;
    }
    // Only the notification code is tested, so CBN_SELENDOK from any control counts as a country
    // change.
    if (HIWORD(wParam) == CBN_SELENDOK)
    {
        OnCountryChanged();
        return true;
    }
    return false;
}

namespace
{
// The progress page shows the wait cursor, but over its caption and the
// left button; TRUE when this procedure set it.
INT_PTR SetProgressCursor(HWND hWnd, WizardPage nPage, HWND hWndUnder, WORD wHitTest)
{
    bool fOverLeftButton = hWndUnder == GetDlgItem(hWnd, IDC_BUTTON_LEFT);
    // Over the left button or the caption's hit-test areas the default cursor stays, so those can
    // still be used.
    if (nPage == PageProgress && !fOverLeftButton && wHitTest != HTCAPTION && wHitTest != HTMINBUTTON)
    {
        SetCursor(LoadCursorW(nullptr, IDC_WAIT));
        // For WM_SETCURSOR a dialog procedure reports its answer through DWLP_MSGRESULT, and TRUE
        // keeps the default cursor from replacing the wait cursor.
        SetWindowLongPtrW(hWnd, DWLP_MSGRESULT, TRUE);
        return TRUE;
    }
    return FALSE;
}
}

INT_PTR CALLBACK WizardDialogProc(HWND hWnd, UINT uMessage, WPARAM wParam, LPARAM lParam)
{
    switch (uMessage)
    {
    case WM_INITDIALOG:
        g_pWizard = reinterpret_cast<CSetupWizard*>(lParam);
        return TRUE;
    // A null brush and transparent mode let the page's background show through behind static text.
    case WM_CTLCOLORSTATIC:
        SetTextColor(reinterpret_cast<HDC>(wParam), RGB(0, 0, 0));
        SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
        return reinterpret_cast<INT_PTR>(GetStockObject(NULL_BRUSH));
    case WM_LBUTTONDOWN:
        // Sending a click in the client area on as a caption click lets the user drag the page
        // from anywhere inside it.
        PostMessageW(hWnd, WM_NCLBUTTONDOWN, HTCAPTION, lParam);
        return FALSE;
    case WM_LBUTTONUP:
        PostMessageW(hWnd, WM_NCLBUTTONUP, HTCAPTION, lParam);
        return FALSE;
    default:
        break;
    }
    // Messages that arrive before the first page's WM_INITDIALOG find no wizard and get the
    // dialog's default handling.
    CSetupWizard* pWizard = g_pWizard;
    if (!pWizard)
    {
        return FALSE;
    }
    switch (uMessage)
    {
    case WM_COMMAND:
        // A click queued on a page that has just been left must not act as
        // the same button of the next: Cancel would become Restart Now.
        if (hWnd != pWizard->m_hWnd.load())
        {
            return FALSE;
        }
        return pWizard->OnCommand(wParam) ? TRUE : FALSE;
    case WM_TIMER:
        if (wParam == IDT_FILL_LICENSE)
        {
            pWizard->FillLicensePage(hWnd);
        }
        return FALSE;
    // WM_SETUP_UPDATE and WM_SETUP_DONE are the setup's own messages, and each is handled on this
    // page's thread.
    case WM_SETUP_UPDATE:
        pWizard->RefreshStatus();
        return TRUE;
    case WM_SETUP_DONE:
        pWizard->OnSetupDone();
        return TRUE;
    case WM_SETCURSOR:
        return SetProgressCursor(hWnd, pWizard->m_nPage, reinterpret_cast<HWND>(wParam), LOWORD(lParam));
    case WM_CLOSE:
        pWizard->OnCloseRequest();
        return FALSE;
    default:
        return FALSE;
    }
}
