/*
 * Tests ZIP extraction and the zip reader against archives from the zips folder next to the test
 * binaries. Each extraction goes into the out subfolder of a fresh scratch folder, so checks on
 * the base folder show whether anything was written outside out; the scratch folder deletes its
 * whole tree when it goes out of scope. The cases cover well-formed archives from several tools,
 * malformed ones that must fail without writing the listed files, the rules for entry names and
 * containment, non-ANSI paths, the unpacked size limit and zip64 entry counts.
 */
#include "engine/zip.h"
#include "support/testpaths.h"
#include <gtest/gtest.h>
#include <string>

namespace
{
// A fresh folder under the temporary folder, deleted afterwards.
class CScratchFolder
{
public:
    CScratchFolder()
    {
        // The static counter gives each scratch folder in the process its own name, such as
        // tessal-zip-<pid>-1, then -2.
        static int s_n = 0;
        m_strBase = GetTempFolder() + L"tessal-zip-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                    std::to_wstring(++s_n);
        CreateDirectoryW(m_strBase.c_str(), nullptr);
        m_strFolder = m_strBase + L"\\out";
        CreateDirectoryW(m_strFolder.c_str(), nullptr);
    }
    ~CScratchFolder() { DeleteFolderTree(m_strBase.c_str()); }
    const std::wstring& Folder() const { return m_strFolder; }
    const std::wstring& Base() const { return m_strBase; }

private:
    std::wstring m_strBase;
    std::wstring m_strFolder;
};

std::string ReadBytes(const std::wstring& strPath, bool* pfExists)
{
    HANDLE hFile = CreateFileW(strPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    *pfExists = hFile != INVALID_HANDLE_VALUE;
    if (!*pfExists)
    {
        return std::string();
    }
    std::string strData(GetFileSize(hFile, nullptr), '\0');
    DWORD cbRead = 0;
    // ReadFile is skipped for an empty file, which has no buffer to read into.
    if (!strData.empty())
    {
        ReadFile(hFile, &strData[0], static_cast<DWORD>(strData.size()), &cbRead, nullptr);
    }
    CloseHandle(hFile);
    return strData;
}

std::wstring Archive(const wchar_t* szName)
{
    return GetBinPath(L"zips\\") + szName;
}

std::string ExpectRepeated(const char* szText, int cTimes)
{
    std::string strData;
    for (int i = 0; i < cTimes; ++i)
    {
        strData += szText;
    }
    return strData;
}

std::string BigData()
{
    // 3 MiB plus 17 bytes, 3145745 in all. The i / 251 term shifts the pattern as it goes, so byte
    // 251 is (1757 + 1) % 256 = 222 rather than a repeat of an earlier value.
    std::string strData(3 * 1024 * 1024 + 17, '\0');
    for (size_t i = 0; i < strData.size(); ++i)
    {
        strData[i] = static_cast<char>((i * 7 + i / 251) % 256);
    }
    return strData;
}
}

TEST(ZipExtractTest, UnpacksArchivesOfBothTools)
{
    const std::string strBig = BigData();
    struct
    {
        const wchar_t* szArchive;
        // Each expected file is a path relative to the out folder, paired with its exact content.
        std::vector<std::pair<const wchar_t*, std::string>> files;
    } const rgCases[] = {
        {L"stored.zip", {{L"a.txt", "alpha\n"}, {L"empty.txt", ""}, {L"big.bin", strBig}}},
        {L"deflated.zip", {{L"empty.txt", ""}, {L"big.bin", strBig}}},
        {L"folders.zip", {{L"one\\two\\deep.txt", "deep"}, {L"top.txt", "top"}}},
        {L"onelevel.zip", {{L"sub\\file.txt", "made on demand"}}},
        {L"twice.zip", {{L"a.txt", "second"}}},
        {L"infozip.zip", {{L"tree\\readme.txt", "readme"}}},
        {L"streamed.zip", {{L"-", std::string()}}},
        {L"utf8.zip", {{L"\u0422\u0435\u0441\u0442\\\u6587\u4ef6.txt", "utf-8"}}},
        {L"cp437.zip", {{L"\u00fcber.txt", "cp437"}}},
        // Zip64 records, and the other tools a release team may use.
        {L"zip64-python.zip", {{L"tree\\inner\\note.txt", ExpectRepeated("from python\n", 100)}}},
        {L"zip64-infozip.zip", {{L"tree\\inner\\note.txt", ExpectRepeated("from another tool\n", 100)}}},
        {L"sevenzip.zip", {{L"tree\\inner\\note.txt", ExpectRepeated("from another tool\n", 100)}}},
        {L"bsdtar.zip", {{L"tree\\readme.txt", "readme"}}},
    };
    for (const auto& c : rgCases)
    {
        // A fresh scratch folder for each archive keeps one case's files from satisfying another
        // case's checks.
        CScratchFolder scratch;
        ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), ExtractZipArchive(Archive(c.szArchive).c_str(), scratch.Folder().c_str()))
            << c.szArchive;
        for (const auto& file : c.files)
        {
            bool fExists = false;
            std::string strData = ReadBytes(scratch.Folder() + L"\\" + file.first, &fExists);
            EXPECT_TRUE(fExists) << c.szArchive << " " << file.first;
            // The comparison is skipped only for the streamed entry "-", whose expected content is
            // left empty here and checked separately below.
            if (!file.second.empty() || wcscmp(file.first, L"-") != 0)
            {
                EXPECT_TRUE(strData == file.second) << c.szArchive << " " << file.first << " size " << strData.size();
            }
        }
    }
    // The streamed entry carried its sizes in a data descriptor.
    CScratchFolder scratch;
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), ExtractZipArchive(Archive(L"streamed.zip").c_str(), scratch.Folder().c_str()));
    bool fExists = false;
    std::string strStreamed = ReadBytes(scratch.Folder() + L"\\-", &fExists);
    // The entry holds 7000 bytes and begins with the line "streamed data".
    EXPECT_EQ(7000u, strStreamed.size());
    EXPECT_EQ(0u, strStreamed.find("streamed data\n"));
}

