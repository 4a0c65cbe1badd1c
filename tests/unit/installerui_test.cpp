/*
 * Tests how the engine reads installer progress records and answers installer messages.
 * ParseProgressFields splits a record such as "1: 0 2: 100 3: 0 4: 0 " into four ints, cutting
 * each number in place as ReadNumberField does. ApplyProgressRecord folds those fields into an
 * InstallerProgress and returns a ProgressAction for the bar. InstallerUiHandler joins the two: it
 * keeps progress in process-wide state, which GetInstallerProgress reads and
 * ResetInstallerProgress clears, and takes its cancel decision from a CRunLink.
 */
#include "engine/installerui.h"
#include "engine/runlink.h"
#include <gtest/gtest.h>
#include <climits>
#include <string>
#include <vector>

TEST(ProgressRecordTest, ParsesWellFormedRecordsAndRefusesBrokenOnes)
{
    // Each row gives the record, whether parsing should succeed, and the four fields expected on
    // success. For "1: 1 2: 5 3: 7 4: 9 " the fourth field is expected to stay 0.
    struct
    {
        const wchar_t* szRecord;
        bool fParsed;
        int f1, f2, f3, f4;
    } const rgCases[] = {
        {L"1: 0 2: 416914 3: 0 4: 0 ", true, 0, 416914, 0, 0},
        {L"1: 2 2: 24000 3: 0 4: 0 ", true, 2, 24000, 0, 0},
        {L"1: 0 2: 100 3: 1 4: 1", true, 0, 100, 1, 1},
        {L"1: 1 2: 5 3: 7 4: 9 ", true, 1, 5, 7, 0},
        {L"1: 3 2: -12", true, 3, -12, 0, 0},
        {L"", false, 0, 0, 0, 0},
        {L"1: ", false, 0, 0, 0, 0},
        {L"2", false, 0, 0, 0, 0},
        {L"1: 2 2:", false, 2, 0, 0, 0},
        {L"1: x", false, 0, 0, 0, 0},
        {L"5: 1", false, 0, 0, 0, 0},
        {L"1: 0 2: 10", true, 0, 10, 0, 0},
    };
    for (const auto& c : rgCases)
    {
        std::wstring strRecord(c.szRecord);
        // The parser writes into the buffer it is given, as ReadNumberField does below. It
        // therefore works on a copy whose terminator lies inside the string's own characters.
        strRecord.push_back(L'\0');
        int rgFields[4] = {0, 0, 0, 0};
        EXPECT_EQ(c.fParsed, ParseProgressFields(&strRecord[0], rgFields)) << c.szRecord;
        if (c.fParsed)
        {
            EXPECT_EQ(c.f1, rgFields[0]) << c.szRecord;
            EXPECT_EQ(c.f2, rgFields[1]) << c.szRecord;
            EXPECT_EQ(c.f3, rgFields[2]) << c.szRecord;
            EXPECT_EQ(c.f4, rgFields[3]) << c.szRecord;
        }
    }
}

TEST(ProgressRecordTest, ReadNumberFieldTerminatesInPlace)
{
    WCHAR szText[] = L"1234 rest";
    LPWSTR p = szText;
    // The number ends at the blank, which is overwritten with a NUL, and p is left on that NUL
    // four characters in.
    EXPECT_EQ(1234, ReadNumberField(&p));
    EXPECT_EQ(szText + 4, p);
    EXPECT_EQ(L'\0', szText[4]);
    WCHAR szEnd[] = L"-7";
    p = szEnd;
    // A leading minus is read, and at the end of the text p stops on the terminator.
    EXPECT_EQ(-7, ReadNumberField(&p));
    EXPECT_EQ(szEnd + 2, p);
}

TEST(ProgressRecordTest, SequencesMoveTheBarAsTheInstallerCounts)
{
    InstallerProgress progress = {0, true, 0, 0, false};
    // A report that arrives before any reset sets neither range nor position.
    const int rgReportBeforeReset[4] = {2, 500, 0, 0};
    ProgressAction action = ApplyProgressRecord(&progress, rgReportBeforeReset);
    EXPECT_FALSE(action.fSetRange);
    EXPECT_FALSE(action.fSetPosition);

    const int rgResetForward[4] = {0, 1000, 0, 1};
    // Reset fields {0, 1000, 0, 1}: the second gives the range, a third of 0 counts forward from
    // position 0, and a fourth of 1 marks the script as running.
    action = ApplyProgressRecord(&progress, rgResetForward);
    EXPECT_TRUE(action.fSetRange);
    EXPECT_EQ(1000, action.nRange);
    EXPECT_EQ(0, action.nPosition);
    EXPECT_TRUE(progress.fScriptRunning);

    const int rgReport[4] = {2, 300, 0, 0};
    EXPECT_EQ(300, ApplyProgressRecord(&progress, rgReport).nPosition);
    EXPECT_EQ(600, ApplyProgressRecord(&progress, rgReport).nPosition);

    // A reset after the script ran puts the bar at the new total first;
    // counting down then shows minus the accumulated count.
    const int rgResetBackward[4] = {0, 800, 1, 0};
    action = ApplyProgressRecord(&progress, rgResetBackward);
    EXPECT_EQ(800, action.nRange);
    EXPECT_EQ(800, action.nPosition);
    // A third field of 1 turns counting backward.
    EXPECT_FALSE(progress.fForward);
    EXPECT_EQ(-300, ApplyProgressRecord(&progress, rgReport).nPosition);

    const int rgResetEmpty[4] = {0, 0, 0, 0};
    // After a reset with a total of 0, later reports move nothing.
    ApplyProgressRecord(&progress, rgResetEmpty);
    EXPECT_FALSE(ApplyProgressRecord(&progress, rgReport).fSetPosition);
}

