#include "platform/networkcost.h"
#include "ui/wizard.h"
#include <gtest/gtest.h>
#include <netlistmgr.h>

// Bytes fetched ahead are bytes the user may pay for: only a network that
// the platform calls unrestricted, and not roaming or near a limit, and
// never a run that shows no licence.
TEST(DownloadAheadTest, OnlyAnInteractiveInstallOnAnUnmeteredNetworkFetchesAhead)
{
    const struct
    {
        HRESULT hr;
        DWORD dwCost;
        bool fUnmetered;
    } rgCosts[] = {
        {S_OK, NLM_CONNECTION_COST_UNRESTRICTED, true},
        {S_OK, NLM_CONNECTION_COST_UNKNOWN, false},
        {S_OK, NLM_CONNECTION_COST_FIXED, false},
        {S_OK, NLM_CONNECTION_COST_VARIABLE, false},
        {S_OK, NLM_CONNECTION_COST_UNRESTRICTED | NLM_CONNECTION_COST_ROAMING, false},
        {S_OK, NLM_CONNECTION_COST_UNRESTRICTED | NLM_CONNECTION_COST_APPROACHINGDATALIMIT, false},
        {S_OK, NLM_CONNECTION_COST_UNRESTRICTED | NLM_CONNECTION_COST_CONGESTED, false},
        {E_NOTIMPL, NLM_CONNECTION_COST_UNRESTRICTED, false},
    };
    for (const auto& c : rgCosts)
    {
        EXPECT_EQ(c.fUnmetered, IsCostUnrestricted(c.hr, c.dwCost)) << std::hex << c.dwCost << " " << c.hr;
    }
    EXPECT_TRUE(ShouldDownloadAhead(true, UiModeFull, false, true));
    EXPECT_FALSE(ShouldDownloadAhead(false, UiModeFull, false, true));
    EXPECT_FALSE(ShouldDownloadAhead(true, UiModeFull, true, true));
    EXPECT_FALSE(ShouldDownloadAhead(true, UiModePassive, false, true));
    EXPECT_FALSE(ShouldDownloadAhead(true, UiModeQuiet, false, true));
    EXPECT_FALSE(ShouldDownloadAhead(true, UiModeFull, false, false));
}
