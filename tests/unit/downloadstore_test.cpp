/*
 * Tests for where downloads and installer logs may be written. IsTrustedFolderDescriptor judges a
 * security descriptor, and ComposeStoredPartialPath picks a lasting store under the common data
 * folder or falls back to the temporary folder. DeleteRunDownloads removes what NoteStoredDownload
 * recorded. The fixture points the common data folder at a per-process root and swaps the
 * elevation and held-folder checks through g_overrides, so a marker file stands for a folder
 * another user made.
 */
#include "diag/setuplog.h"
#include "engine/downloadstore.h"
#include "engine/installerlog.h"
#include "platform/foldertrust.h"
#include "platform/overrides.h"
#include "support/testpaths.h"
#include <gtest/gtest.h>
#include <sddl.h>
#include <shlobj.h>
#include <string>
#include <thread>

// At Parent level the second row's grant to users is allowed, as is a folder where users may
// create subfolders. Own level refuses that subfolder case. An owner other than SYSTEM or
// administrators fails both levels. So does each of the four rows that grants SYSTEM full access
// plus some right to another group.
TEST(FolderTrustTest, OnlyAdministratorsAndTheSystemMayChangeTheStore)
{
    struct
    {
        const wchar_t* szSddl;
        bool fParent;
        bool fOwn;
    } const rgCases[] = {
        {L"O:SYD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", true, true},
        {L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)", true, true},
        // Another user's folder, whatever it grants.
        {L"O:S-1-5-21-1-2-3-1001D:P(A;OICI;FA;;;SY)", false, false},
        // The machine's program data: users may make folders, nothing more.
        {L"O:SYD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICIIO;GA;;;CO)(A;CI;0x116;;;BU)", true, false},
        {L"O:SYD:(A;;FA;;;SY)(A;;0x10000;;;WD)", false, false},
        {L"O:SYD:(A;;FA;;;SY)(A;;0x40000;;;BU)", false, false},
        {L"O:SYD:(A;;FA;;;SY)(A;;0x40;;;AU)", false, false},
        {L"O:SYD:(A;;FA;;;SY)(A;;GA;;;BU)", false, false},
        // Denials take nothing away from the verdict.
        {L"O:SYD:(D;;FA;;;WD)(A;;FA;;;SY)", true, true},
    };
    for (const auto& c : rgCases)
    {
        PSECURITY_DESCRIPTOR pDescriptor = nullptr;
        // The descriptor comes from SDDL text and is freed with LocalFree, as that conversion
        // requires.
        ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(c.szSddl, SDDL_REVISION_1, &pDescriptor,
                                                                         nullptr))
            << c.szSddl;
        EXPECT_EQ(c.fParent, IsTrustedFolderDescriptor(pDescriptor, FolderTrustLevelParent)) << c.szSddl;
        EXPECT_EQ(c.fOwn, IsTrustedFolderDescriptor(pDescriptor, FolderTrustLevelOwn)) << c.szSddl;
        LocalFree(pDescriptor);
    }
    // No DACL at all grants everyone everything.
    SECURITY_DESCRIPTOR descriptor = {};
    ASSERT_TRUE(InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION));
    BYTE rgbSystem[SECURITY_MAX_SID_SIZE] = {};
    DWORD cbSystem = sizeof(rgbSystem);
    ASSERT_TRUE(CreateWellKnownSid(WinLocalSystemSid, nullptr, rgbSystem, &cbSystem));
    ASSERT_TRUE(SetSecurityDescriptorOwner(&descriptor, rgbSystem, FALSE));
    // A present but null DACL: even Parent level must refuse it.
    ASSERT_TRUE(SetSecurityDescriptorDacl(&descriptor, TRUE, nullptr, FALSE));
    EXPECT_FALSE(IsTrustedFolderDescriptor(&descriptor, FolderTrustLevelParent));
    // An account's own folder is private to that account alone.
    PSECURITY_DESCRIPTOR pOwn = nullptr;
    PSID pAccount = nullptr;
    PSID pOther = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
        L"O:S-1-5-21-1-2-3-1001D:P(A;OICI;FA;;;S-1-5-21-1-2-3-1001)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)",
        SDDL_REVISION_1, &pOwn, nullptr));
    ASSERT_TRUE(ConvertStringSidToSidW(L"S-1-5-21-1-2-3-1001", &pAccount));
    ASSERT_TRUE(ConvertStringSidToSidW(L"S-1-5-21-1-2-3-1002", &pOther));
    // Private level takes the account to compare with. The same user-owned folder passes for its
    // owner, fails for another account and fails Own level.
    EXPECT_TRUE(IsTrustedFolderDescriptor(pOwn, FolderTrustLevelPrivate, pAccount));
    EXPECT_FALSE(IsTrustedFolderDescriptor(pOwn, FolderTrustLevelPrivate, pOther));
    EXPECT_FALSE(IsTrustedFolderDescriptor(pOwn, FolderTrustLevelOwn));
    LocalFree(pOwn);
    LocalFree(pAccount);
    LocalFree(pOther);
}

