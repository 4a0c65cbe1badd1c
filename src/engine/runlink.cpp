/*
 * Couples the worker threads to the window thread through a manual-reset event that acts as a
 * gate, atomic stop flags and the progress bar of the shown window. Workers call IsCancelled or
 * IsCancelledByUser, which first stop at the gate while HoldWorkers(true) has closed it; the
 * window thread is never held. The progress methods send to the IDC_PROGRESS child of m_hWnd, so
 * they only act once that window is set. WakeWorkerTransfers starts and stops the shared timer
 * that wakes the workers' transfers, and only acts on the thread that built the link.
 */
#include "engine/runlink.h"
#include "engine/watchdog.h"
#include <commctrl.h>

namespace
{
void SendToBar(HWND hWnd, UINT uMessage, WPARAM wParam, LPARAM lParam)
{
    SendDlgItemMessageW(hWnd, IDC_PROGRESS, uMessage, wParam, lParam);
}
}

// The event is manual-reset and starts signalled, so workers pass the gate until
// HoldWorkers(true). The current thread is recorded as the window thread, so the link must be
// built on that thread.
CRunLink::CRunLink()
    : m_hWorkersMayRun(CreateEventW(nullptr, TRUE, TRUE, nullptr)), m_dwWindowThreadId(GetCurrentThreadId())
{
}

CRunLink::~CRunLink()
{
    // Stops the wake timer before the link goes; this only happens when the destructor runs on the
    // window thread, since WakeWorkerTransfers ignores any other.
    WakeWorkerTransfers(false);
    if (m_hWorkersMayRun)
    {
        CloseHandle(m_hWorkersMayRun);
    }
}

bool CRunLink::HoldWorkerIfAsked() const
{
    // A zero wait tests the gate without blocking; only WAIT_TIMEOUT means closed, so a failed
    // wait does not hold. The window thread is never held, since it would then wait on itself.
    if (IsWindowThread() || WaitForSingleObject(m_hWorkersMayRun, 0) != WAIT_TIMEOUT)
    {
        return false;
    }
    WaitForSingleObject(m_hWorkersMayRun, INFINITE);
    return true;
}

void CRunLink::HoldWorkers(bool fHold)
{
    if (fHold)
    {
        ResetEvent(m_hWorkersMayRun);
    }
    else
    {
        SetEvent(m_hWorkersMayRun);
    }
}

bool CRunLink::PauseUnlessStopped(DWORD dwPauseMs) const
{
    // Sleeps in slices of at most 50 ms and tests for a stop between them. For example, 120 ms
    // sleeps 50, 50 and 20, then returns true; IsCancelled may also hold at the gate, which
    // lengthens the pause.
    const ULONGLONG ullEnd = GetTickCount64() + dwPauseMs;
    while (!IsCancelled())
    {
        const ULONGLONG ullNow = GetTickCount64();
        if (ullNow >= ullEnd)
        {
            return true;
        }
        Sleep(static_cast<DWORD>(ullEnd - ullNow < 50 ? ullEnd - ullNow : 50));
    }
    return false;
}

bool CRunLink::IsCancelled() const
{
    // Every cancellation test is also the point where a worker waits while the gate is closed.
    HoldWorkerIfAsked();
    return m_fCancelled.load() || IsStoppedByRun();
}

bool CRunLink::IsCancelledByUser() const
{
    HoldWorkerIfAsked();
    return m_fCancelled.load();
}

void CRunLink::PostNotify(UINT uMessage, WPARAM wParam) const
{
    // Posts without waiting, so a worker never blocks on the window thread; lParam is always 0.
    PostMessageW(m_hWnd.load(), uMessage, wParam, 0);
}

void CRunLink::ResetProgress(int nUpper) const
{
    HWND hWnd = m_hWnd.load();
    // The bar runs from 0 to nUpper and restarts at 0.
    SendToBar(hWnd, PBM_SETRANGE32, 0, nUpper);
    SendToBar(hWnd, PBM_SETPOS, 0, 0);
}

void CRunLink::AdvanceProgress(int nDelta) const
{
    // A zero delta sends nothing, which spares a cross-thread send.
    if (nDelta != 0)
    {
        SendToBar(m_hWnd.load(), PBM_DELTAPOS, static_cast<WPARAM>(nDelta), 0);
    }
}

void CRunLink::StartMarquee() const
{
    HWND hBar = GetDlgItem(m_hWnd.load(), IDC_PROGRESS);
    // The marquee style is set before the animation is started; 50 is the update interval in
    // milliseconds.
    SetWindowLongW(hBar, GWL_STYLE, GetWindowLongW(hBar, GWL_STYLE) | PBS_MARQUEE);
    SendMessageW(hBar, PBM_SETMARQUEE, TRUE, 50);
}

void CRunLink::StopMarquee() const
{
    HWND hBar = GetDlgItem(m_hWnd.load(), IDC_PROGRESS);
    // The reverse order: the animation stops first, then the style is cleared.
    SendMessageW(hBar, PBM_SETMARQUEE, FALSE, 0);
    SetWindowLongW(hBar, GWL_STYLE, GetWindowLongW(hBar, GWL_STYLE) & ~PBS_MARQUEE);
}

void CRunLink::WakeWorkerTransfers(bool fWake)
{
    // The wake timer belongs to the window thread, so calls from other threads do nothing; a
    // repeated state returns early, so the timer is never started or stopped twice.
    if (!IsWindowThread() || fWake == m_fWakingTransfers)
    {
        return;
    }
    m_fWakingTransfers = fWake;
    if (fWake)
    {
        StartWakingTransfers();
    }
    else
    {
        StopWakingTransfers();
    }
}
