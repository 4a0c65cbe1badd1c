/*
 * Tests the layout check. JudgeLayoutFile rates one file of a layout as missing, whole or wrong
 * from a LayoutFileFacts: whether it exists, its size, its actual digest, the manifest's digest
 * and its record entry. ReadLayoutRecordLine and FormatLayoutRecordLine turn a record line of
 * digest, size and relative path into a LayoutRecordEntry and back.
 */
#include "engine/layoutcheck.h"
#include <gtest/gtest.h>

namespace
{
// Two different 64-character digests; only whether they match matters.
const wchar_t c_szA[] = L"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
const wchar_t c_szB[] = L"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";
}

// The manifest's digest outranks the record; without either, a file that
// is there counts as whole, as it did before layouts kept a record.
TEST(LayoutCheckTest, AFileIsJudgedByItsDigestThenByTheRecord)
{
    const LayoutRecordEntry recorded = {L"installfiles\\VC9\\vcredist_x64.exe", 100, c_szA};
    struct
    {
        const char* szCase;
        bool fExists;
        ULONGLONG ullSize;
        LPCWSTR szActual;
        LPCWSTR szStamped;
        bool fRecorded;
        LayoutFileState nState;
    } const rgCases[] = {
        {"missing", false, 0, L"", c_szA, true, LayoutFileStateMissing},
        {"stamped, matching in another case", true, 7, c_szA, L"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA",
         true, LayoutFileStateWhole},
        {"stamped, changed", true, 100, c_szB, c_szA, true, LayoutFileStateWrong},
        {"stamped, unreadable", true, 0, L"", c_szA, false, LayoutFileStateWrong},
        {"recorded, whole", true, 100, c_szA, nullptr, true, LayoutFileStateWhole},
        {"recorded, cut short", true, 50, c_szA, nullptr, true, LayoutFileStateWrong},
        {"recorded, changed", true, 100, c_szB, nullptr, true, LayoutFileStateWrong},
        {"nothing known", true, 3, c_szB, nullptr, false, LayoutFileStateWhole},
    };
    // Traced: a stamp matches regardless of letter case, and size is then not compared (7 against
    // a recorded 100). With no stamp, the record's size and digest must both agree. A stamped file
    // whose digest could not be read is wrong.
    for (const auto& c : rgCases)
    {
        const LayoutFileFacts facts = {c.fExists, c.ullSize, c.szActual, c.szStamped, c.fRecorded ? &recorded : nullptr};
        EXPECT_EQ(c.nState, JudgeLayoutFile(facts)) << c.szCase;
    }
}

// A record line that a layout did not write is not taken: it could make a
// whole file look wrong, or name a path outside the layout.
TEST(LayoutCheckTest, OnlyRecordLinesThatALayoutWritesAreRead)
{
    // A size past 32 bits and a path with a blank both survive, and formatting gives back the same
    // line.
    const std::wstring strGood = std::wstring(c_szA) + L" 5368709120 installfiles\\a b.msi";
    LayoutRecordEntry entry;
    ASSERT_TRUE(ReadLayoutRecordLine(strGood, &entry));
    EXPECT_EQ(5368709120ull, entry.ullSize);
    EXPECT_EQ(L"installfiles\\a b.msi", entry.strPath);
    EXPECT_EQ(strGood, FormatLayoutRecordLine(entry));
    // Refused: a size beyond 64 bits, a digest one character short or in capitals, and a
    // non-numeric size. Also refused: a path that climbs out, starts at a drive or a root, or is
    // empty.
    for (const std::wstring& strBad : {
             std::wstring(c_szA) + L" 99999999999999999999 a.msi",
             std::wstring(c_szA).substr(1) + L" 1 a.msi",
             std::wstring(L"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA 1 a.msi"),
             std::wstring(c_szA) + L" 1 ..\\..\\Windows\\a.msi",
             std::wstring(c_szA) + L" 1 C:\\a.msi",
             std::wstring(c_szA) + L" 1 \\a.msi",
             std::wstring(c_szA) + L" 1 ",
             std::wstring(c_szA) + L" x a.msi",
         })
    {
        EXPECT_FALSE(ReadLayoutRecordLine(strBad, &entry)) << strBad.c_str();
    }
}
