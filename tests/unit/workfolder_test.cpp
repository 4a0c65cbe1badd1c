/*
 * Tests for the work folder code: new folders under the temporary folder with an admin-only
 * descriptor, copies into them that do not overwrite, and refusal to follow reparse points while
 * filling or deleting. The fixture makes an outside folder holding keep.txt and records each work
 * folder and link a test makes. TearDown removes the links first, then the work folders, then the
 * outside folder, so deleting a folder meets no link still pointing outside. Other tests cover the
 * root length of each path form, the in-use lock of CWorkFolder and the plain-name check for the
 * folder's files.
 */
#include "engine/workfolder.h"
#include "engine/zip.h"
#include "support/accesslist.h"
#include "support/testpaths.h"
#include <gtest/gtest.h>
#include <sddl.h>
#include <string>
#include <vector>

namespace
{
// Creates or truncates the file and writes the text without its terminating NUL.
void WriteText(const std::wstring& strPath, const char* szText)
{
    HANDLE hFile = CreateFileW(strPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD cbWritten = 0;
    WriteFile(hFile, szText, static_cast<DWORD>(strlen(szText)), &cbWritten, nullptr);
    CloseHandle(hFile);
}

// Returns at most 63 bytes, because the zero-filled buffer keeps its last byte as the terminator.
// A file that cannot be opened reads as "(missing)", which matches none of the texts the tests
// expect.
std::string ReadText(const std::wstring& strPath)
{
    HANDLE hFile = CreateFileW(strPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (hFile == INVALID_HANDLE_VALUE)
    {
        return "(missing)";
    }
    char szText[64] = {};
    DWORD cbRead = 0;
    ReadFile(hFile, szText, sizeof(szText) - 1, &cbRead, nullptr);
    CloseHandle(hFile);
    return szText;
}

bool Exists(const std::wstring& strPath)
{
    return GetFileAttributesW(strPath.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Working folders, a folder outside them that must stay as it is, and links
// made on the way; all of it goes afterwards.
class WorkFolderTest : public ::testing::Test
{
protected:
    // The process ID in the name keeps test processes that run in parallel from sharing the
    // outside folder. keep.txt is what IsOutsideUntouched reads back.
    void SetUp() override
    {
        m_strOutside = GetTempFolder() + L"tessal-outside-" + std::to_wstring(GetCurrentProcessId());
        CreateDirectoryW(m_strOutside.c_str(), nullptr);
        WriteText(m_strOutside + L"\\keep.txt", "keep");
    }
    void TearDown() override
    {
        for (const std::wstring& strLink : m_links)
        {
            RemoveSymbolicLink(strLink);
        }
        for (const std::wstring& strFolder : m_folders)
        {
            DeleteFolderTree(strFolder.c_str());
        }
        DeleteFolderTree(m_strOutside.c_str());
    }

    std::wstring MakeFolder()
    {
        WCHAR szFolder[MAX_PATH] = {};
        // The buffer receives the new folder's path, ending in a backslash, which the later
        // concatenations such as strFolder + L"sub" rely on.
        EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), CreateWorkFolder(szFolder, MAX_PATH));
        m_folders.push_back(szFolder);
        return szFolder;
    }

    // A link to the outside folder; false when the platform cannot make one.
    bool MakeLinkToOutside(const std::wstring& strLink)
    {
        // The link is recorded before the attempt, so TearDown tries to remove it whatever the
        // attempt returned.
        m_links.push_back(strLink);
        return MakeSymbolicLink(strLink, m_strOutside);
    }

    bool IsOutsideUntouched()
    {
        return ReadText(m_strOutside + L"\\keep.txt") == "keep";
    }

    std::wstring m_strOutside;
    std::vector<std::wstring> m_folders;
    std::vector<std::wstring> m_links;
};
}

TEST(WorkFolderSecurityTest, TheAdminOnlyDescriptorGrantsAdministratorsAndTheSystemAlone)
{
    // Only an elevated caller gets a descriptor string; otherwise the result is null.
    EXPECT_EQ(nullptr, SelectWorkFolderSddl(false));
    ASSERT_STREQ(c_szAdminOnlySddl, SelectWorkFolderSddl(true));
    PSECURITY_DESCRIPTOR pDescriptor = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(c_szAdminOnlySddl, SDDL_REVISION_1, &pDescriptor,
                                                                     nullptr));
    bool fProtected = false;
    // The descriptor is freed right after reading, since only the SID strings and masks copied
    // into entries are used from here on.
    std::vector<AceEntry> entries = ReadAllowedEntries(pDescriptor, &fProtected);
    LocalFree(pDescriptor);
    // Nothing is inherited from the user's temporary folder.
    EXPECT_TRUE(fProtected);
    ASSERT_EQ(2u, entries.size());
    // Order is part of the check: the system's SID must come first and the Administrators group
    // second.
    EXPECT_EQ(L"S-1-5-18", entries[0].strSid);
    EXPECT_EQ(L"S-1-5-32-544", entries[1].strSid);
    for (const AceEntry& entry : entries)
    {
        EXPECT_EQ(static_cast<ACCESS_MASK>(FILE_ALL_ACCESS), entry.dwMask) << entry.strSid.c_str();
        // Files and folders made inside get the same two entries.
        EXPECT_EQ(OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE, entry.bFlags) << entry.strSid.c_str();
    }
}

TEST_F(WorkFolderTest, EachFolderIsNewAndClosedToOtherUsersWhenElevated)
{
    std::wstring strFirst = MakeFolder();
    std::wstring strSecond = MakeFolder();
    EXPECT_NE(strFirst, strSecond);
    for (const std::wstring& strFolder : {strFirst, strSecond})
    {
        ASSERT_EQ(0u, strFolder.find(GetTempFolder())) << strFolder.c_str();
        std::wstring strName = strFolder.substr(GetTempFolder().size());
        // After the temporary folder path the name is a brace, 36 characters, a closing brace and
        // the trailing backslash: 1 + 36 + 1 + 1 = 39, so substr(37) leaves exactly the closing
        // brace and backslash.
        EXPECT_EQ(39u, strName.size()) << strName.c_str();
        EXPECT_EQ(L'{', strName.front());
        EXPECT_EQ(L"}\\", strName.substr(37));
        // Masking both bits and expecting only the directory bit requires a real directory and not
        // a reparse point.
        EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY),
                  GetFileAttributesW(strFolder.c_str()) & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
    }
    // The layout checks above run either way; the access checks below need elevation, because only
    // then is a descriptor string selected.
    if (!IsProcessElevated())
    {
        GTEST_SKIP() << "the test program does not run elevated";
    }
    // Wine keeps what the descriptor allows as the folder's mode bits, so
    // what it reads back shows the system and no one else outside the owner.
    std::vector<AceEntry> entries = ReadFileAccessEntries(strFirst);
    ASSERT_FALSE(entries.empty());
    EXPECT_TRUE(GrantsAnything(entries, L"S-1-5-18"));
    // None of these well-known group SIDs, Everyone among them, may be granted any access.
    for (LPCWSTR szOther : {L"S-1-1-0", L"S-1-5-32-545", L"S-1-5-11", L"S-1-5-4"})
    {
        EXPECT_FALSE(GrantsAnything(entries, szOther)) << szOther;
    }
    // A copy made inside carries the same restriction.
    WCHAR szCopy[MAX_PATH] = {};
    // CopyFileIntoFolder returns a Win32 error code and writes the full path of the copy into
    // szCopy.
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS),
              CopyFileIntoFolder((m_strOutside + L"\\keep.txt").c_str(), strFirst.c_str(), szCopy, MAX_PATH));
    EXPECT_FALSE(GrantsAnything(ReadFileAccessEntries(szCopy), L"S-1-1-0"));
}