namespace
{
const wchar_t c_szUrl[] = L"http://127.0.0.1/esd/en/tessal/installfiles/VC9/vcredist_x86.exe";

// Folders with a file of this name inside were made by another user.
const wchar_t c_szOtherUser[] = L"made-by-another-user";

// Stands in for the held-folder check. It turns the handle back into a path and calls the folder
// trusted unless the marker file is inside. A failed or truncated lookup counts as untrusted, and
// the level is ignored.
bool IsTrustedUnlessMarked(HANDLE hFolder, FolderTrustLevel)
{
    WCHAR szPath[MAX_PATH] = {};
    DWORD cch = GetFinalPathNameByHandleW(hFolder, szPath, MAX_PATH, 0);
    return cch != 0 && cch < MAX_PATH &&
           GetFileAttributesW((std::wstring(szPath) + L"\\" + c_szOtherUser).c_str()) == INVALID_FILE_ATTRIBUTES;
}

bool IsElevated()
{
    return true;
}

bool IsNotElevated()
{
    return false;
}

class DownloadStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id keeps concurrent test processes apart, and a tree left by an earlier run
        // is removed first.
        m_strRoot = GetTempFolder() + L"store-test-" + std::to_wstring(GetCurrentProcessId());
        RemoveTree(m_strRoot);
        CreateDirectoryW(m_strRoot.c_str(), nullptr);
        // The lasting store the cases expect, below the overridden common data folder.
        m_strStore = m_strRoot + L"\\Brantlow\\Tessal Setup\\Downloads\\";
        g_overrides.szCommonDataFolder = m_strRoot.c_str();
        g_overrides.pfnIsProcessElevated = &IsElevated;
        g_overrides.pfnIsHeldFolderTrusted = &IsTrustedUnlessMarked;
    }
    void TearDown() override
    {
        // Downloads are deleted while the overrides still point at the test root, before the tree
        // goes.
        DeleteRunDownloads();
        ResetPlatformOverrides();
        RemoveTree(m_strRoot);
    }
    // Depth first: RemoveDirectoryW removes only empty folders, so entries go before their folder.
    static void RemoveTree(const std::wstring& strFolder)
    {
        ForEachEntry(strFolder, [&strFolder](const std::wstring& strName, bool fDirectory) {
            fDirectory ? RemoveTree(strFolder + L"\\" + strName) : (void)DeleteFileW((strFolder + L"\\" + strName).c_str());
        });
        RemoveDirectoryW(strFolder.c_str());
    }
    // Creates the folder chain and an empty file in it; used to plant the marker
    // IsTrustedUnlessMarked refuses.
    static void Plant(const std::wstring& strFolder, LPCWSTR szFile)
    {
        SHCreateDirectoryExW(nullptr, strFolder.c_str(), nullptr);
        HANDLE hFile = CreateFileW((strFolder + L"\\" + szFile).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        CloseHandle(hFile);
    }
    std::wstring Compose()
    {
        std::wstring strPartial;
        EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), ComposeStoredPartialPath(c_szUrl, L"VC9/vcredist_x86.exe", &strPartial));
        return strPartial;
    }
    std::wstring m_strRoot;
    std::wstring m_strStore;
};
}

