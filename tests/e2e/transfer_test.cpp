#include "buildconfig.h"
#include "diag/msgbox.h"
#include "engine/download.h"
#include "manifest/detect.h"
#include "platform/overrides.h"
#include "support/messagepump.h"
#include "support/testpaths.h"
#include "support/wizarddriver.h"
#include "engine/runlink.h"
#include <gtest/gtest.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <thread>

namespace
{
const wchar_t c_szDotNetUrl[] = TESSAL_SERVER_ORIGIN_W L"/esd/en/tessal/installfiles/dotNet/dotNetFx35setup.exe";
const char c_szDotNetPath[] = "/esd/en/tessal/installfiles/dotNet/dotNetFx35setup.exe";

struct TransferOutcome
{
    HRESULT hr;
    bool fStalled;
    DWORD dwHttpStatus;
    ULONGLONG ullMs;
};

// One transfer of the .NET stand-in through the watchdog, in this thread.
TransferOutcome Transfer(CRunLink& link)
{
    WCHAR szPath[MAX_PATH] = {};
    CDownloadBindStatusCallback* pCallback = new (std::nothrow) CDownloadBindStatusCallback(&link);
    ULONGLONG ullStart = GetTickCount64();
    TransferOutcome outcome = {};
    outcome.hr = DownloadWithWatchdog(c_szDotNetUrl, szPath, pCallback);
    outcome.ullMs = GetTickCount64() - ullStart;
    outcome.fStalled = pCallback->HasStalled();
    outcome.dwHttpStatus = pCallback->GetHttpStatus();
    pCallback->Release();
    return outcome;
}

// The same on a worker thread while this thread serves messages, as the
// wizard's message loop does: this thread's timer wakes the transfer.
TransferOutcome TransferOnWorker(CRunLink& link)
{
    TransferOutcome outcome = {};
    std::atomic<bool> fDone{false};
    StartWakingTransfers();
    std::thread worker([&link, &outcome, &fDone] {
        outcome = Transfer(link);
        fDone.store(true);
    });
    const ULONGLONG ullEnd = GetTickCount64() + 60000;
    while (!fDone.load())
    {
        if (GetTickCount64() > ullEnd)
        {
            // The worker cannot be stopped from here, and it holds this
            // frame: the test program ends.
            std::fprintf(stderr, "FAILED: nothing woke the transfer on the worker thread; it still waits\n");
            std::fflush(stderr);
            TerminateProcess(GetCurrentProcess(), 1);
        }
        PumpMessages(50);
    }
    worker.join();
    StopWakingTransfers();
    return outcome;
}

class InstallRunTransferTest : public ::testing::Test
{
protected:
    void SetUp() override { ResetPlatformOverrides(); }
    void TearDown() override
    {
        ResetPlatformOverrides();
        SetServerFaults("{}");
    }
};

void SetFault(const char* szFault)
{
    SetServerFaults(std::string("{\"") + c_szDotNetPath + "\": " + szFault + "}");
}
}

TEST_F(InstallRunTransferTest, TheServersAnswerDecides)
{
    struct
    {
        const char* szFault;
        bool fSucceeded;
        DWORD dwHttpStatus;
        bool fTransient;
    } const rgCases[] = {
        {"{}", true, 200, false},
        {"{\"mode\": \"404\"}", false, 404, false},
        {"{\"mode\": \"500\"}", false, 500, true},
    };
    for (const auto& test : rgCases)
    {
        SetFault(test.szFault);
        CRunLink link;
        TransferOutcome outcome = Transfer(link);
        EXPECT_EQ(test.fSucceeded, SUCCEEDED(outcome.hr)) << test.szFault << std::hex << " 0x" << outcome.hr;
        EXPECT_EQ(test.dwHttpStatus, outcome.dwHttpStatus) << test.szFault;
        EXPECT_FALSE(outcome.fStalled) << test.szFault;
        EXPECT_EQ(test.fTransient, IsTransientDownloadFailure(outcome.hr, outcome.dwHttpStatus, outcome.fStalled))
            << test.szFault;
    }
}

TEST_F(InstallRunTransferTest, AServerThatWithholdsTheFileEndsTheTransferInTime)
{
    g_overrides.dwStallTimeoutMs = 2000;
    const std::string strLoop = std::string("{\"mode\": \"redirect\", \"location\": \"") + c_szDotNetPath + "\"}";
    // Silence, a few bytes now and then, a redirect to itself, and a body
    // cut off after 60 %: none may hold the run or count as the file.
    for (const std::string& strFault :
         {std::string("{\"mode\": \"stall\", \"seconds\": 40}"), std::string("{\"mode\": \"reset\"}"),
          std::string("{\"mode\": \"trickle\", \"bytes\": 16, \"interval\": 0.5}"), strLoop,
          // Just enough never to stall, behind a length of a terabyte.
          std::string("{\"mode\": \"trickle\", \"bytes\": 800, \"interval\": 1, \"length\": 1099511627776}"),
          std::string("{\"mode\": \"cut\", \"fraction\": 0.6}")})
    {
        const char* szFault = strFault.c_str();
        SetFault(szFault);
        CRunLink link;
        TransferOutcome outcome = Transfer(link);
        EXPECT_TRUE(FAILED(outcome.hr)) << szFault;
        EXPECT_TRUE(IsTransientDownloadFailure(outcome.hr, outcome.dwHttpStatus, outcome.fStalled)) << szFault;
        // Far less than the server's own stall: the transfer did not hang.
        EXPECT_LT(outcome.ullMs, 20000u) << szFault;
    }
}