TEST_F(WorkFolderTest, CopiesKeepTheirNameAndNeverReplaceWhatIsThere)
{
    std::wstring strFolder = MakeFolder();
    // The brackets in the name check that the copy keeps the source's name exactly.
    std::wstring strSource = m_strOutside + L"\\vcredist_x86[1].exe";
    WriteText(strSource, "program");
    WCHAR szCopy[MAX_PATH] = {};
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), CopyFileIntoFolder(strSource.c_str(), strFolder.c_str(), szCopy, MAX_PATH));
    EXPECT_EQ(strFolder + L"vcredist_x86[1].exe", szCopy);
    EXPECT_EQ("program", ReadText(szCopy));
    // A second copy under the same name fails and leaves the first alone.
    WriteText(strSource, "another");
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_EXISTS),
              CopyFileIntoFolder(strSource.c_str(), strFolder.c_str(), szCopy, MAX_PATH));
    EXPECT_EQ("program", ReadText(strFolder + L"vcredist_x86[1].exe"));
    // No name, no copy; a missing source is the platform's error.
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_NAME),
              CopyFileIntoFolder((m_strOutside + L"\\").c_str(), strFolder.c_str(), szCopy, MAX_PATH));
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND),
              CopyFileIntoFolder((m_strOutside + L"\\missing.exe").c_str(), strFolder.c_str(), szCopy, MAX_PATH));
}

