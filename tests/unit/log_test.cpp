/*
 * Exercises the setup log singleton through WriteLog, which deletes the final file, opens the log,
 * runs the test's writes, closes it and reads the UTF-16 text back. Tests split that text into
 * pieces after each newline and match lines against c_rePrefix, a timestamp followed by two
 * tab-ended fields. They check the start and end lines, that writes before Open and after Close
 * leave no trace, that long messages stay whole and that concurrent writers never splice lines.
 * The last test checks how side log names are composed.
 */
#include "diag/setuplog.h"
#include "support/testpaths.h"
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace
{
// The log is found at this path once Close has run. WriteLog deletes it first so that each test
// reads only its own run.
std::wstring FinalLogPath()
{
    return GetTempFolder() + L"ProjectTessalSetup.log";
}

// Opens the log, lets the test write, closes it and returns the final file.
template <typename F>
std::wstring WriteLog(F write)
{
    CSetupLog& log = CSetupLog::Instance();
    // The result is not checked, so a missing file (the first run) is harmless.
    DeleteFileW(FinalLogPath().c_str());
    EXPECT_TRUE(log.Open());
    write(log);
    // The second test shows Close renaming the temporary file to FinalLogPath, so the read must
    // come after it.
    log.Close();
    bool fExists = false;
    std::wstring strText = ReadFileUtf16(FinalLogPath(), &fExists);
    EXPECT_TRUE(fExists);
    return strText;
}

// Each piece keeps its chEnd. A trailing piece with no terminator is kept too, and empty text
// gives no pieces. Example: "a\nb" gives "a\n" and "b".
std::vector<std::wstring> SplitAfter(const std::wstring& strText, WCHAR chEnd)
{
    std::vector<std::wstring> lines;
    size_t iStart = 0;
    for (size_t i = 0; i < strText.size(); ++i)
    {
        if (strText[i] == chEnd)
        {
            lines.push_back(strText.substr(iStart, i + 1 - iStart));
            iStart = i + 1;
        }
    }
    if (iStart < strText.size())
    {
        lines.push_back(strText.substr(iStart));
    }
    return lines;
}

// Anchored at a line's start: year/month/day:hh:mm:ss with one- or two-digit month and day, then
// two fields, each ended by a tab.
const std::wregex c_rePrefix(L"^\\d{4}/\\d{1,2}/\\d{1,2}:\\d{2}:\\d{2}:\\d{2}\\t[^\\t]*\\t[^\\t]*\\t");
}

TEST(SetupLogTest, HasStartAndEndLinesInUtf16WithoutBom)
{
    std::wstring strText = WriteLog([](CSetupLog&) {});
    ASSERT_FALSE(strText.empty());
    EXPECT_NE(0xFEFF, strText[0]);
    // The end line ends in \r\n and one more \r\n follows it, so a run with no writes gives
    // exactly three pieces, the last being the lone \r\n.
    std::vector<std::wstring> lines = SplitAfter(strText, L'\n');
    ASSERT_EQ(3u, lines.size());
    EXPECT_TRUE(std::regex_search(lines[0], c_rePrefix)) << lines[0];
    EXPECT_TRUE(std::regex_search(lines[0], std::wregex(L"\\t=== Setup started on [^ ]* by [^ ]* ===\\r\\n$")))
        << lines[0];
    EXPECT_TRUE(std::regex_search(lines[1], std::wregex(L"\\t=== Setup ended ===\\r\\n$"))) << lines[1];
    EXPECT_EQ(L"\r\n", lines[2]);

    // The start line names the computer and the user, the prefix the user
    // and the computer.
    WCHAR szComputer[MAX_PATH] = {};
    DWORD cch = MAX_PATH;
    GetComputerNameW(szComputer, &cch);
    // Only the computer name is checked exactly. The user after "by" is matched only loosely by [^
    // ]* above.
    EXPECT_NE(std::wstring::npos, lines[0].find(std::wstring(L"=== Setup started on ") + szComputer + L" by "));
}

TEST(SetupLogTest, WritesNothingWhileClosedAndLeavesTemporaryFileRenamed)
{
    CSetupLog& log = CSetupLog::Instance();
    // This is written before Open and must not reach the file.
    log.Write(L"lost %s\n", L"line");
    std::wstring strTemporary;
    std::wstring strText = WriteLog([&](CSetupLog& openLog) {
        // While the log is open, GetPath names the temporary file. It is kept so its name and its
        // removal can be checked after Close.
        strTemporary = openLog.GetPath();
        openLog.Write(L"  Installation Error: %s\n", L"kept");
    });
    log.Write(L"after close\n");
    EXPECT_EQ(std::wstring::npos, strText.find(L"lost line"));
    EXPECT_EQ(std::wstring::npos, strText.find(L"after close"));
    // The message follows the prefix's closing tab and keeps its own \n.
    EXPECT_NE(std::wstring::npos, strText.find(L"\t  Installation Error: kept\n"));
    // The temporary name came from the "bltwsetup" prefix and is gone now.
    std::wstring strName = strTemporary.substr(strTemporary.find_last_of(L'\\') + 1);
    EXPECT_EQ(0, _wcsnicmp(strName.c_str(), L"blt", 3)) << strName;
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(strTemporary.c_str()));
}

