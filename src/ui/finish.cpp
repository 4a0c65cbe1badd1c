#include "ui/wizard.h"
#include "platform/restartreg.h"
#include "diag/setuplog.h"
#include "ui/status.h"

// What the wizard does at the run's end and when it is asked to close or
// cancel: the finish page's buttons, the cancel question and the restart.

namespace
{
constexpr int c_cchText = 512;

void SetButtonText(HWND hWnd, int nId, HINSTANCE hInstance, UINT nStringId)
{
    WCHAR szText[c_cchText] = {};
    LoadStringW(hInstance, nStringId, szText, c_cchText);
    SetDlgItemTextW(hWnd, nId, szText);
}

bool IsButtonText(HWND hWnd, int nId, HINSTANCE hInstance, UINT nStringId)
{
    WCHAR szExpected[c_cchText] = {};
    WCHAR szActual[c_cchText] = {};
    LoadStringW(hInstance, nStringId, szExpected, c_cchText);
    GetDlgItemTextW(hWnd, nId, szActual, c_cchText);
    return szExpected[0] != L'\0' && wcscmp(szExpected, szActual) == 0;
}
}

void CSetupWizard::LogRestartAndPage() const
{
    CSetupLog& log = CSetupLog::Instance();
    log.Info(L"Restart: %s", m_link.m_fRestartUnderWay.load() ? L"started by a package; the setup resumes after it"
                             : m_fRestart                 ? L"needed"
                                                          : L"not needed, or not to be made");
    if (m_link.GetUiMode() != UiModeFull)
    {
        log.Info(L"The run ended without a finish page (%s)", m_link.GetUiMode() == UiModeQuiet ? L"/quiet" : L"/passive");
        return;
    }
    WCHAR szTitle[c_cchText] = {};
    GetDlgItemTextW(m_hWnd.load(), IDC_TITLE, szTitle, c_cchText);
    log.Info(L"The run ended on the finish page: %s", szTitle);
}

void CSetupWizard::SetFinishButtons()
{
    HWND hWnd = m_hWnd.load();
    FinishButtons buttons = ChooseFinishButtons(m_fRestart, m_fPackageFailed.load(), m_fCancelled.load(), m_fLayout);
    SetButtonText(hWnd, IDC_BUTTON_RIGHT, m_hInstance, buttons.nRightText);
    if (buttons.nLeftText)
    {
        SetButtonText(hWnd, IDC_BUTTON_LEFT, m_hInstance, buttons.nLeftText);
    }
    ShowWindow(GetDlgItem(hWnd, IDC_BUTTON_LEFT), buttons.nLeftText ? SW_SHOW : SW_HIDE);
}

void CSetupWizard::OnFinishButton(int nButton)
{
    if (nButton == IDC_BUTTON_LEFT)
    {
        if (m_fRestart)
        {
            m_fRestart = false;
        }
        else if (IsButtonText(m_hWnd.load(), IDC_BUTTON_LEFT, m_hInstance, IDS_BUTTON_LAUNCH_NOW))
        {
            m_fLaunchChosen = true;
        }
    }
    Close();
}

CloseAction ChooseCloseAction(WizardPage nPage, bool fLicenseShown, bool fRestartOffered)
{
    switch (nPage)
    {
    case PageLicense:
        // Before the licence page, the splash has nothing to close.
        return fLicenseShown ? CloseActionDecline : CloseActionNone;
    case PageProgress:
        return CloseActionAskCancel;
    case PageFinish:
        return fRestartOffered ? CloseActionLeftButton : CloseActionRightButton;
    }
    return CloseActionNone;
}