TEST_F(WorkFolderTest, LinksAreNeverFollowedWhenFillingOrDeleting)
{
    std::wstring strFolder = MakeFolder();
    // strFolder ends in a backslash, so the link sits directly inside the work folder under the
    // name sub.
    std::wstring strLink = strFolder + L"sub";
    if (!MakeLinkToOutside(strLink))
    {
        GTEST_SKIP() << "this platform cannot make a link for the test";
    }
    // The reparse test: the folder, a level on the way, the path itself.
    EXPECT_TRUE(IsReparsePointOnPath((strFolder + L"sub\\file.txt").c_str(), strFolder.c_str()));
    EXPECT_TRUE(IsReparsePointOnPath((strFolder + L"sub").c_str(), strFolder.c_str()));
    // A path through levels that do not exist holds no reparse point and is not flagged.
    EXPECT_FALSE(IsReparsePointOnPath((strFolder + L"other\\file.txt").c_str(), strFolder.c_str()));
    // Even when the link itself is given as the folder, the check flags it, so a root reached
    // through a link does not pass.
    EXPECT_TRUE(IsReparsePointOnPath((strLink + L"\\keep.txt").c_str(), (strLink + L"\\").c_str()));

    // An archive entry under the link is refused, the copy too.
    EXPECT_NE(static_cast<DWORD>(ERROR_SUCCESS),
              ExtractZipArchive(GetBinPath(L"zips\\onelevel.zip").c_str(), strFolder.c_str()));
    EXPECT_FALSE(Exists(m_strOutside + L"\\file.txt"));
    WCHAR szCopy[MAX_PATH] = {};
    EXPECT_NE(static_cast<DWORD>(ERROR_SUCCESS),
              CopyFileIntoFolder((m_strOutside + L"\\keep.txt").c_str(), (strLink + L"\\").c_str(), szCopy, MAX_PATH));
    EXPECT_FALSE(Exists(m_strOutside + L"\\keep.txt\\keep.txt"));

    // Deleting the folder, or a link given as the folder, leaves the
    // linked folder's files alone.
    WriteText(strFolder + L"own.txt", "own");
    // All three deletions are tried: the link path, the link with a trailing backslash, then the
    // work folder. own.txt must go while keep.txt behind the link stays.
    DeleteFolderTree(strLink.c_str());
    DeleteFolderTree((strLink + L"\\").c_str());
    DeleteFolderTree(strFolder.c_str());
    EXPECT_FALSE(Exists(strFolder + L"own.txt"));
    EXPECT_TRUE(IsOutsideUntouched());
}