// Each case starts from an empty tree. A szPlanted ending in a backslash means the URL's own
// folder, named by HashUrlForStore. The lasting answer is the store, the URL hash and the file
// name with .partial. Any other answer must lie in the temporary folder, so one untrusted folder
// anywhere in the chain, or a run that is not elevated, gives up the store.
TEST_F(DownloadStoreTest, AnElevatedRunKeepsDownloadsOnlyWhereNoOneElseCanWrite)
{
    struct
    {
        const char* szCase;
        // Where another user made a folder first, relative to the root.
        const wchar_t* szPlanted;
        bool fElevated;
        bool fLasting;
    } const rgCases[] = {
        {"a store of its own", nullptr, true, true},
        {"a run that is not elevated", nullptr, false, false},
        {"the setup's folder made by a user", L"\\Brantlow\\Tessal Setup", true, false},
        {"the store made by a user", L"\\Brantlow\\Tessal Setup\\Downloads", true, false},
        {"the URL's folder made by a user", L"\\Brantlow\\Tessal Setup\\Downloads\\", true, false},
    };
    for (const auto& c : rgCases)
    {
        RemoveTree(m_strRoot + L"\\Brantlow");
        if (c.szPlanted)
        {
            std::wstring strPlanted = m_strRoot + c.szPlanted;
            strPlanted += strPlanted.back() == L'\\' ? HashUrlForStore(c_szUrl) : L"";
            Plant(strPlanted, c_szOtherUser);
        }
        g_overrides.pfnIsProcessElevated = c.fElevated ? &IsElevated : &IsNotElevated;
        const std::wstring strPartial = Compose();
        const std::wstring strLasting = m_strStore + HashUrlForStore(c_szUrl) + L"\\vcredist_x86.exe.partial";
        EXPECT_EQ(c.fLasting, strPartial == strLasting) << c.szCase << ": " << strPartial.c_str();
        EXPECT_EQ(0u, strPartial.find(c.fLasting ? m_strRoot : GetTempFolder())) << c.szCase;
        if (c.fLasting)
        {
            // Held: nobody renames the store away and puts another in its place.
            EXPECT_FALSE(MoveFileW((m_strRoot + L"\\Brantlow\\Tessal Setup\\Downloads").c_str(),
                                   (m_strRoot + L"\\moved").c_str()))
                << c.szCase;
        }
        // Clears this case's downloads so the next case starts fresh.
        DeleteRunDownloads();
    }
}

// A symbolic link in place of the Downloads folder must send the download to the temporary folder,
// with nothing inside the link's target.
TEST_F(DownloadStoreTest, ALinkInTheChainIsNeverFollowed)
{
    const std::wstring strElsewhere = m_strRoot + L"\\elsewhere";
    CreateDirectoryW(strElsewhere.c_str(), nullptr);
    SHCreateDirectoryExW(nullptr, (m_strRoot + L"\\Brantlow\\Tessal Setup").c_str(), nullptr);
    // If no link can be made here, the case cannot arise and the test is skipped rather than
    // failed.
    if (!MakeSymbolicLink(m_strRoot + L"\\Brantlow\\Tessal Setup\\Downloads", strElsewhere))
    {
        GTEST_SKIP() << "this platform cannot make a link";
    }
    const std::wstring strPartial = Compose();
    EXPECT_EQ(0u, strPartial.find(GetTempFolder())) << strPartial.c_str();
    EXPECT_EQ(std::wstring::npos, strPartial.find(L"elsewhere")) << strPartial.c_str();
    // Removed before TearDown, so the tree removal meets only plain folders.
    RemoveSymbolicLink(m_strRoot + L"\\Brantlow\\Tessal Setup\\Downloads");
}

// Composing a path also sweeps the store. A URL folder whose partial file is stale goes with its
// folder, while one with a young file stays.
TEST_F(DownloadStoreTest, StalePartialFilesGoAndYoungOnesStay)
{
    const std::wstring strOld = m_strStore + L"0123456789abcdef";
    const std::wstring strYoung = m_strStore + L"fedcba9876543210";
    Plant(strOld, L"old.exe.partial");
    Plant(strYoung, L"young.exe.partial");
    HANDLE hOld = CreateFileW((strOld + L"\\old.exe.partial").c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0,
                              nullptr);
    // A fixed last-write time that the sweep must judge stale.
    FILETIME ftOld = {0, 0x01D00000};
    SetFileTime(hOld, nullptr, nullptr, &ftOld);
    CloseHandle(hOld);
    Compose();
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(strOld.c_str()));
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((strYoung + L"\\young.exe.partial").c_str()));
}

