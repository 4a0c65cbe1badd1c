#include "app/plan.h"
#include <gtest/gtest.h>

// A manifest's names and URLs end up in a file that deployment tools parse:
// quotes, backslashes and control characters may not break it.
TEST(PlanTest, TextsAreQuotedAsJson)
{
    const struct
    {
        std::wstring strText;
        const wchar_t* szQuoted;
    } rgCases[] = {
        {L"", L"\"\""},
        {L"TESSAL\\TESSAL.zip", L"\"TESSAL\\\\TESSAL.zip\""},
        {L"say \"hi\"", L"\"say \\\"hi\\\"\""},
        {std::wstring(L"a\tb\nc\x1f", 6), L"\"a\\u0009b\\u000ac\\u001f\""},
        {L"Tessal \x00e9\x4e2d", L"\"Tessal \x00e9\x4e2d\""},
    };
    for (const auto& c : rgCases)
    {
        EXPECT_EQ(std::wstring(c.szQuoted), QuoteJson(c.strText)) << c.szQuoted;
    }
}

// The platform decides before detection: a package for the other Windows
// is never "detected", even where it is installed.
TEST(PlanTest, EachDecisionHasOneWord)
{
    const struct
    {
        int nAction;
        bool fInstalled, fOtherPlatform, fKept;
        const wchar_t* szVerdict;
    } rgCases[] = {
        {ActionInstall, false, false, true, L"install"},
        {ActionInstall, true, false, false, L"detected"},
        {ActionInstall, true, false, true, L"listedAsInstalled"},
        {ActionInstall, true, true, false, L"otherPlatform"},
        {ActionInstall, false, true, false, L"otherPlatform"},
        {ActionRemove, true, false, true, L"remove"},
        {ActionRemove, false, false, false, L"nothingToRemove"},
        {ActionRemove, true, true, false, L"otherPlatform"},
    };
    for (const auto& c : rgCases)
    {
        PackageDecision decision;
        decision.nAction = c.nAction;
        decision.fInstalled = c.fInstalled;
        decision.fOtherPlatform = c.fOtherPlatform;
        decision.fKept = c.fKept;
        EXPECT_EQ(std::wstring(c.szVerdict), GetPlanVerdict(decision));
    }
}
