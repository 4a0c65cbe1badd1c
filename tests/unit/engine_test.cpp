/*
 * Tests for the install engine's helpers: URL and command-line composition, exit-code and failure
 * judging, digests, MSI properties, header parsing and staging. CDownloadBindStatusCallback is
 * driven directly. It reads the window, UI mode, installing package and failure flags from a
 * CRunLink, moves the bar with id IDC_PROGRESS in that window, and records HTTP status and
 * refusals. Each callback is made with new, and its last Release must return 0.
 */
#include "diag/msgbox.h"
#include "engine/download.h"
#include "engine/exec.h"
#include "engine/install.h"
#include "engine/payload.h"
#include "engine/steps.h"
#include "engine/workfolder.h"
#include "support/testpaths.h"
#include "engine/runlink.h"
#include <commctrl.h>
#include <gtest/gtest.h>
#include <string.h>
#include <string>
#include <thread>
#include <wininet.h>

TEST(PackageUrlTest, OneSlashBetweenBaseAndPath)
{
    struct
    {
        const wchar_t* szBase;
        const wchar_t* szInstall;
        const wchar_t* szUrl;
    } const rgCases[] = {
        {L"http://h/esd/en/tessal/installfiles", L"VC9/vcredist_x86.exe", L"http://h/esd/en/tessal/installfiles/VC9/vcredist_x86.exe"},
        {L"http://h/base/", L"VC9/vcredist_x86.exe", L"http://h/base/VC9/vcredist_x86.exe"},
        {L"http://h/base", L"TESSAL\\TESSAL.zip", L"http://h/base/TESSAL\\TESSAL.zip"},
        {L"", L"a.exe", L"/a.exe"},
    };
    for (const auto& c : rgCases)
    {
        WCHAR szUrl[128] = {};
        ASSERT_TRUE(ComposePackageUrl(c.szBase, c.szInstall, szUrl, 128)) << c.szUrl;
        EXPECT_STREQ(c.szUrl, szUrl);
    }
    WCHAR szSmall[8] = {};
    EXPECT_FALSE(ComposePackageUrl(L"http://h", L"a.exe", szSmall, 8));
}

TEST(ProgramPackageTest, CommandLineAndExitCodes)
{
    WCHAR szLine[128] = {};
    // The program is always quoted and followed by a space, so null arguments leave a trailing
    // space. The /Q line needs 13 characters plus a NUL, more than 12.
    ASSERT_TRUE(ComposeProgramCommandLine(L"C:\\a b\\vcredist_x86.exe", L"/Q", szLine, 128));
    EXPECT_STREQ(L"\"C:\\a b\\vcredist_x86.exe\" /Q", szLine);
    ASSERT_TRUE(ComposeProgramCommandLine(L"C:\\x.exe", nullptr, szLine, 128));
    EXPECT_STREQ(L"\"C:\\x.exe\" ", szLine);
    EXPECT_FALSE(ComposeProgramCommandLine(L"C:\\x.exe", L"/Q", szLine, 12));

    // 3010 is success with a pending restart and 1641 success with a started one. 1605 and 1614
    // also pass with no restart, and any other nonzero code is returned unchanged.
    struct
    {
        DWORD dwExitCode;
        DWORD dwResult;
        RestartNeed nRestart;
    } const rgCases[] = {
        {0, 0, RestartNeedNone},          {3010, 0, RestartNeedPending}, {1605, 0, RestartNeedNone},
        {1614, 0, RestartNeedNone},       {1641, 0, RestartNeedStarted}, {1, 1, RestartNeedNone},
        {1603, 1603, RestartNeedNone},
    };
    for (const auto& c : rgCases)
    {
        // Starts at RestartNeedStarted, so rows expecting none prove the function wrote it.
        RestartNeed nRestart = RestartNeedStarted;
        EXPECT_EQ(c.dwResult, JudgeProgramExitCode(c.dwExitCode, &nRestart)) << c.dwExitCode;
        EXPECT_EQ(c.nRestart, nRestart) << c.dwExitCode;
        // The log never calls a success a failure, nor the other way round.
        EXPECT_EQ(c.dwResult != 0, wcsncmp(DescribeInstallerResult(c.dwExitCode), L"failed", 6) == 0) << c.dwExitCode;
    }
}