TEST(ProgressRecordTest, HostileRecordsNeverOverflowTheCount)
{
    // Records a package can send: sums past INT_MAX, and INT_MIN, whose
    // negation overflowed when counting down.
    struct
    {
        std::vector<std::wstring> records;
        int nLastPosition;
    } const rgCases[] = {
        {{L"1: 0 2: 1", L"1: 2 2: 2147483647", L"1: 2 2: 1"}, INT_MAX},
        {{L"1: 0 2: 1 3: 1", L"1: 2 2: -2147483648"}, INT_MAX},
        {{L"1: 0 2: 1 3: 1", L"1: 2 2: 99999999999999999999"}, -INT_MAX},
        {{L"1: 0 2: 1", L"1: 2 2: -99999999999999999999", L"1: 2 2: -5"}, -INT_MAX},
    };
    // Traced: 1 + INT_MAX stops at INT_MAX, and INT_MIN counted down gives INT_MAX instead of
    // overflowing. A twenty-digit number still parses and is held at INT_MAX, so counting down
    // shows -INT_MAX, the lowest position reached.
    for (const auto& c : rgCases)
    {
        InstallerProgress progress = {0, true, 0, 0, false};
        ProgressAction action = {};
        // Taken by value because parsing writes into the string.
        for (std::wstring strRecord : c.records)
        {
            int rgFields[4] = {};
            ASSERT_TRUE(ParseProgressFields(&strRecord[0], rgFields));
            action = ApplyProgressRecord(&progress, rgFields);
        }
        EXPECT_EQ(c.nLastPosition, action.nPosition) << std::string(c.records.back().begin(), c.records.back().end());
    }
}

TEST(InstallerUiHandlerTest, AnswersByMessageKind)
{
    // Kinds that need no wizard: the handler answers before it looks at one.
    EXPECT_EQ(0, InstallerUiHandler(nullptr, 0x0A000000, nullptr));
    EXPECT_EQ(0, InstallerUiHandler(nullptr, 0x0A000000, L""));
    // Flag bits such as MB_ICONERROR OR-ed into the kind do not change the answer.
    EXPECT_EQ(IDIGNORE, InstallerUiHandler(nullptr, 0x05000000, L"files"));
    EXPECT_EQ(IDIGNORE, InstallerUiHandler(nullptr, 0x19000000, L"files"));
    EXPECT_EQ(0, InstallerUiHandler(nullptr, 0x01000000 | MB_ICONERROR, L"an error"));
    EXPECT_EQ(0, InstallerUiHandler(nullptr, 0x04000000, L"info"));
}

TEST(InstallerUiHandlerTest, ProgressAnswersCarryTheCancelDecision)
{
    // Progress is process-wide, so it is cleared first and again at the end, so that no other test
    // sees it.
    ResetInstallerProgress();
    CRunLink link;
    EXPECT_EQ(IDOK, InstallerUiHandler(&link, 0x0A000000, L"1: 0 2: 100 3: 0 4: 0 "));
    EXPECT_EQ(IDOK, InstallerUiHandler(&link, 0x0A000000, L"1: 2"));
    // The bare "1: 2" record is still answered IDOK and keeps the total of 100 from the reset.
    EXPECT_EQ(100, GetInstallerProgress().nTotal);
    // The installer's own text is never written to.
    const std::wstring strRecord = L"1: 2 2: 40 3: 0 4: 0 ";
    EXPECT_EQ(IDOK, InstallerUiHandler(&link, 0x0A000000, strRecord.c_str()));
    EXPECT_EQ(L"1: 2 2: 40 3: 0 4: 0 ", strRecord);
    EXPECT_EQ(40, GetInstallerProgress().nCurrent);
    // A failure elsewhere lets the install under way finish; only the
    // user's cancel stops it.
    link.m_fPackageFailed.store(true);
    // IsCancelled already reports true here, yet the handler keeps answering IDOK until
    // m_fCancelled is set.
    EXPECT_TRUE(link.IsCancelled());
    EXPECT_EQ(IDOK, InstallerUiHandler(&link, 0x0A000000, L"1: 2 2: 10 3: 0 4: 0 "));
    link.m_fCancelled.store(true);
    EXPECT_EQ(IDCANCEL, InstallerUiHandler(&link, 0x0A000000, L"1: 2 2: 10 3: 0 4: 0 "));
    // Once cancelled, even a record that does not parse is answered IDCANCEL.
    EXPECT_EQ(IDCANCEL, InstallerUiHandler(&link, 0x0A000000, L"garbage"));
    ResetInstallerProgress();
}