TEST(ZipExtractTest, FaultyArchivesFailWithoutGarbage)
{
    struct
    {
        const wchar_t* szArchive;
        DWORD dwResult;
        const wchar_t* szAbsent;  // a file that must not be written, relative to the base
    } const rgCases[] = {
        {L"twolevels.zip", ERROR_INSTALL_FAILURE, L"out\\x\\y\\file.txt"},
        {L"crc.zip", static_cast<DWORD>(UNZ_CRCERROR), nullptr},
        {L"truncated.zip", ERROR_INSTALL_FAILURE, nullptr},
        {L"encrypted.zip", ERROR_INSTALL_FAILURE, L"out\\tree\\readme.txt"},
        {L"escape.zip", ERROR_INSTALL_FAILURE, L"escaped.txt"},
        {L"absolute.zip", ERROR_INSTALL_FAILURE, nullptr},
        {L"drive.zip", ERROR_INSTALL_FAILURE, nullptr},
        {L"backslash.zip", ERROR_INSTALL_FAILURE, L"escaped2.txt"},
        {L"missing.zip", ERROR_INSTALL_FAILURE, nullptr},
        // Shorter than declared is damaged, never a smaller file.
        {L"cutshort.zip", static_cast<DWORD>(UNZ_BADZIPFILE), nullptr},
        {L"cutstream.zip", static_cast<DWORD>(UNZ_BADZIPFILE), nullptr},
        {L"storedlong.zip", ERROR_INSTALL_FAILURE, L"out\\DXSETUP.exe"},
        // A zip bomb's entries share bytes: none of them is written.
        {L"overlap-full.zip", ERROR_INSTALL_FAILURE, L"out\\a.txt"},
        {L"overlap-quoted.zip", ERROR_INSTALL_FAILURE, L"out\\a.txt"},
    };
    for (const auto& c : rgCases)
    {
        CScratchFolder scratch;
        // The result is either a Win32 code or, for reader errors such as a bad CRC or a short
        // entry, the reader's UNZ_ code cast to DWORD.
        EXPECT_EQ(c.dwResult, ExtractZipArchive(Archive(c.szArchive).c_str(), scratch.Folder().c_str())) << c.szArchive;
        if (c.szAbsent)
        {
            // The path is relative to the base, so a file that escaped out into its parent is
            // caught as well.
            EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((scratch.Base() + L"\\" + c.szAbsent).c_str()))
                << c.szArchive;
        }
    }
    // No archive may have written rooted.txt into the temporary folder itself.
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((GetTempFolder() + L"rooted.txt").c_str()));
}

TEST(ZipExtractTest, EntryNameRules)
{
    struct
    {
        const wchar_t* szName;
        // Only a whole .. component is refused, so ..a/b.. passes; a leading slash, a UNC prefix,
        // a drive prefix, a stream colon and an empty name are refused.
        bool fSafe;
    } const rgCases[] = {
        {L"a.txt", true},       {L"dir/a.txt", true},   {L"dir\\sub\\", true}, {L"..a/b..", true},
        {L"../a", false},       {L"a/../../b", false},  {L"a\\..", false},     {L"/a", false},
        {L"\\\\server\\s", false}, {L"C:a", false},     {L"a:stream", false},  {L"", false},
    };
    for (const auto& c : rgCases)
    {
        EXPECT_EQ(c.fSafe, IsSafeEntryName(c.szName)) << c.szName;
    }
    // Containment ignores case and needs the folder prefix to end at a separator, so {g}x is
    // outside. The folder path itself does not count as inside.
    EXPECT_TRUE(IsPathInsideFolder(L"C:\\t\\{g}\\a.txt", L"C:\\t\\{g}\\"));
    EXPECT_TRUE(IsPathInsideFolder(L"c:\\T\\{G}\\a.txt", L"C:\\t\\{g}\\"));
    EXPECT_FALSE(IsPathInsideFolder(L"C:\\t\\{g}x\\a.txt", L"C:\\t\\{g}\\"));
    EXPECT_FALSE(IsPathInsideFolder(L"C:\\t\\{g}\\", L"C:\\t\\{g}\\"));
}