// The folder ends at the last slash or backslash. A drive root keeps its backslash and a share
// keeps server and share, while a bare or root-relative name has no folder. Four characters cannot
// hold C:\long.
TEST(ProgramPackageTest, EachProgramStartsInItsOwnFolder)
{
    struct
    {
        const wchar_t* szProgram;
        const wchar_t* szFolder;  // null: no folder
    } const rgCases[] = {
        {L"C:\\t\\{G}\\vcredist_x86.exe", L"C:\\t\\{G}"},
        {L"C:\\t\\{G}\\sub/DXSETUP.exe", L"C:\\t\\{G}\\sub"},
        {L"C:\\setup.exe", L"C:\\"},
        {L"\\\\server\\share\\x.exe", L"\\\\server\\share"},
        {L"setup.exe", nullptr},
        {L"\\setup.exe", nullptr},
    };
    for (const auto& c : rgCases)
    {
        WCHAR szFolder[MAX_PATH] = {};
        EXPECT_EQ(c.szFolder != nullptr, GetProgramFolder(c.szProgram, szFolder, MAX_PATH)) << c.szProgram;
        if (c.szFolder)
        {
            EXPECT_STREQ(c.szFolder, szFolder) << c.szProgram;
        }
    }
    WCHAR szSmall[4] = {};
    EXPECT_FALSE(GetProgramFolder(L"C:\\long\\x.exe", szSmall, ARRAYSIZE(szSmall)));
}

TEST(InstallDispatchTest, ExtensionsInAnyCase)
{
    // Extensions compare without case; others, empty and null give FileTypeUnknown.
    EXPECT_EQ(FileTypeMsi, GetPackageFileType(L".MSI"));
    EXPECT_EQ(FileTypeExe, GetPackageFileType(L".exe"));
    EXPECT_EQ(FileTypeZip, GetPackageFileType(L".Zip"));
    EXPECT_EQ(FileTypeUnknown, GetPackageFileType(L".msp"));
    EXPECT_EQ(FileTypeUnknown, GetPackageFileType(L""));
    EXPECT_EQ(FileTypeUnknown, GetPackageFileType(nullptr));
}

// A stall, 5xx or 429 answers, and connection failures without a status are retried. Other
// statuses, E_ABORT from the run itself, bad addresses or hosts, memory, and refused certificates
// or redirects are final.
TEST(DownloadRetryTest, OnlyPassingFaultsAreTriedAgain)
{
    struct
    {
        const char* szName;
        HRESULT hr;
        DWORD dwHttpStatus;
        bool fStalled;
        bool fTransient;
    } const rgCases[] = {
        {"stalled", E_ABORT, 0, true, true},
        {"server error", INET_E_DOWNLOAD_FAILURE, 500, false, true},
        {"bad gateway", INET_E_DOWNLOAD_FAILURE, 502, false, true},
        {"unavailable", INET_E_DOWNLOAD_FAILURE, 503, false, true},
        {"missing file", INET_E_DOWNLOAD_FAILURE, 404, false, false},
        {"forbidden", INET_E_DOWNLOAD_FAILURE, 403, false, false},
        {"refused", INET_E_CANNOT_CONNECT, 0, false, true},
        {"timed out", INET_E_CONNECTION_TIMEOUT, 0, false, true},
        {"dropped", INET_E_DOWNLOAD_FAILURE, 0, false, true},
        {"reset", HRESULT_FROM_WIN32(12031), 0, false, true},
        {"too many clients", INET_E_DOWNLOAD_FAILURE, 429, false, true},
        {"aborted by the run", E_ABORT, 0, false, false},
        {"bad address", INET_E_INVALID_URL, 0, false, false},
        {"unknown host", INET_E_RESOURCE_NOT_FOUND, 0, false, false},
        {"out of memory", E_OUTOFMEMORY, 0, false, false},
        {"refused certificate", INET_E_INVALID_CERTIFICATE, 0, false, false},
        {"refused redirect", INET_E_REDIRECT_FAILED, 0, false, false},
    };
    for (const auto& c : rgCases)
    {
        EXPECT_EQ(c.fTransient, IsTransientDownloadFailure(c.hr, c.dwHttpStatus, c.fStalled)) << c.szName;
    }
}