TEST_F(InstallRunTransferTest, ACancelEndsAStalledTransfer)
{
    SetFault("{\"mode\": \"stall\", \"seconds\": 40}");
    for (bool fOnWorker : {false, true})
    {
        CRunLink link;
        std::thread canceller([&link] {
            Sleep(1500);
            link.m_fCancelled.store(true);
        });
        TransferOutcome outcome = fOnWorker ? TransferOnWorker(link) : Transfer(link);
        canceller.join();
        EXPECT_TRUE(FAILED(outcome.hr)) << fOnWorker;
        EXPECT_FALSE(outcome.fStalled) << fOnWorker;
        EXPECT_LT(outcome.ullMs, 10000u) << fOnWorker;
    }
}

TEST_F(InstallRunTransferTest, TimeAtTheCancelQuestionIsNoSilenceOfTheServer)
{
    g_overrides.dwStallTimeoutMs = 2000;
    // The server pauses for less than the limit, the question holds the
    // watchdog for more.
    SetFault("{\"mode\": \"stall\", \"seconds\": 1.5, \"resume\": true}");
    CRunLink link;
    TransferOutcome outcome = {};
    // The transfer runs on a worker thread, which the question holds.
    std::thread transfer([&link, &outcome] { outcome = Transfer(link); });
    Sleep(500);
    link.HoldWorkers(true);
    Sleep(3000);
    link.HoldWorkers(false);
    transfer.join();
    EXPECT_TRUE(SUCCEEDED(outcome.hr)) << std::hex << outcome.hr;
    EXPECT_FALSE(outcome.fStalled);
    EXPECT_GT(outcome.ullMs, 3000u);
}

TEST_F(InstallRunTransferTest, ASilentServerForTheVersionFileDoesNotFreezeDetection)
{
    g_overrides.dwStallTimeoutMs = 2000;
    SetServerFaults("{\"/esd/en/tessal/update.txt\": {\"mode\": \"stall\", \"seconds\": 40}}");
    ULONGLONG ullStart = GetTickCount64();
    EXPECT_FALSE(IsOlderVersionInstalled(MakeVersionFileFetcher(nullptr)));
    EXPECT_LT(GetTickCount64() - ullStart, 15000u);
}

namespace
{
// A package download into a partial file of the test's own, as a layout
// keeps one: what it yields, and how many body bytes the server sent.
struct ResumedDownload
{
    DWORD dwResult;
    std::string strFile;
    unsigned long long cbServed;
};

ResumedDownload DownloadResumably(CRunLink& link, const std::wstring& strPartial)
{
    CPackageInfo package;
    WCHAR szProduct[] = L".NET Framework 3.5 SP1";
    WCHAR szInstall[] = L"dotNet/dotNetFx35setup.exe";
    WCHAR szBase[] = TESSAL_SERVER_ORIGIN_W L"/esd/en/tessal/installfiles";
    package.szProductName = szProduct;
    package.szInstall = szInstall;
    package.szBaseUrl = szBase;
    const unsigned long long cbBefore = CountServedBytes(c_szDotNetPath);
    LPWSTR szLocal = nullptr;
    ResumedDownload download = {DownloadPackageInto(&package, nullptr, &szLocal, &link, strPartial.c_str(), FetchFromKept),
                                std::string(), 0};
    download.cbServed = CountServedBytes(c_szDotNetPath) - cbBefore;
    if (szLocal)
    {
        download.strFile = ReadFileBytes(szLocal);
        FreeString(szLocal);
    }
    package.szProductName = package.szInstall = package.szBaseUrl = nullptr;
    return download;
}
}