TEST(ZipExtractTest, DeleteFolderTreeRemovesEverything)
{
    CScratchFolder scratch;
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), ExtractZipArchive(Archive(L"folders.zip").c_str(), scratch.Folder().c_str()));
    // Only out is removed; the base folder stays for the destructor to delete.
    DeleteFolderTree(scratch.Folder().c_str());
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(scratch.Folder().c_str()));
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(scratch.Base().c_str()));
}

TEST(ZipExtractTest, PathsOutsideTheAnsiCodePageAndTheUnpackedLimit)
{
    // A temporary folder named in other scripts than the user's code page.
    CScratchFolder scratch;
    const std::wstring strFolder = scratch.Base() + L"\\\u041f\u0440\u043e\u0444\u0438\u043b\u044c-\u7528\u6237";
    ASSERT_TRUE(CreateDirectoryW(strFolder.c_str(), nullptr));
    const std::wstring strArchive = strFolder + L"\\utf8.zip";
    ASSERT_TRUE(CopyFileW(Archive(L"utf8.zip").c_str(), strArchive.c_str(), FALSE));
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), ExtractZipArchive(strArchive.c_str(), strFolder.c_str()));
    bool fExists = false;
    EXPECT_EQ("utf-8", ReadBytes(strFolder + L"\\\u0422\u0435\u0441\u0442\\\u6587\u4ef6.txt", &fExists));

    // 17 MB declared in all is refused before anything is written; an
    // archive within the limit passes it.
    EXPECT_EQ(static_cast<DWORD>(ERROR_INSTALL_FAILURE),
              ExtractZipArchive(Archive(L"huge.zip").c_str(), scratch.Folder().c_str(), 16ull << 20));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((scratch.Folder() + L"\\a.rtf").c_str()));
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS),
              ExtractZipArchive(Archive(L"folders.zip").c_str(), scratch.Folder().c_str(), 16ull << 20));
    EXPECT_EQ("deep", ReadBytes(scratch.Folder() + L"\\one\\two\\deep.txt", &fExists));
    // Names that are not valid UTF-8 under the flag do not decode.
    WCHAR szName[MAX_PATH] = {};
    EXPECT_FALSE(DecodeEntryName("\xff\xfe.txt", UNZ_FLAG_UTF8_NAME, szName, MAX_PATH));
    // Without the flag the name is decoded through a code page instead of as UTF-8, as the
    // cp437.zip case above relies on.
    EXPECT_TRUE(DecodeEntryName("\x81\x9b.txt", 0, szName, MAX_PATH));
    EXPECT_STREQ(L"\u00fc\u00a2.txt", szName);
}

TEST(ZipReaderTest, MoreEntriesThanTheEndRecordCountsAreReadFromTheZip64Record)
{
    // A null handle means the archive could not be opened.
    unzFile hArchive = unzOpenW(Archive(L"many.zip").c_str());
    ASSERT_NE(nullptr, hArchive);
    unz_global_info64 global = {};
    ASSERT_EQ(UNZ_OK, unzGetGlobalInfo64(hArchive, &global));
    // 70000 is more than the end record's 16-bit entry count can hold (65535 at most), so the
    // count must come from the zip64 record.
    EXPECT_EQ(70000u, global.number_entry);
    // The last one is reached, and opens as a whole entry of its own.
    int nResult = unzGoToFirstFile(hArchive);
    // unzGoToFirstFile lands on entry 0, and 69999 further steps reach the last entry, index
    // 69999, named f69999. The loop stops early on any error.
    for (int i = 1; i < 70000 && nResult == UNZ_OK; ++i)
    {
        nResult = unzGoToNextFile(hArchive);
    }
    char szName[16] = {};
    // Only the name is requested; the 16-byte buffer holds f69999 and its terminator.
    ASSERT_EQ(UNZ_OK, unzGetCurrentFileInfo64(hArchive, nullptr, szName, sizeof(szName), nullptr, 0, nullptr, 0));
    EXPECT_STREQ("f69999", szName);
    EXPECT_EQ(UNZ_OK, unzOpenCurrentFile(hArchive));
    EXPECT_EQ(UNZ_OK, unzCloseCurrentFile(hArchive));
    // Past the last entry the reader reports the end of the list.
    EXPECT_EQ(UNZ_END_OF_LIST_OF_FILE, unzGoToNextFile(hArchive));
    // A zip bomb's entry is refused when it is opened, and says why.
    unzClose(hArchive);
    hArchive = unzOpenW(Archive(L"overlap-full.zip").c_str());
    ASSERT_NE(nullptr, hArchive);
    ASSERT_EQ(UNZ_OK, unzGoToFirstFile(hArchive));
    // The overlap with other entries' data is detected when the entry is opened and reported as
    // UNZ_OVERLAP, not as a generic error.
    EXPECT_EQ(UNZ_OVERLAP, unzOpenCurrentFile(hArchive));
    unzClose(hArchive);
}