namespace
{
// A window with the progress bar of the progress page, standing in for it.
class CProgressWindow
{
public:
    CProgressWindow()
    {
        // The progress class must be registered before CreateWindowW can make the bar.
        INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_PROGRESS_CLASS};
        InitCommonControlsEx(&icc);
        m_hWnd = CreateWindowW(L"STATIC", L"", WS_POPUP, 0, 0, 100, 20, nullptr, nullptr, nullptr, nullptr);
        // The bar gets the id IDC_PROGRESS, which GetPosition and GetUpper address.
        CreateWindowW(PROGRESS_CLASSW, L"", WS_CHILD, 0, 0, 100, 20, m_hWnd,
                      reinterpret_cast<HMENU>(static_cast<UINT_PTR>(IDC_PROGRESS)), nullptr,
                      nullptr);
    }
    ~CProgressWindow() { DestroyWindow(m_hWnd); }
    HWND Get() const { return m_hWnd; }
    int GetPosition() const { return static_cast<int>(SendDlgItemMessageW(m_hWnd, IDC_PROGRESS, PBM_GETPOS, 0, 0)); }
    // With FALSE, PBM_GETRANGE returns the upper limit.
    int GetUpper() const { return static_cast<int>(SendDlgItemMessageW(m_hWnd, IDC_PROGRESS, PBM_GETRANGE, FALSE, 0)); }

private:
    HWND m_hWnd;
};
}

// Begin-data sets the range to the package's size, and data notifications move the bar to the
// bytes so far. Other statuses such as connecting leave it, and the next package's begin-data sets
// range 2000 and position 100.
TEST(DownloadCallbackTest, ProgressMovesTheBarByBytesOfThisPackage)
{
    CProgressWindow window;
    CRunLink link;
    link.m_hWnd.store(window.Get());
    CDownloadBindStatusCallback* pCallback = new CDownloadBindStatusCallback(&link);
    struct
    {
        ULONG ulProgress, ulMax, ulStatus;
        int nPosition;
    } const rgSteps[] = {
        {0, 1000, BINDSTATUS_BEGINDOWNLOADDATA, 0}, {400, 1000, BINDSTATUS_DOWNLOADINGDATA, 400},
        {900, 1000, BINDSTATUS_DOWNLOADINGDATA, 900}, {1000, 1000, BINDSTATUS_ENDDOWNLOADDATA, 1000},
        {5, 1000, BINDSTATUS_CONNECTING, 1000},
        // The next package's first data starts the bar over.
        {100, 2000, BINDSTATUS_BEGINDOWNLOADDATA, 100},
    };
    for (const auto& step : rgSteps)
    {
        EXPECT_EQ(S_OK, pCallback->OnProgress(step.ulProgress, step.ulMax, step.ulStatus, nullptr));
        EXPECT_EQ(step.nPosition, window.GetPosition()) << step.ulStatus << " " << step.ulProgress;
    }
    EXPECT_EQ(2000, window.GetUpper());

    // While a package installs the bar is the installer's.
    CPackageInfo installing;
    link.m_pInstalling.store(&installing);
    // While m_pInstalling is set, notifications still return S_OK but leave the bar at 100.
    EXPECT_EQ(S_OK, pCallback->OnProgress(1500, 2000, BINDSTATUS_DOWNLOADINGDATA, nullptr));
    EXPECT_EQ(100, window.GetPosition());
    link.m_pInstalling.store(nullptr);
    // A stopped run aborts the transfer at its next notification.
    link.m_fPackageFailed.store(true);
    EXPECT_EQ(E_ABORT, pCallback->OnProgress(1600, 2000, BINDSTATUS_DOWNLOADINGDATA, nullptr));
    EXPECT_EQ(100, window.GetPosition());
    EXPECT_EQ(0u, pCallback->Release());
    link.m_hWnd.store(nullptr);
}

