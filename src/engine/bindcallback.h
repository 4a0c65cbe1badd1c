#pragma once
#include "diag/heapstr.h"
#include "engine/resume.h"
#include "engine/transport.h"
#include <urlmon.h>
#include <atomic>

class CRunLink;

// Progress callback of one transfer: drives the progress bar and aborts the
// transfer once the run is stopped. It also hears the server's HTTP status,
// because some URL services store an error page as a successful download,
// and it keeps the binding, so that a transfer that receives nothing can
// still be ended. It answers the URL service's security questions itself:
// a bad certificate or a redirect out of https ends the transfer, and no
// box ever offers to go on.
class CDownloadBindStatusCallback final : public IBindStatusCallback,
                                          public IHttpNegotiate,
                                          public IServiceProvider,
                                          public IHttpSecurity,
                                          public IAuthenticate
{
public:
    // Without fShowProgress (small files beside the packages) the bar is
    // left alone; a null link means a transfer that only stalls end.
    explicit CDownloadBindStatusCallback(CRunLink* pLink, bool fShowProgress = true);

    STDMETHODIMP QueryInterface(REFIID riid, void** ppvObject) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP OnStartBinding(DWORD dwReserved, IBinding* pBinding) override;
    STDMETHODIMP GetPriority(LONG* pnPriority) override;
    STDMETHODIMP OnLowResource(DWORD dwReserved) override;
    STDMETHODIMP OnProgress(ULONG ulProgress, ULONG ulProgressMax, ULONG ulStatusCode, LPCWSTR szStatusText) override;
    STDMETHODIMP OnStopBinding(HRESULT hresult, LPCWSTR szError) override;
    STDMETHODIMP GetBindInfo(DWORD* grfBINDF, BINDINFO* pbindinfo) override;
    STDMETHODIMP OnDataAvailable(DWORD grfBSCF, DWORD dwSize, FORMATETC* pformatetc, STGMEDIUM* pstgmed) override;
    STDMETHODIMP OnObjectAvailable(REFIID riid, IUnknown* punk) override;
    STDMETHODIMP BeginningTransaction(LPCWSTR szUrl, LPCWSTR szHeaders, DWORD dwReserved,
                                      LPWSTR* pszAdditionalHeaders) override;
    STDMETHODIMP OnResponse(DWORD dwResponseCode, LPCWSTR szResponseHeaders, LPCWSTR szRequestHeaders,
                            LPWSTR* pszAdditionalRequestHeaders) override;
    STDMETHODIMP QueryService(REFGUID guidService, REFIID riid, void** ppv) override;
    STDMETHODIMP GetWindow(REFGUID rguidReason, HWND* phwnd) override;
    STDMETHODIMP OnSecurityProblem(DWORD dwProblem) override;
    // A server or proxy that asks for credentials: the platform's prompt,
    // owned by the wizard, in an interactive run; none in an unattended one.
    STDMETHODIMP Authenticate(HWND* phwnd, LPWSTR* pszUsername, LPWSTR* pszPassword) override;

    // The address the transfer starts from, which redirects are judged by;
    // it outlives the transfer.
    void SetStartUrl(LPCWSTR szUrl) { m_szStartUrl = szUrl; }
    // Why the transfer was refused for its transport, if it was.
    TransportRefusal GetRefusal() const { return m_nRefusal; }
    // The URL service's problem code behind a refused certificate; 0 if none was given.
    DWORD GetSecurityProblem() const { return m_dwSecurityProblem; }
    // Where a refused redirect pointed; empty when unknown.
    LPCWSTR GetRefusedRedirect() const { return m_strRedirect.Get() ? m_strRedirect.Get() : L""; }

    // Ends the transfer when the run is stopped or nothing has arrived for
    // too long; called on the transfer's thread while it waits.
    void CheckTransfer();
    // The window that the watchdog's ticks reach; null until the binding started.
    HWND GetNotifyWindow() const { return m_hWndNotify.load(); }
    // Whether the transfer was ended because nothing arrived.
    bool HasStalled() const { return m_fStalled; }
    // The server's HTTP status; 0 when none was heard.
    DWORD GetHttpStatus() const { return m_dwHttpStatus; }
    // Asks for the rest of a file after what is kept: the request headers
    // of ComposeRangeRequest. The transfer also goes past every cache.
    void SetRangeRequest(const std::wstring& strRequest)
    {
        m_strRangeRequest = strRequest;
        m_fBypassCache = true;
    }
    // What the response said about ranges, validators and retries.
    const ResumeHeaders& GetResumeHeaders() const { return m_resumeHeaders; }
    // The Content-Length of a plain body; false when the server named none.
    bool GetContentLength(ULONGLONG* pullLength) const
    {
        *pullLength = m_fAnnounced ? m_ullAnnounced : 0;
        return m_fAnnounced;
    }
    // The body's size as the server announced it; false when it did not.
    bool GetAnnouncedSize(ULONGLONG* pullSize) const
    {
        *pullSize = m_fAnnounced ? m_ullAnnounced : m_ulLargestMax;
        return m_fAnnounced || m_ulLargestMax != 0;
    }

    CRunLink* m_pLink;
    LONG m_cRef;

private:
    bool IsStopped() const;
    void Refuse(TransportRefusal nRefusal, DWORD dwProblem, LPCWSTR szRedirect);
    void CheckArrivalUrl();

    // Only Release ends the object.
    ~CDownloadBindStatusCallback();
    void NoteActivity() { m_ullLastActivity = GetTickCount64(); }
    void NoteProgress(ULONG ulProgress);
    // Whether the bytes so far break the bounds of the file: more than the
    // server announced, or too few for the time.
    bool IsOutOfBounds() const;
    // Holds the thread at the cancel question, with the clocks stopped.
    void HoldIfAsked();
    // Time since ullSince counts neither as silence nor as slowness.
    void PauseClocks(ULONGLONG ullSince);
    // Moves the bar by the bytes of this transfer (unless a package is being
    // installed, whose installer moves it), counted in 64 bits: past 4 GiB
    // the callback's own counts wrap.
    void MoveProgressBar(ULONG ulProgressMax, ULONG ulStatusCode);

    IBinding* m_pBinding;
    // The URL service's notification window on this thread, which its
    // wait for the server keeps serving; the watchdog ticks there.
    std::atomic<HWND> m_hWndNotify;
    DWORD m_dwHttpStatus;
    ULONGLONG m_ullLastActivity;
    ULONGLONG m_ullStarted;
    // The bytes received, past the callback's 32-bit count.
    ULONGLONG m_ullReceived;
    // The watchdog's last look, and whether the platform's credential
    // prompt may be up since the callback named its owner.
    ULONGLONG m_ullLastTick;
    bool m_fPromptOpen;
    bool m_fStalled;
    bool m_fShowProgress;
    // Bits the byte counts are shifted by to fit the bar's int range.
    int m_nProgressShift;
    LPCWSTR m_szStartUrl;
    TransportRefusal m_nRefusal;
    DWORD m_dwSecurityProblem;
    CHeapString m_strRedirect;
    int m_cRedirects;
    // The byte count at which the transfer last showed enough progress.
    ULONGLONG m_ullProgressMark;
    // The byte count the bar last showed.
    ULONGLONG m_ullBarProgress;
    ULONG m_ulLargestMax;
    bool m_fAnnounced;
    ULONGLONG m_ullAnnounced;
    std::wstring m_strRangeRequest;
    bool m_fBypassCache;
    ResumeHeaders m_resumeHeaders;
};

// How far byte counts up to ulMax must be shifted right to fit the progress
// bar's range (a positive int).
int GetProgressShift(ULONGLONG ullMax);