TEST_F(InstallRunTransferTest, ADroppedTransferGoesOnFromTheBytesThatArrived)
{
    g_overrides.dwRetryPausePercent = 1;
    // A reset is seen only as silence on this platform.
    g_overrides.dwStallTimeoutMs = 2000;
    SetSilentMessageBoxes(true);
    const std::string strWhole = ReadFileBytes(GetServerRoot() + L"esd\\en\\tessal\\installfiles\\dotNet\\dotNetFx35setup.exe");
    const std::wstring strPartial = GetTempFolder() + L"resume-test.partial";
    struct
    {
        const char* szCase;
        const char* szFault;
        // Body bytes served in all, in tenths of the file's size.
        unsigned long long nMaxTenths;
    } const rgCases[] = {
        {"cut at 60 %", "{\"mode\": \"cut\", \"fraction\": 0.6, \"times\": 1}", 11},
        {"a server that ignores ranges", "{\"mode\": \"cut\", \"times\": 1}, \"ranges\": false", 17},
        {"a changed ETag", "{\"mode\": \"cut\", \"etag\": \"old\", \"times\": 1}", 17},
        {"a reset", "{\"mode\": \"reset\", \"times\": 1}", 11},
        // The rest of another file is never glued to the bytes kept.
        {"a 206 of another ETag", "{\"mode\": \"cut\", \"times\": 1}, \"range_etag\": \"other\"", 20},
        {"a 206 of another total", "{\"mode\": \"cut\", \"times\": 1}, \"range_total\": 99999999", 20},
        // An attempt cut before its first byte keeps the bytes kept.
        {"an empty attempt", "[{\"mode\": \"cut\"}, {\"mode\": \"cut\", \"fraction\": 0}]", 11},
    };
    for (const auto& test : rgCases)
    {
        DeleteFileW(strPartial.c_str());
        SetFault(test.szFault);
        CRunLink link;
        link.SetUiMode(UiModeQuiet);
        ResumedDownload download = DownloadResumably(link, strPartial);
        EXPECT_EQ(ERROR_SUCCESS, download.dwResult) << test.szCase;
        EXPECT_TRUE(download.strFile == strWhole) << test.szCase << ": " << download.strFile.size() << " bytes";
        EXPECT_GE(download.cbServed, strWhole.size()) << test.szCase;
        EXPECT_LE(download.cbServed * 10, strWhole.size() * test.nMaxTenths) << test.szCase;
    }
    // Bytes kept past the file's end get 416, and the file comes afresh.
    std::string strTooLong = strWhole + strWhole;
    WriteFileBytes(strPartial, strTooLong);
    // The record as the server's first answer would have left it, with a
    // total that the kept bytes fall short of.
    const std::wstring strRecord = FormatKeptRecord(
        {c_szDotNetUrl, strTooLong.size() + 1, L"\"v1-" + std::to_wstring(strWhole.size()) + L"\""});
    WriteFileBytes(strPartial + L".validator",
                   std::string(reinterpret_cast<const char*>(strRecord.data()), strRecord.size() * sizeof(WCHAR)));
    SetServerFaults("{}");
    CRunLink link;
    link.SetUiMode(UiModeQuiet);
    ResumedDownload download = DownloadResumably(link, strPartial);
    EXPECT_EQ(ERROR_SUCCESS, download.dwResult);
    EXPECT_TRUE(download.strFile == strWhole) << download.strFile.size() << " bytes after a 416";
    DeleteFileW(strPartial.c_str());
    SetSilentMessageBoxes(false);
}

TEST_F(InstallRunTransferTest, ACancelledDownloadIsContinuedByTheNextRun)
{
    SetSilentMessageBoxes(true);
    const std::string strWhole = ReadFileBytes(GetServerRoot() + L"esd\\en\\tessal\\installfiles\\dotNet\\dotNetFx35setup.exe");
    const std::wstring strPartial = GetTempFolder() + L"resume-cancel.partial";
    DeleteFileW(strPartial.c_str());
    SetFault("{\"mode\": \"stall\", \"seconds\": 30, \"times\": 1}");
    CRunLink first;
    first.SetUiMode(UiModeQuiet);
    std::thread canceller([&first] {
        Sleep(1500);
        first.m_fCancelled.store(true);
    });
    ResumedDownload cancelled = DownloadResumably(first, strPartial);
    canceller.join();
    EXPECT_EQ(static_cast<DWORD>(ERROR_INSTALL_USEREXIT), cancelled.dwResult);
    // The next run asks only for the rest, and only after a busy server's
    // pause, which it honours.
    SetFault("{\"mode\": \"busy\", \"retry_after\": 2, \"times\": 1}");
    CRunLink next;
    next.SetUiMode(UiModeQuiet);
    const ULONGLONG ullStart = GetTickCount64();
    ResumedDownload resumed = DownloadResumably(next, strPartial);
    EXPECT_GE(GetTickCount64() - ullStart, 2000u);
    EXPECT_EQ(ERROR_SUCCESS, resumed.dwResult);
    EXPECT_TRUE(resumed.strFile == strWhole) << resumed.strFile.size() << " bytes";
    EXPECT_GT(resumed.cbServed, 0u);
    EXPECT_LE(resumed.cbServed * 10, strWhole.size() * 6);
    DeleteFileW(strPartial.c_str());
    SetSilentMessageBoxes(false);
}