TEST(FolderPathTest, FoldersAreMadeBelowTheRootOfEveryPathForm)
{
    struct
    {
        const wchar_t* szPath;
        size_t cchRoot;
    } const rgCases[] = {
        {L"C:\\Layout\\Tessal", 3},
        {L"d:\\", 3},
        {L"\\\\server\\share\\Tessal\\x", 15},
        {L"\\\\server\\share", 14},
        {L"\\\\server\\share\\", 15},
        {L"\\\\?\\C:\\Layout", 7},
        {L"\\\\?\\UNC\\server\\share\\Tessal", 21},
        {L"\\\\?\\UNC\\server\\share", 20},
        // Without a share, or a relative path: no root to build on.
        {L"\\\\server", 0},
        {L"\\\\server\\\\x", 0},
        {L"\\\\?\\UNC\\server", 0},
        {L"Layout\\Tessal", 0},
        {L"C:Layout", 0},
        {L"\\\\?\\Volume{x}\\a", 0},
        {L"", 0},
    };
    for (const auto& c : rgCases)
    {
        EXPECT_EQ(c.cchRoot, GetPathRootLength(c.szPath)) << std::string(c.szPath, c.szPath + wcslen(c.szPath));
    }
    // A relative path has no root length, and CreateFolderPath refuses it with ERROR_BAD_PATHNAME.
    EXPECT_EQ(static_cast<DWORD>(ERROR_BAD_PATHNAME), CreateFolderPath(L"relative\\folder"));
}

TEST(WorkFolderLockTest, AFolderInUseCannotBeRenamedOrReplaced)
{
    CWorkFolder folder;
    // After Create the folder counts as in use, so the rename attempted below must fail.
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), folder.Create());
    std::wstring strFolder = folder.GetPath();
    // Dropping the trailing backslash makes MoveFileW name the folder itself.
    strFolder.pop_back();
    const std::wstring strAway = strFolder + L"-away";
    // Files come and go inside it as usual.
    const std::wstring strFile = std::wstring(folder.GetPath()) + L"pkg.exe";
    HANDLE hFile = CreateFileW(strFile.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, hFile);
    CloseHandle(hFile);
    EXPECT_FALSE(MoveFileW(strFolder.c_str(), strAway.c_str())) << "the folder could be renamed away while in use";
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(strFile.c_str()));
    // Moves the folder back in case the rename did succeed, so that Delete still finds and removes
    // it.
    MoveFileW(strAway.c_str(), strFolder.c_str());
    folder.Delete();
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(strFolder.c_str()));
}

TEST(WorkFolderNameTest, OnlyAPlainNameNamesAFileOfTheFolder)
{
    struct
    {
        const wchar_t* szName;
        // Expected result of IsPlainFileName. Per the table, null and empty are not plain; COM10,
        // nulled.rtf and CON1.rtf are not device names, while a device name with an extension, a
        // trailing space or a superscript digit still is one.
        bool fPlain;
    } const rgCases[] = {
        {L"us.rtf", true},      {L"vcredist_x64.exe", true}, {L"a..b", true},
        {L"..\\..\\Windows\\win.ini", false}, {L"../x.rtf", false}, {L"rtf\\us.rtf", false},
        {L"C:x.rtf", false},    {L"us.rtf:stream", false},   {L"..", false},
        {L".", false},          {L"", false},                {nullptr, false},
        // Devices, in any case and with any extension.
        {L"NUL", false},        {L"COM1", false},            {L"CONIN$", false},
        {L"LPT1.rtf", false},   {L"con .txt", false},        {L"com\u00B9", false},
        {L"COM10", true},       {L"nulled.rtf", true},       {L"CON1.rtf", true},
    };
    for (const auto& c : rgCases)
    {
        EXPECT_EQ(c.fPlain, IsPlainFileName(c.szName)) << (c.szName ? std::string(c.szName, c.szName + wcslen(c.szName)) : "(null)");
    }
}
