/*
 * Checks the system prerequisites: reading browser version strings, summing the disk sizes along a
 * CPackageInfo list and comparing the sum to free space, and the live checks on the machine
 * running the tests. The disk cases link three stack nodes and unlink them before they leave
 * scope.
 */
#include "checks/syschecks.h"
#include "manifest/package.h"
#include <gtest/gtest.h>

// Version 6.0 needs a build of 2600 or more, and a short text, a lone number or a leading dot
// fails. Zero padding is allowed only so far: the longer padded 7.0 and 2600 rows fail where the
// shorter ones pass.
TEST(SystemChecksTest, InternetExplorerVersionTexts)
{
    struct
    {
        const wchar_t* szVersion;
        bool fSupported;
    } const rgCases[] = {
        {L"5.50.4807.2300", false}, {L"6.0.2600.0000", true},  {L"6.0.2462.0000", false},
        {L"6.0.2900.2180", true},   {L"7.0.5730.13", true},    {L"8.0.6001.18702", true},
        {L"6.0.2600", false},       {L".6.0.2600.0", false},   {L"9", false},
        {L"", false},               {L"9.11.9600.18376", true}, {L"00000000000000000007.0", false},
        {L"0000000000000000007.0", true}, {L"6.0.0000000000000000002600.0", false},
        {L"6.0.000000000000002600.0", true},
    };
    for (const auto& c : rgCases)
    {
        EXPECT_EQ(c.fSupported, IsIeVersionSupported(c.szVersion)) << c.szVersion;
    }
}

// Free space must exceed the sum. The three sizes add to 744488960, so exactly that fails and one
// byte more passes. A null list sums to 0, so 0 free fails and 1 passes.
TEST(SystemChecksTest, DiskSpaceMustExceedTheSumOfTheList)
{
    CPackageInfo rgPackages[3];
    rgPackages[0].dwDiskSpace = 157286400;
    rgPackages[1].dwDiskSpace = 62914560;
    rgPackages[2].dwDiskSpace = 524288000;
    rgPackages[0].pNext = &rgPackages[1];
    rgPackages[1].pNext = &rgPackages[2];
    const ULONGLONG ullSum = 157286400ull + 62914560ull + 524288000ull;
    EXPECT_TRUE(IsDiskSpaceSufficient(ullSum + 1, SumDiskSpace(rgPackages)));
    EXPECT_FALSE(IsDiskSpaceSufficient(ullSum, SumDiskSpace(rgPackages)));
    EXPECT_FALSE(IsDiskSpaceSufficient(0, SumDiskSpace(nullptr)));
    // Sizes past 4 GiB in sum do not wrap.
    rgPackages[0].dwDiskSpace = 0xFFFFFFFFu;
    rgPackages[1].dwDiskSpace = 0xFFFFFFFFu;
    // The 64-bit sum is 0x1FFFFFFFE + 524288000. Wrapped at 32 bits it would be far below
    // 0x100000000, and this row would pass.
    EXPECT_FALSE(IsDiskSpaceSufficient(0x100000000ull, SumDiskSpace(rgPackages)));
    EXPECT_TRUE(IsDiskSpaceSufficient(0x1FFFFFFFFull + 524288000ull, SumDiskSpace(rgPackages)));
    EXPECT_TRUE(IsDiskSpaceSufficient(1, SumDiskSpace(nullptr)));
    // Unlinks the stack nodes so none is left pointing at another when they are destroyed.
    for (CPackageInfo& package : rgPackages)
    {
        package.pNext = nullptr;
    }
}

// These read the real machine, so they pass only where the tests run on a system that meets every
// requirement.
TEST(SystemChecksTest, TheTestMachinePassesEveryCheck)
{
    EXPECT_TRUE(IsOsSupported());
    EXPECT_TRUE(IsWindowsVersionAtLeast(1));
    EXPECT_TRUE(IsWindowsVersionAtLeast(2));
    EXPECT_TRUE(IsBrowserSupported());
    EXPECT_TRUE(HasEnoughDiskSpace(0));
}