// Only UiModeFull answers S_OK with the link's window; passive and quiet runs get E_ACCESSDENIED
// and no window. User and password start as non-null sentinels and must come back null in every
// mode.
TEST(DownloadCallbackTest, OnlyAnInteractiveRunPromptsForCredentialsOverItsWindow)
{
    CProgressWindow window;
    CRunLink link;
    link.m_hWnd.store(window.Get());
    CDownloadBindStatusCallback* pCallback = new CDownloadBindStatusCallback(&link);
    IAuthenticate* pAuthenticate = nullptr;
    // IAuthenticate is reached through the callback's service provider.
    ASSERT_EQ(S_OK, pCallback->QueryService(IID_IAuthenticate, IID_IAuthenticate, reinterpret_cast<void**>(&pAuthenticate)));
    for (UiMode nMode : {UiModeFull, UiModePassive, UiModeQuiet})
    {
        link.SetUiMode(nMode);
        HWND hWnd = nullptr;
        LPWSTR szUser = reinterpret_cast<LPWSTR>(1);
        LPWSTR szPassword = reinterpret_cast<LPWSTR>(1);
        EXPECT_EQ(nMode == UiModeFull ? S_OK : E_ACCESSDENIED, pAuthenticate->Authenticate(&hWnd, &szUser, &szPassword));
        EXPECT_EQ(nMode == UiModeFull ? window.Get() : nullptr, hWnd) << nMode;
        EXPECT_EQ(nullptr, szUser);
        EXPECT_EQ(nullptr, szPassword);
    }
    pAuthenticate->Release();
    EXPECT_EQ(0u, pCallback->Release());
    link.m_hWnd.store(nullptr);
}

// A maximum of 2^31 or more is shifted right by one to fit the bar's int range. 3 000 000 000
// gives an upper limit of 1 500 000 000, and 2 000 000 001 bytes give position 1 000 000 000.
TEST(DownloadCallbackTest, FilesOverTwoGigabytesKeepAPositiveRange)
{
    CProgressWindow window;
    CRunLink link;
    link.m_hWnd.store(window.Get());
    CDownloadBindStatusCallback* pCallback = new CDownloadBindStatusCallback(&link);
    struct
    {
        ULONG ulMax;
        int nShift;
    } const rgShifts[] = {{0, 0}, {1000, 0}, {0x7FFFFFFFul, 0}, {0x80000000ul, 1}, {0xFFFFFFFFul, 1}};
    for (const auto& c : rgShifts)
    {
        EXPECT_EQ(c.nShift, GetProgressShift(c.ulMax)) << c.ulMax;
    }
    const ULONG ulMax = 3000000000ul;
    EXPECT_EQ(S_OK, pCallback->OnProgress(0, ulMax, BINDSTATUS_BEGINDOWNLOADDATA, nullptr));
    EXPECT_EQ(static_cast<int>(ulMax / 2), window.GetUpper());
    EXPECT_EQ(S_OK, pCallback->OnProgress(2000000001ul, ulMax, BINDSTATUS_DOWNLOADINGDATA, nullptr));
    EXPECT_EQ(1000000000, window.GetPosition());
    EXPECT_EQ(S_OK, pCallback->OnProgress(ulMax, ulMax, BINDSTATUS_ENDDOWNLOADDATA, nullptr));
    EXPECT_EQ(window.GetUpper(), window.GetPosition());
    EXPECT_EQ(0u, pCallback->Release());

    // 5 GiB: the callback's counts wrap past 4 GiB, the server's length
    // does not; the bar moves forward only and ends full.
    pCallback = new CDownloadBindStatusCallback(&link);
    // The header's length, 5 GiB, sets the scale: positions are bytes shifted right by 2, for an
    // upper limit of 1.25 GiB.
    pCallback->OnResponse(200, L"HTTP/1.1 200 OK\r\nContent-Length: 5368709120\r\n\r\n", nullptr, nullptr);
    const ULONGLONG ullGiB = 1ull << 30;
    struct
    {
        ULONGLONG ullProgress;
        ULONG ulStatus;
        int nPosition;
    } const rgSteps[] = {
        {0, BINDSTATUS_BEGINDOWNLOADDATA, 0},
        {3 * ullGiB, BINDSTATUS_DOWNLOADINGDATA, static_cast<int>(3 * ullGiB >> 2)},
        {4 * ullGiB - 4, BINDSTATUS_DOWNLOADINGDATA, static_cast<int>((4 * ullGiB - 4) >> 2)},
        {4 * ullGiB + ullGiB / 2, BINDSTATUS_DOWNLOADINGDATA, static_cast<int>((4 * ullGiB + ullGiB / 2) >> 2)},
        {5 * ullGiB, BINDSTATUS_ENDDOWNLOADDATA, static_cast<int>(5 * ullGiB >> 2)},
    };
    for (const auto& step : rgSteps)
    {
        // Both counts are cut to 32 bits, so 4.5 GiB arrives as 0.5 GiB and the maximum as 1 GiB.
        // The expected positions use the true totals, so the callback must carry the wrap forward.
        EXPECT_EQ(S_OK, pCallback->OnProgress(static_cast<ULONG>(step.ullProgress), static_cast<ULONG>(5 * ullGiB),
                                              step.ulStatus, nullptr));
        EXPECT_EQ(step.nPosition, window.GetPosition()) << step.ullProgress;
    }
    EXPECT_EQ(static_cast<int>(5 * ullGiB >> 2), window.GetUpper());
    EXPECT_EQ(0u, pCallback->Release());
    link.m_hWnd.store(nullptr);
}

