#include "engine/bindcallback.h"
#include "diag/safestr.h"
#include "diag/trace.h"
#include "engine/runlink.h"
#include "engine/watchdog.h"
#include "platform/overrides.h"
#include "platform/owners.h"
#include <wininet.h>

namespace
{
// {B506A5D1-9716-4F35-8ED5-9ECB0E9A55F8}
const IID c_iidOwnCallback = {0xB506A5D1, 0x9716, 0x4F35, {0x8E, 0xD5, 0x9E, 0xCB, 0x0E, 0x9A, 0x55, 0xF8}};
// Identifiers by __uuidof, from the headers: the runtime's own lie in an
// object of some 6 KB of unrelated ones.
}

CDownloadBindStatusCallback::CDownloadBindStatusCallback(CRunLink* pLink, bool fShowProgress)
    : m_pLink(pLink), m_cRef(1), m_pBinding(nullptr), m_hWndNotify(nullptr), m_dwHttpStatus(0),
      m_ullLastActivity(GetTickCount64()), m_ullStarted(m_ullLastActivity), m_ullReceived(0),
      m_ullLastTick(m_ullLastActivity), m_fPromptOpen(false), m_fStalled(false), m_fShowProgress(fShowProgress && pLink),
      m_nProgressShift(0), m_szStartUrl(nullptr), m_nRefusal(TransportRefusalNone), m_dwSecurityProblem(0),
      m_cRedirects(0), m_ullProgressMark(0), m_ullBarProgress(0), m_ulLargestMax(0), m_fAnnounced(false), m_ullAnnounced(0),
      m_fBypassCache(false)
{
    if (m_fShowProgress)
    {
        m_pLink->StartMarquee();
    }
}

bool CDownloadBindStatusCallback::IsStopped() const
{
    return m_nRefusal != TransportRefusalNone || (m_pLink && m_pLink->IsCancelled());
}

void CDownloadBindStatusCallback::Refuse(TransportRefusal nRefusal, DWORD dwProblem, LPCWSTR szRedirect)
{
    if (m_nRefusal != TransportRefusalNone)
    {
        return;
    }
    m_nRefusal = nRefusal;
    m_dwSecurityProblem = dwProblem;
    if (szRedirect)
    {
        m_strRedirect.Reset(DuplicateString(szRedirect));
    }
}

int GetProgressShift(ULONGLONG ullMax)
{
    int nShift = 0;
    while ((ullMax >> nShift) > 0x7FFFFFFFull)
    {
        ++nShift;
    }
    return nShift;
}

CDownloadBindStatusCallback::~CDownloadBindStatusCallback()
{
    if (m_pBinding)
    {
        m_pBinding->Release();
        m_pBinding = nullptr;
    }
}