TEST(SetupLogTest, LongMessagesAreWrittenWhole)
{
    // The lengths sit on both sides of 4095 and 4096 and go well past them. Each must come back as
    // one line.
    for (size_t cchMessage : {4094u, 4095u, 4096u, 5000u, 9000u})
    {
        std::wstring strMessage(cchMessage, L'm');
        std::wstring strText = WriteLog([&](CSetupLog& log) { log.Write(L"%s\n", strMessage.c_str()); });
        std::vector<std::wstring> lines = SplitAfter(strText, L'\n');
        // The start line, the message line, the end line and the trailing \r\n make four pieces.
        ASSERT_EQ(4u, lines.size()) << cchMessage;
        EXPECT_NE(std::wstring::npos, lines[1].find(L"\t" + strMessage + L"\n")) << cchMessage;
    }
}

TEST(SetupLogTest, LinesFromThreeThreadsStayWholeAndEndLineComesLast)
{
    constexpr int c_nThreads = 3;
    constexpr int c_nLines = 200;
    std::wstring strText = WriteLog([](CSetupLog& log) {
        std::vector<std::thread> threads;
        for (int nThread = 0; nThread < c_nThreads; ++nThread)
        {
            threads.emplace_back([&log, nThread] {
                // Thread 0 pads with 50 a's, thread 1 with 90 b's and thread 2 with 130 c's. A
                // line spliced from two writes then fails reLine or the length check.
                std::wstring strPadding(50 + nThread * 40, L'a' + nThread);
                for (int nLine = 0; nLine < c_nLines; ++nLine)
                {
                    log.Write(L"thread %d line %d %s\n", nThread, nLine, strPadding.c_str());
                }
            });
        }
        for (std::thread& thread : threads)
        {
            thread.join();
        }
    });
    std::vector<std::wstring> lines = SplitAfter(strText, L'\n');
    // 3 × 200 = 600 message lines, plus the start line, the end line and the trailing \r\n.
    ASSERT_EQ(static_cast<size_t>(c_nThreads * c_nLines + 3), lines.size());
    std::vector<int> nextLine(c_nThreads, 0);
    const std::wregex reLine(L"\\tthread (\\d) line (\\d+) ([a-c]+)\\n$");
    // Skips the start line and the last two pieces, which are the end line and \r\n.
    for (size_t i = 1; i + 2 < lines.size(); ++i)
    {
        ASSERT_TRUE(std::regex_search(lines[i], c_rePrefix)) << lines[i];
        std::wsmatch match;
        ASSERT_TRUE(std::regex_search(lines[i], match, reLine)) << lines[i];
        int nThread = std::stoi(match[1].str());
        // Each thread's lines must appear in the order that thread wrote them.
        EXPECT_EQ(nextLine[nThread]++, std::stoi(match[2].str()));
        EXPECT_EQ(static_cast<size_t>(50 + nThread * 40), match[3].str().size());
    }
    EXPECT_NE(std::wstring::npos, lines[lines.size() - 2].find(L"\t=== Setup ended ===\r\n"));
}

TEST(SetupLogTest, PackageLogsAreNamedFromTheSetupLog)
{
    struct
    {
        const wchar_t* szLog;
        const wchar_t* szKey;
        int nAttempt;
        const wchar_t* szName;
    } const rgCases[] = {
        {L"C:\\Temp\\ProjectTessalSetup.log", L"TESSAL", 1, L"C:\\Temp\\ProjectTessalSetup_TESSAL.log"},
        {L"C:\\x\\setup.log", L"TESSAL", 1, L"C:\\x\\setup_TESSAL.log"},
        {L"C:\\x\\setup.log", L"TESSAL", 2, L"C:\\x\\setup_TESSAL_2.log"},
        // A dot in a folder is no extension; a name without one keeps it whole.
        {L"C:\\a.b\\setup", L"MSXML6", 1, L"C:\\a.b\\setup_MSXML6.log"},
        {L"\\\\srv\\logs\\tessal.install.log", L"TESSALUNINST", 1, L"\\\\srv\\logs\\tessal.install_TESSALUNINST.log"},
        {L"C:\\x\\setup.log", nullptr, 1, L"C:\\x\\setup_package.log"},
    };
    for (const auto& c : rgCases)
    {
        // A key goes before the name's last extension, or after a name that has none. An attempt
        // above 1 adds _N, and a null key becomes "package".
        EXPECT_EQ(std::wstring(c.szName), ComposeSideLogName(c.szLog, c.szKey, c.nAttempt));
    }
}
