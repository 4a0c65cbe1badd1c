#include "engine/watchdog.h"
#include "engine/bindcallback.h"
#include "engine/transport.h"
#include "diag/trace.h"
#include "platform/urlservice.h"
#include <atomic>

namespace
{
// What the watchdog of one thread knows while a transfer runs there: the
// transfer it checks, and the notification window's own procedure while
// the watchdog listens on that window. Lives in a slot of the thread.
struct WakeSlot;
struct WatchdogState
{
    CDownloadBindStatusCallback* pTransfer;
    WNDPROC pfnNotifyProc;
    // Where the notification window is named to the thread whose timer
    // wakes this transfer; null when a waker thread of its own does.
    WakeSlot* pWakeSlot;
};
// Taken before any thread of the process exists.
const DWORD g_dwWatchdogSlot = TlsAlloc();

WatchdogState* GetWatchdogState()
{
    return g_dwWatchdogSlot == TLS_OUT_OF_INDEXES ? nullptr
                                                  : static_cast<WatchdogState*>(TlsGetValue(g_dwWatchdogSlot));
}

constexpr UINT c_uWatchdogMs = 200;

// The watchdog's tick, in the range of private messages that the URL
// service's wait serves, and clear of the ones it uses itself.
constexpr UINT c_uWatchdogTick = WM_USER + 60;

// Runs on the transfer's own thread, where the binding may be aborted.
void CheckWatchedTransfer()
{
    WatchdogState* pState = GetWatchdogState();
    if (pState && pState->pTransfer)
    {
        pState->pTransfer->CheckTransfer();
    }
}

VOID CALLBACK WatchTransfer(HWND, UINT, UINT_PTR, DWORD)
{
    CheckWatchedTransfer();
}

// While it waits for the server, the URL service serves only its own
// notification window on the calling thread. Null when it has none.
HWND FindUrlNotifyWindow()
{
    const DWORD dwThreadId = GetCurrentThreadId();
    HWND hWnd = nullptr;
    while ((hWnd = FindWindowExW(HWND_MESSAGE, hWnd, L"URL Moniker Notification Window", nullptr)) != nullptr)
    {
        if (GetWindowThreadProcessId(hWnd, nullptr) == dwThreadId)
        {
            return hWnd;
        }
    }
    return nullptr;
}

LRESULT CALLBACK WatchNotifyWindow(HWND hWnd, UINT uMessage, WPARAM wParam, LPARAM lParam)
{
    if (uMessage == c_uWatchdogTick)
    {
        CheckWatchedTransfer();
        return 0;
    }
    WatchdogState* pState = GetWatchdogState();
    return pState && pState->pfnNotifyProc ? CallWindowProcW(pState->pfnNotifyProc, hWnd, uMessage, wParam, lParam)
                                           : DefWindowProcW(hWnd, uMessage, wParam, lParam);
}

// A transfer on a worker thread, woken by the timer of the thread that
// runs the wizard's message loop. Only window handles are shared: a late
// tick reaches a window that is still there, or none.
struct WakeSlot
{
    std::atomic<bool> fTaken;
    std::atomic<HWND> hWnd;
};
// The two worker threads, and room to spare.
WakeSlot g_rgWakeSlots[4];
// The thread whose timer wakes the others' transfers; 0 while none does.
std::atomic<DWORD> g_dwWakingThreadId{0};
UINT_PTR g_idWakeTimer = 0;

VOID CALLBACK WakeTransfers(HWND, UINT, UINT_PTR, DWORD)
{
    for (WakeSlot& slot : g_rgWakeSlots)
    {
        HWND hWnd = slot.hWnd.load();
        if (hWnd)
        {
            PostMessageW(hWnd, c_uWatchdogTick, 0, 0);
        }
    }
}

// A slot when another thread's timer wakes this thread's transfers; null
// when this thread must wake its own.
WakeSlot* ClaimWakeSlot()
{
    DWORD dwWaking = g_dwWakingThreadId.load();
    if (dwWaking == 0 || dwWaking == GetCurrentThreadId())
    {
        return nullptr;
    }
    for (WakeSlot& slot : g_rgWakeSlots)
    {
        bool fTaken = false;
        if (slot.fTaken.compare_exchange_strong(fTaken, true))
        {
            return &slot;
        }
    }
    return nullptr;
}

constexpr SIZE_T c_cbWakerStack = 64 * 1024;

// Wakes the transfer's wait a few times a second, so that the watchdog's
// timer is served while nothing arrives: through the timer of the thread
// that runs the wizard when there is one, else from a thread of its own.
class CWatchdogWaker
{
public:
    explicit CWatchdogWaker(WatchdogState& state)
        : m_pCallback(state.pTransfer), m_pSlot(ClaimWakeSlot()),
          m_hStop(m_pSlot ? nullptr : CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          m_hThread(m_hStop ? CreateThread(nullptr, c_cbWakerStack, Run, this, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr) : nullptr)
    {
        state.pWakeSlot = m_pSlot;
    }
    ~CWatchdogWaker()
    {
        if (m_pSlot)
        {
            m_pSlot->hWnd.store(nullptr);
            m_pSlot->fTaken.store(false);
        }
        if (m_hThread)
        {
            SetEvent(m_hStop);
            WaitForSingleObject(m_hThread, INFINITE);
            CloseHandle(m_hThread);
        }
        if (m_hStop)
        {
            CloseHandle(m_hStop);
        }
    }
    CWatchdogWaker(const CWatchdogWaker&) = delete;
    CWatchdogWaker& operator=(const CWatchdogWaker&) = delete;

private:
    static DWORD WINAPI Run(LPVOID pvThis)
    {
        auto* pThis = static_cast<CWatchdogWaker*>(pvThis);
        while (WaitForSingleObject(pThis->m_hStop, c_uWatchdogMs) == WAIT_TIMEOUT)
        {
            HWND hWnd = pThis->m_pCallback->GetNotifyWindow();
            if (hWnd)
            {
                PostMessageW(hWnd, c_uWatchdogTick, 0, 0);
            }
        }
        return 0;
    }

    const CDownloadBindStatusCallback* m_pCallback;
    WakeSlot* m_pSlot;
    HANDLE m_hStop;
    HANDLE m_hThread;
};
}

HWND ListenOnNotifyWindow()
{
    WatchdogState* pState = GetWatchdogState();
    HWND hWndNotify = pState ? FindUrlNotifyWindow() : nullptr;
    if (!hWndNotify || pState->pfnNotifyProc)
    {
        return nullptr;
    }
    pState->pfnNotifyProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(hWndNotify, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(WatchNotifyWindow)));
    if (!pState->pfnNotifyProc)
    {
        return nullptr;
    }
    if (pState->pWakeSlot)
    {
        pState->pWakeSlot->hWnd.store(hWndNotify);
    }
    return hWndNotify;
}

