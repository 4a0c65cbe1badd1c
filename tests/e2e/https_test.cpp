/*
 * End-to-end checks that an HTTPS download is refused for a bad certificate or a redirect to plain
 * http, and that such a refusal fails the run without retries or installs. TransferOverHttps runs
 * one download through DownloadWithWatchdog and copies the callback's verdict into a
 * SecureTransfer. Faults builds the JSON that SetServerFaults hands the test server: which
 * certificate it presents and, optionally, a one-time redirect of the .NET file. The HTTPS fixture
 * trusts the test authority in SetUp before each test, so only the "good" certificate chains to a
 * trusted root. The later tests run whole setups and read their boxes, stub calls, trace and final
 * log.
 */
#include "buildconfig.h"
#include "e2e/installrun.h"
#include "engine/download.h"
#include "platform/overrides.h"
#include "support/tlstrust.h"
#include "engine/runlink.h"
#include <new>

// The setups of this tree reach the HTTPS listener by name: Wine's wininet
// does not match an IP address against the names of a certificate, which
// Windows does, so https://127.0.0.1 is refused here for every certificate.
// Both origins are the build tree's own, so that two trees test side by side.
#define SECURE_ORIGIN TESSAL_WIDEN(TESSAL_TEST_TLS_ORIGIN)

namespace
{
// Used twice: as the fault key that Faults redirects, and behind SECURE_ORIGIN as the URL that
// TransferOverHttps fetches. c_szSecureDotNetUrl repeats the same path, so the two must change
// together.
const char c_szDotNetPath[] = "/esd/en/tessal/installfiles/dotNet/dotNetFx35setup.exe";
const wchar_t c_szSecureDotNetUrl[] = SECURE_ORIGIN L"/esd/en/tessal/installfiles/dotNet/dotNetFx35setup.exe";

// What one transfer left behind. It is read from the callback after DownloadWithWatchdog returns,
// so the callback can be released before the checks run.
struct SecureTransfer
{
    // Result of DownloadWithWatchdog. The tests expect it to succeed exactly when nRefusal is
    // TransportRefusalNone.
    HRESULT hr;
    TransportRefusal nRefusal;
    // Certificate problem code, turned into text by DescribeCertificateProblem.
    DWORD dwProblem;
    // dwHttpStatus and fStalled only feed IsTransientDownloadFailure, together with hr.
    DWORD dwHttpStatus;
    bool fStalled;
};

SecureTransfer TransferOverHttps()
{
    CRunLink link;
    WCHAR szPath[MAX_PATH] = {};
    // The callback is tied to the local link and is the only source of the refusal, problem,
    // status and stall flag read below.
    CDownloadBindStatusCallback* pCallback = new (std::nothrow) CDownloadBindStatusCallback(&link);
    SecureTransfer transfer = {};
    transfer.hr = DownloadWithWatchdog(c_szSecureDotNetUrl, szPath, pCallback);
    transfer.nRefusal = pCallback->GetRefusal();
    transfer.dwProblem = pCallback->GetSecurityProblem();
    transfer.dwHttpStatus = pCallback->GetHttpStatus();
    transfer.fStalled = pCallback->HasStalled();
    // Release comes last, because each getter above reads from the callback.
    pCallback->Release();
    return transfer;
}

// Faults("good") gives {"certificate": "good"}. Faults("good", X) adds an entry keyed by
// c_szDotNetPath with mode redirect, location X and times 1, so only the first request for the
// file is redirected.
std::string Faults(const char* szCertificate, const std::string& strRedirect = std::string())
{
    std::string strJson = std::string("{\"certificate\": \"") + szCertificate + "\"";
    if (!strRedirect.empty())
    {
        strJson += std::string(", \"") + c_szDotNetPath + "\": {\"mode\": \"redirect\", \"location\": \"" + strRedirect +
                   "\", \"times\": 1}";
    }
    return strJson + "}";
}

class InstallRunHttpsTest : public InstallRunTest
{
protected:
    void SetUp() override
    {
        // Platform overrides are reset after the base setup, so each test starts with none. A
        // failed trust stops the test here, since every case depends on it.
        InstallRunTest::SetUp();
        ResetPlatformOverrides();
        ASSERT_TRUE(TrustTestAuthority()) << "the test authority cannot be trusted in this prefix";
    }
};
}