// QueryInterface answers for its own IID and the negotiate, service, security, window and
// authenticate interfaces, but not for IBindStatusCallback. A failure must null the sentinel out
// pointer, and a null out pointer gives E_INVALIDARG.
TEST(DownloadCallbackTest, InterfacesAndHttpStatus)
{
    CRunLink link;
    CDownloadBindStatusCallback* pCallback = new CDownloadBindStatusCallback(&link);
    const IID iidOwn = {0xB506A5D1, 0x9716, 0x4F35, {0x8E, 0xD5, 0x9E, 0xCB, 0x0E, 0x9A, 0x55, 0xF8}};
    struct
    {
        const char* szName;
        const IID* piid;
        HRESULT hr;
    } const rgCases[] = {
        {"IUnknown", &IID_IUnknown, S_OK},
        {"own", &iidOwn, S_OK},
        {"IHttpNegotiate", &IID_IHttpNegotiate, S_OK},
        {"IBindStatusCallback", &IID_IBindStatusCallback, E_NOINTERFACE},
        {"IServiceProvider", &IID_IServiceProvider, S_OK},
        {"IHttpSecurity", &IID_IHttpSecurity, S_OK},
        {"IWindowForBindingUI", &IID_IWindowForBindingUI, S_OK},
        {"IAuthenticate", &IID_IAuthenticate, S_OK},
    };
    for (const auto& c : rgCases)
    {
        void* pv = reinterpret_cast<void*>(1);
        EXPECT_EQ(c.hr, pCallback->QueryInterface(*c.piid, &pv)) << c.szName;
        EXPECT_EQ(c.hr == S_OK, pv != nullptr) << c.szName;
        if (pv)
        {
            static_cast<IUnknown*>(pv)->Release();
        }
    }
    EXPECT_EQ(E_INVALIDARG, pCallback->QueryInterface(IID_IUnknown, nullptr));

    EXPECT_EQ(0u, pCallback->GetHttpStatus());
    LPWSTR szExtra = reinterpret_cast<LPWSTR>(1);
    // OnResponse records the status and nulls the extra request headers.
    EXPECT_EQ(S_OK, pCallback->OnResponse(503, L"HTTP/1.1 503 Busy\r\n", nullptr, &szExtra));
    EXPECT_EQ(nullptr, szExtra);
    EXPECT_EQ(503u, pCallback->GetHttpStatus());
    // AddRef and Release return the new count, starting from the one reference new gave.
    EXPECT_EQ(2u, pCallback->AddRef());
    EXPECT_EQ(1u, pCallback->Release());
    EXPECT_EQ(0u, pCallback->Release());
}