HRESULT DownloadWithWatchdog(LPCWSTR szUrl, LPWSTR szCachePath, CDownloadBindStatusCallback* pCallback,
                             LPCWSTR szTargetFile)
{
    WatchdogState state = {pCallback, nullptr, nullptr};
    WatchdogState* pOuter = GetWatchdogState();
    if (g_dwWatchdogSlot != TLS_OUT_OF_INDEXES)
    {
        TlsSetValue(g_dwWatchdogSlot, &state);
    }
    HRESULT hr = S_OK;
    pCallback->SetStartUrl(szUrl);
    {
        // A thread timer too, for a service that serves all of the thread's
        // messages while it waits.
        UINT_PTR idTimer = SetTimer(nullptr, 0, c_uWatchdogMs, WatchTransfer);
        CWatchdogWaker waker(state);
        hr = szTargetFile ? DownloadUrlToFile(szUrl, szTargetFile, pCallback)
                          : DownloadUrlToCacheFile(szUrl, szCachePath, pCallback);
        if (idTimer)
        {
            KillTimer(nullptr, idTimer);
        }
    }
    // The window outlives the transfer on some systems; it gets its own
    // procedure back.
    HWND hWndNotify = pCallback->GetNotifyWindow();
    if (hWndNotify && state.pfnNotifyProc && IsWindow(hWndNotify))
    {
        SetWindowLongPtrW(hWndNotify, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(state.pfnNotifyProc));
    }
    if (g_dwWatchdogSlot != TLS_OUT_OF_INDEXES)
    {
        TlsSetValue(g_dwWatchdogSlot, pOuter);
    }
    hr = JudgeTransport(szUrl, hr, pCallback);
    // An error page must never be taken for the file.
    if (SUCCEEDED(hr) && IsHttpError(pCallback->GetHttpStatus()))
    {
        DropCachedUrl(szUrl);
        hr = INET_E_DOWNLOAD_FAILURE;
    }
    if (SUCCEEDED(hr) && pCallback->HasStalled())
    {
        hr = INET_E_CONNECTION_TIMEOUT;
    }
    if (SUCCEEDED(hr) && IsCutShort(szTargetFile ? szTargetFile : szCachePath, pCallback))
    {
        // A connection lost mid-body can end as a success with only what
        // arrived in the cache: that is never the file.
        DropCachedUrl(szUrl);
        hr = INET_E_DATA_NOT_AVAILABLE;
    }
    return hr;
}

void StartWakingTransfers()
{
    if (!g_idWakeTimer)
    {
        g_idWakeTimer = SetTimer(nullptr, 0, c_uWatchdogMs, WakeTransfers);
        if (g_idWakeTimer)
        {
            g_dwWakingThreadId.store(GetCurrentThreadId());
        }
    }
}

void StopWakingTransfers()
{
    if (g_idWakeTimer)
    {
        g_dwWakingThreadId.store(0);
        KillTimer(nullptr, g_idWakeTimer);
        g_idWakeTimer = 0;
    }
}