TEST_F(InstallRunHttpsTest, OnlyAGoodCertificateAndHttpsRedirectsCarryATransfer)
{
    // A redirect target on the same HTTPS origin; the query makes it a different address from the
    // one redirected.
    const std::string strSecure = std::string(TESSAL_TEST_TLS_ORIGIN) + c_szDotNetPath + "?moved";
    // The same file on the plain-http origin, the target of the downgrade case.
    const std::string strPlain = std::string(TESSAL_SERVER_ORIGIN) + c_szDotNetPath;
    struct
    {
        const char* szCase;
        std::string strFaults;
        TransportRefusal nRefusal;
        LPCWSTR szProblem;
    } const rgCases[] = {
        {"a certificate of another host", Faults("other"), TransportRefusalCertificate, L"is issued for another host name"},
        {"an expired certificate", Faults("expired"), TransportRefusalCertificate, L"has expired or is not valid yet"},
        {"a self-signed certificate", Faults("self"), TransportRefusalCertificate,
         L"is issued by an authority that this machine does not trust"},
        {"a redirect to plain http", Faults("good", strPlain), TransportRefusalDowngrade, nullptr},
        {"a good certificate", Faults("good"), TransportRefusalNone, nullptr},
        {"a redirect to another https address", Faults("good", strSecure), TransportRefusalNone, nullptr},
    };
    // Each case replaces the server faults before its own transfer.
    for (const auto& test : rgCases)
    {
        SetServerFaults(test.strFaults);
        SecureTransfer transfer = TransferOverHttps();
        EXPECT_EQ(test.nRefusal, transfer.nRefusal) << test.szCase << std::hex << " 0x" << transfer.hr;
        EXPECT_EQ(test.nRefusal == TransportRefusalNone, SUCCEEDED(transfer.hr)) << test.szCase << std::hex << " 0x"
                                                                                 << transfer.hr;
        // Only the three certificate cases carry a problem text; the others hold nullptr and skip
        // this check.
        if (test.szProblem)
        {
            EXPECT_STREQ(test.szProblem, DescribeCertificateProblem(transfer.dwProblem)) << test.szCase;
        }
        // A refusal is no passing fault: it is not tried again.
        EXPECT_FALSE(FAILED(transfer.hr) &&
                     IsTransientDownloadFailure(transfer.hr, transfer.dwHttpStatus, transfer.fStalled))
            << test.szCase;
    }
}

TEST_F(InstallRunHttpsTest, TheTypicalInstallRunsOverHttps)
{
    // The good certificate chains to the authority trusted in SetUp, so every download of the
    // HTTPS build passes.
    SetServerFaults(Faults("good"));
    SetupRunResult result = RunAndCloseFinishPage(L"TessalSetup-https.exe", L"Installation successful.");
    // The licence archive came over HTTPS too: no box.
    EXPECT_TRUE(result.boxes.empty()) << (result.boxes.empty() ? "" : std::string(result.boxes[0].strText.begin(),
                                                                                  result.boxes[0].strText.end()));
    const std::string strCalls = ReadStubCalls();
    EXPECT_TRUE(HasCall(strCalls, "vcredist_x86", "/Q")) << strCalls;
    EXPECT_TRUE(HasCall(strCalls, "dotNetFx35setup", "/qb /norestart")) << strCalls;
    EXPECT_TRUE(IsProductInstalledForTest(c_szTessalCode));
    // The HTTPS build's BASEURL resource names the secure origin, so the packages checked above
    // came from it.
    EXPECT_TRUE(result.HasTraceLine(L"[Resource] lpName = BASEURL, lpBuf = " SECURE_ORIGIN L"/esd/en/tessal/installfiles\n"));
    EXPECT_EQ(std::wstring::npos, ReadFinalLog().find(L"was refused")) << ReadFinalLog().c_str();
}