// Only leaving https, in any case, for another scheme is a downgrade. A new host, a relative
// target, an http start or a null on either side is not.
TEST(TransportTest, OnlyALeapOutOfHttpsIsADowngrade)
{
    struct
    {
        LPCWSTR szFrom;
        LPCWSTR szTo;
        bool fDowngrade;
    } const rgCases[] = {
        {L"https://a.example/x", L"http://a.example/x", true},
        {L"HTTPS://a.example/x", L"HTTP://a.example/x", true},
        {L"https://a.example/x", L"ftp://a.example/x", true},
        {L"https://a.example/x", L"https://b.example/y", false},
        {L"https://a.example/x", L"HttpS://b.example/y", false},
        {L"https://a.example/x", L"/elsewhere/x", false},
        {L"http://a.example/x", L"http://b.example/x", false},
        {L"http://a.example/x", L"https://b.example/x", false},
        {L"https://a.example/x", nullptr, false},
        {nullptr, L"http://a.example/x", false},
    };
    for (const auto& c : rgCases)
    {
        EXPECT_EQ(c.fDowngrade, IsDowngradeRedirect(c.szFrom, c.szTo))
            << (c.szFrom ? std::wstring(c.szFrom) : L"(null)").c_str() << " -> "
            << (c.szTo ? std::wstring(c.szTo) : L"(null)").c_str();
    }
}

TEST(TransportTest, ASecurityQuestionIsAnsweredWithARefusal)
{
    struct
    {
        DWORD dwProblem;
        TransportRefusal nRefusal;
    } const rgCases[] = {
        {ERROR_INTERNET_SEC_CERT_DATE_INVALID, TransportRefusalCertificate},
        {ERROR_INTERNET_INVALID_CA, TransportRefusalCertificate},
        {ERROR_INTERNET_HTTPS_TO_HTTP_ON_REDIR, TransportRefusalDowngrade},
    };
    for (const auto& c : rgCases)
    {
        CRunLink link;
        CDownloadBindStatusCallback* pCallback = new CDownloadBindStatusCallback(&link);
        HWND hWnd = reinterpret_cast<HWND>(1);
        // No window: nobody may be asked to accept the problem.
        EXPECT_EQ(S_FALSE, pCallback->GetWindow(IID_IHttpSecurity, &hWnd));
        EXPECT_EQ(nullptr, hWnd);
        // Certificate problems are recorded as TransportRefusalCertificate and the https-to-http
        // redirect as TransportRefusalDowngrade.
        EXPECT_EQ(E_ABORT, pCallback->OnSecurityProblem(c.dwProblem)) << c.dwProblem;
        EXPECT_EQ(c.nRefusal, pCallback->GetRefusal()) << c.dwProblem;
        // The transfer's progress is refused from then on.
        EXPECT_EQ(E_ABORT, pCallback->OnProgress(1, 2, BINDSTATUS_DOWNLOADINGDATA, nullptr)) << c.dwProblem;
        pCallback->Release();
    }
}

// The digest is written as lowercase hex into a SHA256_TEXT_CAPACITY buffer. A missing file gives
// ERROR_FILE_NOT_FOUND and an empty string.
TEST(PayloadDigestTest, FilesHashAsTheStandardSays)
{
    struct
    {
        const char* szData;
        const wchar_t* szDigest;
    } const rgCases[] = {
        {"", L"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", L"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    };
    std::wstring strPath = GetTempFolder() + L"tessal-digest-" + std::to_wstring(GetCurrentProcessId()) + L".bin";
    for (const auto& c : rgCases)
    {
        HANDLE hFile = CreateFileW(strPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, hFile);
        DWORD cbWritten = 0;
        WriteFile(hFile, c.szData, static_cast<DWORD>(strlen(c.szData)), &cbWritten, nullptr);
        CloseHandle(hFile);
        WCHAR szDigest[SHA256_TEXT_CAPACITY] = {};
        ASSERT_EQ(0u, ComputeFileSha256(strPath.c_str(), szDigest)) << c.szData;
        EXPECT_STREQ(c.szDigest, szDigest) << c.szData;
    }
    DeleteFileW(strPath.c_str());
    WCHAR szDigest[SHA256_TEXT_CAPACITY] = {};
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), ComputeFileSha256(strPath.c_str(), szDigest));
    EXPECT_STREQ(L"", szDigest);
}