// Two threads note 600 files in all, and DeleteRunDownloads must delete every one, so no note may
// be lost when both record at once.
TEST_F(DownloadStoreTest, TwoThreadsNoteDownloadsWithoutLosingOne)
{
    std::vector<std::wstring> rgFiles[2];
    auto note = [this](std::vector<std::wstring>* pFiles, int nThread) {
        for (int i = 0; i < 300; ++i)
        {
            // The thread number and index make each name distinct, for example the partial path
            // with 1-299 appended.
            std::wstring strFile = Compose() + std::to_wstring(nThread) + L"-" + std::to_wstring(i);
            CloseHandle(CreateFileW(strFile.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
            NoteStoredDownload(strFile);
            pFiles->push_back(strFile);
        }
    };
    std::thread first(note, &rgFiles[0], 0);
    std::thread second(note, &rgFiles[1], 1);
    first.join();
    second.join();
    DeleteRunDownloads();
    for (const auto& files : rgFiles)
    {
        for (const std::wstring& strFile : files)
        {
            EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(strFile.c_str())) << strFile.c_str();
        }
    }
}

// CreateInstallerLog makes a new file named by ComposeSideLogName beside the setup log. It takes
// the second number when the first name exists and leaves that file untouched. An elevated run
// whose log folder is judged untrusted gets its log elsewhere, under a name still holding
// _STORETEST.log.
TEST_F(DownloadStoreTest, InstallerLogsAreNewFilesWhereOnlyTheRunWrites)
{
    CSetupLog& log = CSetupLog::Instance();
    ASSERT_TRUE(log.Open());
    const std::wstring strFirst = ComposeSideLogName(log.GetReadersPath(), L"STORETEST", 1);
    const std::wstring strSecond = ComposeSideLogName(log.GetReadersPath(), L"STORETEST", 2);
    struct
    {
        const char* szCase;
        bool fElevated;
        bool fPlanted;
        // Where the log is made: beside the setup log, as the first free name.
        bool fBeside;
        bool fFirst;
    } const rgCases[] = {
        {"a free name", false, false, true, true},
        {"a name taken first", false, true, true, false},
        {"an elevated run whose log lies where others write", true, true, false, true},
    };
    for (const auto& c : rgCases)
    {
        DeleteFileW(strFirst.c_str());
        DeleteFileW(strSecond.c_str());
        if (c.fPlanted)
        {
            // Another user's file under the first name; it stays theirs.
            HANDLE hFile = CreateFileW(strFirst.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
            DWORD cbWritten = 0;
            WriteFile(hFile, "theirs", 6, &cbWritten, nullptr);
            CloseHandle(hFile);
        }
        g_overrides.pfnIsProcessElevated = c.fElevated ? &IsElevated : &IsNotElevated;
        // The temporary folder is a user's: the folder's verdict is false.
        g_overrides.pfnIsHeldFolderTrusted = [](HANDLE, FolderTrustLevel) { return false; };
        const std::wstring strLog = CreateInstallerLog(L"STORETEST");
        // Beside means exactly one of the two numbered names.
        const bool fBeside = strLog == strFirst || strLog == strSecond;
        EXPECT_EQ(c.fBeside, fBeside) << c.szCase << ": " << strLog.c_str();
        EXPECT_EQ(c.fFirst, strLog.find(L"_STORETEST.log") != std::wstring::npos) << c.szCase;
        EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(strLog.c_str())) << c.szCase;
        if (c.fPlanted)
        {
            // The planted file must still hold its six bytes, counted as WCHARs times their size.
            EXPECT_EQ(6u, ReadFileUtf16(strFirst).size() * sizeof(WCHAR)) << c.szCase;
        }
        DeleteFileW(strLog.c_str());
    }
    DeleteFileW(strFirst.c_str());
    log.Close();
}