void CSetupWizard::OnCloseRequest()
{
    bool fLicenseShown = GetDlgItem(m_hWnd.load(), IDC_COUNTRY) != nullptr;
    CloseAction nAction = ChooseCloseAction(m_nPage, fLicenseShown, m_fRestart);
    if (nAction == CloseActionNone && m_link.m_fFetchingOnSplash.load())
    {
        // A server that hangs must not hold a window that cannot be closed.
        nAction = CloseActionDecline;
    }
    switch (nAction)
    {
    case CloseActionDecline:
        m_fDeclined = true;
        Close();
        break;
    case CloseActionAskCancel:
        ConfirmCancel();
        break;
    case CloseActionRightButton:
        OnFinishButton(IDC_BUTTON_RIGHT);
        break;
    case CloseActionLeftButton:
        OnFinishButton(IDC_BUTTON_LEFT);
        break;
    case CloseActionNone:
        break;
    }
}

void CSetupWizard::OnSetupDone()
{
    // Under the question the finish page would appear beneath a box owned
    // by a hidden page; it comes once the question is answered.
    m_fCompleted = true;
    if (m_fAskingCancel)
    {
        m_fDonePending = true;
        return;
    }
    m_fCancelledAtEnd = m_fCancelled.load();
    if (m_link.GetUiMode() != UiModeFull)
    {
        // Nobody reads a finish page: the run ends with what it did.
        CheckRestartNeeded();
        LogRestartAndPage();
        if (!m_link.m_fRestartUnderWay.load())
        {
            CRestartRegistration restart;
            restart.Unregister();
        }
        Close();
        return;
    }
    SetPage(PageFinish);
}

void CSetupWizard::ConfirmCancel()
{
    if (m_fAskingCancel)
    {
        return;
    }
    if (m_link.GetUiMode() != UiModeFull)
    {
        // Whoever runs the setup unattended has already decided.
        m_fCancelled.store(true);
        CSetupLog::Instance().Write(L"  Unattended: cancelled without a question\n");
        return;
    }
    // The workers are held at their next cancellation test rather than
    // suspended wherever they are, which could be inside a lock the
    // question box needs.
    HoldWorkers(true);
    m_fAskingCancel = true;
    WCHAR szQuestion[c_cchText] = {};
    WCHAR szCaption[c_cchText] = {};
    LoadStringW(m_hInstance, IDS_CANCEL_QUESTION, szQuestion, c_cchText);
    LoadStringW(m_hInstance, IDS_CANCEL_CAPTION, szCaption, c_cchText);
    bool fYes = MessageBoxW(m_hWnd.load(), szQuestion, szCaption, MB_YESNO) == IDYES;
    m_fAskingCancel = false;
    // A run that ended while the question was open has nothing left to
    // cancel: its finish page tells what really happened.
    if (fYes && !m_fDonePending)
    {
        m_fCancelled.store(true);
        WCHAR szNotice[c_cchText] = {};
        LoadStringW(m_hInstance, IDS_CANCEL_NOTICE, szNotice, c_cchText);
        SetDlgItemTextW(m_hWnd.load(), IDC_STATUS, szNotice);
    }
    HoldWorkers(false);
    if (m_fDonePending)
    {
        m_fDonePending = false;
        SetPage(PageFinish);
    }
}

bool CSetupWizard::CheckRestartNeeded()
{
    bool fAllInstalled = true;
    bool fStarted = false;
    for (const CPackageInfo* pPackage = m_pPackages; pPackage; pPackage = pPackage->pNext)
    {
        // A package started the restart itself: the packages after it
        // follow when the setup resumes.
        fStarted = pPackage->fRestartStarted.load();
        if (fStarted)
        {
            m_fRestart = true;
            break;
        }
        if (pPackage->fRebootRequired.load())
        {
            m_fRestart = true;
        }
        if (pPackage->nAction == ActionInstall && pPackage->nStatus.load() != StatusInstalled)
        {
            fAllInstalled = false;
        }
    }
    if (!fAllInstalled && !fStarted)
    {
        m_fRestart = false;
    }
    // Not even a package's own restart is seconded under /norestart.
    if (m_fRestart && m_fNeverRestart && m_link.GetUiMode() == UiModeFull)
    {
        CSetupLog::Instance().Write(L"  A restart is needed; not offered (/norestart)\n");
        m_fRestart = false;
    }
    return m_fRestart;
}
