#pragma once
#include "manifest/package.h"
#include <atomic>

// How much of the wizard a run shows: all of it; the progress page alone,
// whose Cancel stops at once (/passive); or nothing at all (/quiet).
enum UiMode : int
{
    UiModeFull = 0,
    UiModePassive = 1,
    UiModeQuiet = 2,
};

// Messages the worker threads post to the window.
constexpr UINT WM_SETUP_DONE = WM_USER + 15;
constexpr UINT WM_SETUP_UPDATE = WM_USER + 25;

// The child of the window that shows progress.
constexpr UINT IDC_PROGRESS = 104;

// All that the worker threads share with the thread that owns the windows,
// and all they may do to it: the stop and cancel flags, the package being
// installed, the window that hears WM_SETUP_UPDATE and WM_SETUP_DONE and
// owns their boxes, the gate they are held at while the cancel question is
// open, and the progress bar. The wizard owns one and fills in its window;
// the engine and the manifest know the link alone, never the wizard.
class CRunLink
{
public:
    CRunLink();
    ~CRunLink();
    CRunLink(const CRunLink&) = delete;
    CRunLink& operator=(const CRunLink&) = delete;

    // The run is stopped: the user cancelled, a package failed, or one
    // started a restart. Also the point where a worker thread is held while
    // the cancel question is open.
    bool IsCancelled() const;
    // Only the user's confirmed cancel (or closing the wizard), not a
    // failed package: an install under way is cancelled for this alone.
    bool IsCancelledByUser() const;
    // The run itself stopped the walk: a package failed, or one started a
    // restart of the machine. Nobody cancelled, so nothing reports a cancel.
    bool IsStoppedByRun() const { return m_fPackageFailed.load() || m_fRestartUnderWay.load(); }
    // Stopped by the run alone, with no cancel by the user: what a step that
    // ends for it reports is no cancel, and no failure of its own.
    bool IsStoppedWithoutCancel() const { return IsStoppedByRun() && !IsCancelledByUser(); }
    // Holds a worker thread while the cancel question is open; true when
    // it had to wait.
    bool HoldWorkerIfAsked() const;
    // Closes or opens the gate at which the worker threads are held.
    void HoldWorkers(bool fHold);
    // Waits, a worker between attempts; false as soon as the run is stopped.
    bool PauseUnlessStopped(DWORD dwPauseMs) const;

    void PostNotify(UINT uMessage, WPARAM wParam) const;
    // The owner of every box: the window shown, or none.
    HWND GetOwnerWindow() const { return m_hWnd.load(); }
    // Whether the caller is the thread that owns the windows.
    bool IsWindowThread() const { return GetCurrentThreadId() == m_dwWindowThreadId; }
    UiMode GetUiMode() const { return m_nUiMode; }
    void SetUiMode(UiMode nMode) { m_nUiMode = nMode; }

    // The progress bar of the window shown.
    void ResetProgress(int nUpper) const;
    void AdvanceProgress(int nDelta) const;
    void StartMarquee() const;
    void StopMarquee() const;

    // The window thread's timer wakes the transfers of the worker threads
    // while they run; only ever called on that thread.
    void WakeWorkerTransfers(bool fWake);

    // The window shown: the worker threads post to it; the message loop
    // runs while it is set.
    std::atomic<HWND> m_hWnd{nullptr};
    // The user confirmed Cancel, or the wizard is being closed.
    std::atomic<bool> m_fCancelled{false};
    std::atomic<bool> m_fPackageFailed{false};
    // A package has started a restart of the machine: the walk ends, and the
    // restart registration stays so that the run resumes after it.
    std::atomic<bool> m_fRestartUnderWay{false};
    // A small file (licence archive, version file) is fetched while the
    // splash is up: closing it ends the run, and so the transfer.
    std::atomic<bool> m_fFetchingOnSplash{false};
    // The install package that the latest status refresh found installing.
    std::atomic<CPackageInfo*> m_pInstalling{nullptr};

private:
    // Open while the workers may run; closed while the cancel question is
    // asked, so that they wait at their next cancellation test.
    HANDLE m_hWorkersMayRun;
    DWORD m_dwWindowThreadId;
    UiMode m_nUiMode = UiModeFull;
    bool m_fWakingTransfers = false;
};