TEST_F(InstallRunHttpsTest, ARefusedTransportFailsTheFirstDownloadAndInstallsNothing)
{
    // The VC++ redistributable is the first package fetched, so every refusal line names its URL.
    const std::wstring strFirst = SECURE_ORIGIN L"/esd/en/tessal/installfiles/VC9/vcredist_x86.exe";
    struct
    {
        const char* szCase;
        std::string strFaults;
        std::wstring strLogLine;
    } const rgCases[] = {
        {"an expired certificate", Faults("expired"),
         strFirst + L" was refused: the server's certificate has expired or is not valid yet"},
        {"a certificate of another host", Faults("other"),
         strFirst + L" was refused: the server's certificate is issued for another host name"},
        {"an untrusted certificate", Faults("self"),
         strFirst + L" was refused: the server's certificate is issued by an authority that this machine does not trust"},
        {"a redirect to plain http",
         "{\"/esd/en/tessal/installfiles/VC9/vcredist_x86.exe\": {\"mode\": \"redirect\", \"location\": "
         "\"" TESSAL_SERVER_ORIGIN "/esd/en/tessal/installfiles/VC9/vcredist_x86.exe\", \"times\": 1}}",
         strFirst + L" was refused: the server redirected it to "},
    };
    // Each case starts from a reset machine and a quiet run, which ends in exit code 1603 instead
    // of a page.
    for (const auto& test : rgCases)
    {
        ResetMachine();
        SetServerFaults(test.strFaults);
        SetupRunOptions options;
        options.strExe = L"TessalSetup-https.exe";
        options.strCommandLine = L"/quiet";
        options.dwTimeoutMs = c_dwRunTimeoutMs;
        SetupRunResult result = CRunningSetup(options).Wait();
        EXPECT_FALSE(result.fTimedOut) << test.szCase;
        EXPECT_EQ(1603u, result.dwExitCode) << test.szCase;
        std::wstring strLog = ReadFinalLog();
        // The redirect case's line ends at "redirected it to ", so the target that follows is not
        // part of the match.
        EXPECT_NE(std::wstring::npos, strLog.find(test.strLogLine)) << test.szCase << "\n" << strLog.c_str();
        EXPECT_EQ("", ReadStubCalls()) << test.szCase;
        // A refusal is logged as such, not as an ordinary failed download, and no second attempt
        // appears in the trace.
        EXPECT_FALSE(result.HasTraceLine(L"[Info] Download of " + strFirst + L" failed")) << test.szCase;
        EXPECT_EQ(std::wstring::npos, result.GetTrace().find(L"attempt 2 of")) << test.szCase;
    }
}

TEST_F(InstallRunHttpsTest, ABadCertificateShowsTheFailedDownloadAndItsFinishPage)
{
    // The expired certificate stops the licence archive first and then the first package, each
    // with its own box, in that order.
    SetServerFaults(Faults("expired"));
    std::wstring strDetail;
    SetupRunResult result = RunAndCloseFinishPage(L"TessalSetup-https.exe", L"Installation failed.", &strDetail);
    ASSERT_EQ(2u, result.boxes.size());
    EXPECT_EQ(L"Download Eula failed", result.boxes[0].strText);
    EXPECT_EQ(L"Failed downloading component.", result.boxes[1].strText);
    // 0x2 is the code the page gives a failed download of the first package.
    EXPECT_NE(std::wstring::npos, strDetail.find(L"Microsoft Visual C++ 2008 Redistributable (x86) (0x2: "))
        << strDetail.c_str();
    EXPECT_EQ("", ReadStubCalls());
    std::wstring strLog = ReadFinalLog();
    EXPECT_NE(std::wstring::npos, strLog.find(SECURE_ORIGIN L"/esd/en/tessal/eula.zip was refused: the server's "
                                              L"certificate has expired"))
        << strLog.c_str();
}

// The unchecked build lists the .NET package without a SHA-256; a fail-closed release refuses to
// run it, and the install fails.
TEST_F(InstallRunTest, AFailClosedReleaseRefusesAPackageWithoutADigest)
{
    std::wstring strDetail;
    SetupRunResult result = RunAndCloseFinishPage(L"TessalSetup-unchecked.exe", L"Installation failed.", &strDetail);
    ASSERT_TRUE(ShowedOneBox(result, L"Failed downloading component."));
    // The packages before it carry their digests and may have installed by
    // then; it never runs.
    const std::string strCalls = ReadStubCalls();
    EXPECT_FALSE(HasCall(strCalls, "dotNetFx35setup", "")) << strCalls;
    EXPECT_FALSE(IsProductInstalledForTest(c_szTessalCode));
    std::wstring strLog = ReadFinalLog();
    EXPECT_NE(std::wstring::npos, strLog.find(L"  Installation Error: .NET Framework Runtime 3.5 SP1 "
                                              L"(dotNet/dotNetFx35setup.exe) carries no SHA-256, and this setup installs "
                                              L"only packages that it can check"))
        << strLog.c_str();
}