STDMETHODIMP CDownloadBindStatusCallback::QueryInterface(REFIID riid, void** ppvObject)
{
    if (!ppvObject)
    {
        return E_INVALIDARG;
    }
    if (IsEqualIID(riid, __uuidof(IUnknown)) || IsEqualIID(riid, c_iidOwnCallback))
    {
        *ppvObject = static_cast<IBindStatusCallback*>(this);
        AddRef();
        return S_OK;
    }
    if (IsEqualIID(riid, __uuidof(IHttpNegotiate)))
    {
        *ppvObject = static_cast<IHttpNegotiate*>(this);
        AddRef();
        return S_OK;
    }
    if (IsEqualIID(riid, __uuidof(IServiceProvider)))
    {
        *ppvObject = static_cast<IServiceProvider*>(this);
        AddRef();
        return S_OK;
    }
    if (IsEqualIID(riid, __uuidof(IHttpSecurity)) || IsEqualIID(riid, __uuidof(IWindowForBindingUI)))
    {
        *ppvObject = static_cast<IHttpSecurity*>(this);
        AddRef();
        return S_OK;
    }
    if (IsEqualIID(riid, __uuidof(IAuthenticate)))
    {
        *ppvObject = static_cast<IAuthenticate*>(this);
        AddRef();
        return S_OK;
    }
    *ppvObject = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CDownloadBindStatusCallback::AddRef()
{
    return static_cast<ULONG>(InterlockedIncrement(&m_cRef));
}

STDMETHODIMP_(ULONG) CDownloadBindStatusCallback::Release()
{
    LONG cRef = InterlockedDecrement(&m_cRef);
    if (cRef == 0)
    {
        delete this;
    }
    return static_cast<ULONG>(cRef);
}

STDMETHODIMP CDownloadBindStatusCallback::OnStartBinding(DWORD, IBinding* pBinding)
{
    if (pBinding && !m_pBinding)
    {
        m_pBinding = pBinding;
        m_pBinding->AddRef();
    }
    NoteActivity();
    if (!m_hWndNotify.load())
    {
        m_hWndNotify.store(ListenOnNotifyWindow());
    }
    return S_OK;
}

STDMETHODIMP CDownloadBindStatusCallback::GetPriority(LONG*)
{
    return S_OK;
}

STDMETHODIMP CDownloadBindStatusCallback::OnLowResource(DWORD)
{
    return S_OK;
}

void CDownloadBindStatusCallback::NoteProgress(ULONG ulProgress)
{
    // The count wraps past 4 GiB; it only ever grows within a transfer.
    if (ulProgress < static_cast<ULONG>(m_ullReceived))
    {
        m_ullReceived += 1ull << 32;
    }
    m_ullReceived = (m_ullReceived & ~0xFFFFFFFFull) | ulProgress;
    // Only data keeps a transfer alive, and only enough of it: connection
    // events come with every redirect of a loop, and a server that sends a
    // few bytes a minute would hold the run for ever.
    if (m_ullReceived >= m_ullProgressMark + GetMinimumProgress(g_overrides.dwStallTimeoutMs))
    {
        m_ullProgressMark = m_ullReceived;
        NoteActivity();
    }
}

STDMETHODIMP CDownloadBindStatusCallback::OnProgress(ULONG ulProgress, ULONG ulProgressMax, ULONG ulStatusCode,
                                                     LPCWSTR szStatusText)
{
    if (ulStatusCode == BINDSTATUS_REDIRECTING)
    {
        if (IsDowngradeRedirect(m_szStartUrl, szStatusText))
        {
            Refuse(TransportRefusalDowngrade, 0, szStatusText);
        }
        else if (++m_cRedirects > MAX_TRANSFER_REDIRECTS)
        {
            Refuse(TransportRefusalRedirectLoop, 0, szStatusText);
        }
    }
    if (ulStatusCode == BINDSTATUS_BEGINDOWNLOADDATA)
    {
        CheckArrivalUrl();
        // The body's bytes count from here.
        m_ullReceived = 0;
        m_ullProgressMark = 0;
    }
    if (ulStatusCode == BINDSTATUS_BEGINDOWNLOADDATA || ulStatusCode == BINDSTATUS_DOWNLOADINGDATA ||
        ulStatusCode == BINDSTATUS_ENDDOWNLOADDATA)
    {
        NoteProgress(ulProgress);
        m_ulLargestMax = ulProgressMax > m_ulLargestMax ? ulProgressMax : m_ulLargestMax;
    }
    // The platform's prompt, if it was up, has been answered.
    m_fPromptOpen = false;
    HoldIfAsked();
    if (IsStopped())
    {
        return E_ABORT;
    }
    if (m_fShowProgress && !m_pLink->m_pInstalling.load())
    {
        MoveProgressBar(ulProgressMax, ulStatusCode);
    }
    return S_OK;
}

void CDownloadBindStatusCallback::MoveProgressBar(ULONG ulProgressMax, ULONG ulStatusCode)
{
    // The server's length holds what the callback's 32-bit maximum cannot.
    const ULONGLONG ullMax = m_fAnnounced && m_ullAnnounced > ulProgressMax ? m_ullAnnounced : ulProgressMax;
    ULONGLONG ullNow = m_ullReceived;
    switch (ulStatusCode)
    {
    case BINDSTATUS_BEGINDOWNLOADDATA:
        m_pLink->StopMarquee();
        m_nProgressShift = GetProgressShift(ullMax);
        m_pLink->ResetProgress(static_cast<int>(ullMax >> m_nProgressShift));
        m_ullBarProgress = 0;
        break;
    case BINDSTATUS_DOWNLOADINGDATA:
        break;
    case BINDSTATUS_ENDDOWNLOADDATA:
        ullNow = ullMax > m_ullBarProgress ? ullMax : m_ullBarProgress;
        break;
    default:
        return;
    }
    // Forward only, by whole steps of the bar.
    const ULONGLONG ullDelta = ullNow > m_ullBarProgress ? (ullNow >> m_nProgressShift) - (m_ullBarProgress >> m_nProgressShift) : 0;
    if (ullNow > m_ullBarProgress)
    {
        m_ullBarProgress = ullNow;
    }
    if (ullDelta != 0)
    {
        m_pLink->AdvanceProgress(static_cast<int>(ullDelta));
    }
}

STDMETHODIMP CDownloadBindStatusCallback::OnStopBinding(HRESULT, LPCWSTR)
{
    if (m_pBinding)
    {
        m_pBinding->Release();
        m_pBinding = nullptr;
    }
    return S_OK;
}

STDMETHODIMP CDownloadBindStatusCallback::GetBindInfo(DWORD* pgrfBindf, BINDINFO*)
{
    // A range, or a file that is kept by the setup itself, is asked of
    // the server: a cache would answer with a whole file, or a stale one.
    if (m_fBypassCache && pgrfBindf)
    {
        *pgrfBindf |= BINDF_GETNEWESTVERSION | BINDF_NOWRITECACHE | BINDF_PRAGMA_NO_CACHE;
    }
    return S_OK;
}

STDMETHODIMP CDownloadBindStatusCallback::OnDataAvailable(DWORD, DWORD, FORMATETC*, STGMEDIUM*)
{
    return S_OK;
}

STDMETHODIMP CDownloadBindStatusCallback::OnObjectAvailable(REFIID, IUnknown*)
{
    return S_OK;
}

STDMETHODIMP CDownloadBindStatusCallback::BeginningTransaction(LPCWSTR, LPCWSTR, DWORD, LPWSTR* pszAdditionalHeaders)
{
    if (!pszAdditionalHeaders)
    {
        return S_OK;
    }
    *pszAdditionalHeaders = nullptr;
    if (!m_strRangeRequest.empty())
    {
        // The URL service frees the headers with the task allocator.
        const size_t cbHeaders = (m_strRangeRequest.size() + 1) * sizeof(WCHAR);
        *pszAdditionalHeaders = static_cast<LPWSTR>(CoTaskMemAlloc(cbHeaders));
        if (*pszAdditionalHeaders)
        {
            CopyMemory(*pszAdditionalHeaders, m_strRangeRequest.c_str(), cbHeaders);
        }
    }
    return S_OK;
}

STDMETHODIMP CDownloadBindStatusCallback::OnResponse(DWORD dwResponseCode, LPCWSTR szResponseHeaders, LPCWSTR,
                                                     LPWSTR* pszAdditionalRequestHeaders)
{
    if (pszAdditionalRequestHeaders)
    {
        *pszAdditionalRequestHeaders = nullptr;
    }
    m_dwHttpStatus = dwResponseCode;
    ULONGLONG ullLength = 0;
    m_fAnnounced = ParseContentLength(szResponseHeaders, &ullLength);
    m_ullAnnounced = ullLength;
    ReadResumeHeaders(szResponseHeaders, &m_resumeHeaders);
    return S_OK;
}

void CDownloadBindStatusCallback::CheckArrivalUrl()
{
    // Some URL services follow redirects without a word; the address the
    // data really comes from is asked of the request itself.
    if (!m_pBinding || !IsSecureUrl(m_szStartUrl))
    {
        return;
    }
    IWinInetInfo* pInfo = nullptr;
    if (FAILED(m_pBinding->QueryInterface(__uuidof(IWinInetInfo), reinterpret_cast<void**>(&pInfo))) || !pInfo)
    {
        return;
    }
    CInterfaceOwner<IWinInetInfo> info(pInfo);
    WCHAR szUrl[INTERNET_MAX_URL_LENGTH] = {};
    DWORD cbUrl = sizeof(szUrl) - sizeof(WCHAR);
    if (info.Get()->QueryOption(INTERNET_OPTION_URL, szUrl, &cbUrl) == S_OK && IsDowngradeRedirect(m_szStartUrl, szUrl))
    {
        Refuse(TransportRefusalDowngrade, 0, szUrl);
    }
}

STDMETHODIMP CDownloadBindStatusCallback::QueryService(REFGUID guidService, REFIID riid, void** ppv)
{
    if (IsEqualGUID(guidService, __uuidof(IHttpSecurity)) || IsEqualGUID(guidService, __uuidof(IWindowForBindingUI)) ||
        IsEqualGUID(guidService, __uuidof(IHttpNegotiate)) || IsEqualGUID(guidService, __uuidof(IAuthenticate)))
    {
        return QueryInterface(riid, ppv);
    }
    if (ppv)
    {
        *ppv = nullptr;
    }
    return E_NOINTERFACE;
}

STDMETHODIMP CDownloadBindStatusCallback::GetWindow(REFGUID, HWND* phwnd)
{
    // No window: the service may not ask the user to accept what failed.
    if (phwnd)
    {
        *phwnd = nullptr;
    }
    return S_FALSE;
}

STDMETHODIMP CDownloadBindStatusCallback::OnSecurityProblem(DWORD dwProblem)
{
    Refuse(IsDowngradeProblem(dwProblem) ? TransportRefusalDowngrade : TransportRefusalCertificate, dwProblem, nullptr);
    return E_ABORT;
}

void CDownloadBindStatusCallback::CheckTransfer()
{
    if (!m_pBinding)
    {
        return;
    }
    HoldIfAsked();
    if (m_fPromptOpen)
    {
        // A user who types a password is no silence of the server.
        PauseClocks(m_ullLastTick);
    }
    m_ullLastTick = GetTickCount64();
    bool fStopped = IsStopped();
    const bool fOutOfBounds = !fStopped && IsOutOfBounds();
    if (!fStopped && !fOutOfBounds && GetTickCount64() - m_ullLastActivity < g_overrides.dwStallTimeoutMs)
    {
        return;
    }
    if (fOutOfBounds)
    {
        // A passing fault like a stall: the next attempt goes on from
        // what arrived.
        m_fStalled = true;
        WCHAR szLine[128];
        SafeFormat(szLine, ARRAYSIZE(szLine), L"[Error] The transfer broke its bounds: %I64u bytes after %I64u ms\n",
                   m_ullReceived, GetTickCount64() - m_ullStarted);
        DebugMsg(L"%s", szLine);
    }
    else if (!fStopped)
    {
        m_fStalled = true;
        DebugMsgInt(L"[Error] The transfer received nothing for %d ms\n", static_cast<int>(g_overrides.dwStallTimeoutMs));
    }
    // The binding goes with the abort, so it is aborted once.
    IBinding* pBinding = m_pBinding;
    m_pBinding = nullptr;
    pBinding->Abort();
    pBinding->Release();
}

void CDownloadBindStatusCallback::PauseClocks(ULONGLONG ullSince)
{
    m_ullStarted += GetTickCount64() - ullSince;
    NoteActivity();
}

void CDownloadBindStatusCallback::HoldIfAsked()
{
    // Time held at the cancel question is no silence of the server, and
    // no slowness either.
    const ULONGLONG ullBefore = GetTickCount64();
    if (m_pLink && m_pLink->HoldWorkerIfAsked())
    {
        PauseClocks(ullBefore);
    }
}

bool CDownloadBindStatusCallback::IsOutOfBounds() const
{
    return (m_fAnnounced && m_ullReceived > m_ullAnnounced) ||
           IsBelowRateFloor(m_ullReceived, GetTickCount64() - m_ullStarted, g_overrides.dwStallTimeoutMs);
}

STDMETHODIMP CDownloadBindStatusCallback::Authenticate(HWND* phwnd, LPWSTR* pszUsername, LPWSTR* pszPassword)
{
    if (!phwnd || !pszUsername || !pszPassword)
    {
        return E_INVALIDARG;
    }
    // No names of the setup's own: the user answers the platform's prompt,
    // and a cancelled prompt leaves the server's refusal, a failed file.
    *pszUsername = nullptr;
    *pszPassword = nullptr;
    *phwnd = m_pLink && m_pLink->GetUiMode() == UiModeFull ? m_pLink->GetOwnerWindow() : nullptr;
    m_fPromptOpen = *phwnd != nullptr;
    m_ullLastTick = GetTickCount64();
    return *phwnd ? S_OK : E_ACCESSDENIED;
}