// IsSameDigest ignores case but needs exactly 64 hex digits. A short or long digest, a leading
// space, a changed digit, or empty or null input fails.
TEST(PayloadDigestTest, TheManifestsDigestMustBeExactlySixtyFourHexDigits)
{
    const wchar_t szActual[] = L"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    struct
    {
        const wchar_t* szExpected;
        bool fSame;
    } const rgCases[] = {
        {L"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", true},
        {L"BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD", true},
        {L"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015a", false},
        {L"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad0", false},
        {L" ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015a", false},
        {L"ca7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", false},
        {L"", false},
        {nullptr, false},
    };
    for (const auto& c : rgCases)
    {
        EXPECT_EQ(c.fSame, IsSameDigest(c.szExpected, szActual)) << (c.szExpected ? c.szExpected : L"(null)");
    }
    const BYTE rgbZero[32] = {};
    WCHAR szZero[SHA256_TEXT_CAPACITY] = {};
    // 32 zero bytes become 64 zero digits, two per byte.
    FormatDigest(rgbZero, szZero);
    EXPECT_EQ(std::wstring(64, L'0'), szZero);
}

// REBOOT=ReallySuppress is appended after one space, with trailing blanks trimmed, unless the
// manifest sets REBOOT itself. Only the exact upper-case name, starting a property outside quotes,
// counts as setting it.
TEST(RestartOwnershipTest, EveryMsiInstallSuppressesTheInstallersOwnRestart)
{
    struct
    {
        const wchar_t* szManifest;  // null: the manifest names no properties
        const wchar_t* szComposed;
    } const rgCases[] = {
        {nullptr, L"REBOOT=ReallySuppress"},
        {L"", L"REBOOT=ReallySuppress"},
        {L"ALLUSERS=1", L"ALLUSERS=1 REBOOT=ReallySuppress"},
        {L"ALLUSERS=1 ", L"ALLUSERS=1 REBOOT=ReallySuppress"},
        // The manifest's own choice stands, wherever it is in the string.
        {L"REBOOT=Force", L"REBOOT=Force"},
        {L"A=1 REBOOT=ReallySuppress", L"A=1 REBOOT=ReallySuppress"},
        {L"A=1\tREBOOT=\"Suppress\"", L"A=1\tREBOOT=\"Suppress\""},
        // Only the property itself counts: not a longer name, another case,
        // or the word inside a quoted value.
        {L"REBOOTPROMPT=S", L"REBOOTPROMPT=S REBOOT=ReallySuppress"},
        {L"reboot=Force", L"reboot=Force REBOOT=ReallySuppress"},
        {L"NOTE=\"a REBOOT=x\"", L"NOTE=\"a REBOOT=x\" REBOOT=ReallySuppress"},
        {L"XREBOOT=1", L"XREBOOT=1 REBOOT=ReallySuppress"},
    };
    for (const auto& c : rgCases)
    {
        EXPECT_EQ(std::wstring(c.szComposed), ComposeMsiProperties(c.szManifest))
            << (c.szManifest ? std::string(c.szManifest, c.szManifest + wcslen(c.szManifest)) : "(null)");
    }
}

// The header name matches in any case and blanks around the number are allowed, giving a 64-bit
// length. Non-digits, an empty value or overflow give nothing, and so does any Content-Encoding.
// The output is zeroed when nothing is found, which is why it starts at 7.
TEST(TransportTest, TheAnnouncedLengthOfABody)
{
    struct
    {
        const wchar_t* szHeaders;
        bool fFound;
        ULONGLONG ullLength;
    } const rgCases[] = {
        {L"HTTP/1.1 200 OK\r\nContent-Length: 178895\r\nServer: x\r\n\r\n", true, 178895},
        {L"HTTP/1.1 200 OK\r\ncontent-length:0\r\n", true, 0},
        {L"HTTP/1.1 200 OK\r\nContent-Length:  5000000000 \r\n", true, 5000000000ull},
        {L"HTTP/1.1 200 OK\r\nServer: x\r\n", false, 0},
        {L"HTTP/1.1 200 OK\r\nContent-Length: 12x\r\n", false, 0},
        {L"HTTP/1.1 200 OK\r\nContent-Length: \r\n", false, 0},
        {L"HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999\r\n", false, 0},
        // An encoded body arrives in another size than the file's.
        {L"HTTP/1.1 200 OK\r\nContent-Length: 10\r\nContent-Encoding: gzip\r\n", false, 0},
        {L"HTTP/1.1 200 OK\r\nX-Content-Length: 10\r\n", false, 0},
        {nullptr, false, 0},
    };
    for (const auto& c : rgCases)
    {
        ULONGLONG ullLength = 7;
        EXPECT_EQ(c.fFound, ParseContentLength(c.szHeaders, &ullLength)) << c.ullLength;
        EXPECT_EQ(c.fFound ? c.ullLength : 0, ullLength);
    }
    // The least progress per stall period: 16 KB a minute, scaled.
    EXPECT_EQ(16384u, GetMinimumProgress(60000));
    EXPECT_EQ(546u, GetMinimumProgress(2000));
}

// StagePackageFile must wait while another handle holds the file without sharing, and end with
// ERROR_INSTALL_USEREXIT once the link is cancelled. The cancel comes at 500 ms and the file is
// freed at 2000 ms. A cancelled run must therefore end between 400 and 1900 ms, and an uncancelled
// one after 1900 ms.
TEST(StagingTest, AFileThatAScannerHoldsIsWaitedForAndACancelEndsTheWait)
{
    const std::wstring strDownload = GetTempFolder() + L"scanned-vcredist_x86.exe";
    // Message boxes stay silent for the whole test and are restored at its end.
    SetSilentMessageBoxes(true);
    for (bool fCancel : {false, true})
    {
        HANDLE hFile = CreateFileW(strDownload.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, hFile);
        CPackageInfo package;
        WCHAR szInstall[] = L"VC9/vcredist_x86.exe";
        package.szInstall = szInstall;
        package.szLocalFile.store(DuplicateString(strDownload.c_str()));
        CRunLink link;
        link.SetUiMode(UiModeQuiet);
        // The "scanner" holds the file without sharing for two seconds.
        std::thread scanner([hFile, &link, fCancel] {
            Sleep(500);
            link.m_fCancelled.store(fCancel);
            Sleep(1500);
            CloseHandle(hFile);
        });
        CWorkFolder folder;
        const ULONGLONG ullStart = GetTickCount64();
        const DWORD dwResult = StagePackageFile(&package, nullptr, &link, &folder);
        const ULONGLONG ullMs = GetTickCount64() - ullStart;
        scanner.join();
        EXPECT_EQ(fCancel ? static_cast<DWORD>(ERROR_INSTALL_USEREXIT) : static_cast<DWORD>(ERROR_SUCCESS), dwResult)
            << fCancel;
        // Waited for the scanner; or ended by the cancel, not by the scanner.
        EXPECT_GE(ullMs, fCancel ? 400u : 1900u) << fCancel;
        EXPECT_LT(ullMs, fCancel ? 1900u : 9000u) << fCancel;
        // The duplicated local path is taken back and freed, and szInstall, which points at a
        // local array, is cleared before the package leaves scope.
        LPWSTR szLocal = package.szLocalFile.exchange(nullptr);
        FreeString(szLocal);
        package.szInstall = nullptr;
    }
    SetSilentMessageBoxes(false);
    DeleteFileW(strDownload.c_str());
}
