/*
 * Builds package lists from test setup modules against c_szBaseUrl. A CFakeSystemFolder holds the
 * chosen installer library, and a CBoxAnswerer answers and records every message box. BuiltList
 * owns the resulting linked list and frees every node when it goes out of scope, so a failed
 * ASSERT that leaves a test early still cleans up. Tests cover the shipped manifest per platform,
 * when the installer upgrade comes first and how MINIMUM_MSI is validated. Others cover numbered
 * entries, incomplete packages, drop decisions, the layout list with its relative paths, and
 * mirror URLs.
 */
#include "buildconfig.h"
#include "engine/download.h"
#include "engine/layout.h"
#include "manifest/packagefilter.h"
#include "manifest/packagelist.h"
#include "support/boxanswerer.h"
#include "support/msioverride.h"
#include "support/testpaths.h"
#include "support/tracecapture.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
// Every package without a base URL of its own is expected to carry this one.
const wchar_t c_szBaseUrl[] = TESSAL_SERVER_ORIGIN_W L"/esd/en/tessal/installfiles";

// Holds one build's result code, the keys in list order, the boxes that were shown and the owned
// list head.
struct BuiltList
{
    DWORD dwResult = 0;
    std::vector<std::wstring> keys;
    std::vector<SeenBox> boxes;
    CPackageInfo* pHead = nullptr;

    BuiltList() = default;
    BuiltList(const BuiltList&) = delete;
    // Moving takes the list and clears the source's head, so only one destructor frees the nodes.
    // Copying is deleted for the same reason.
    BuiltList(BuiltList&& other) noexcept
        : dwResult(other.dwResult), keys(std::move(other.keys)), boxes(std::move(other.boxes)), pHead(other.pHead)
    {
        other.pHead = nullptr;
    }
    // Reads pNext before DestroyPackage releases each node.
    ~BuiltList()
    {
        while (pHead)
        {
            CPackageInfo* pNext = pHead->pNext;
            DestroyPackage(pHead);
            pHead = pNext;
        }
    }
    // Linear search by exact, case-sensitive key. It returns null when the key is absent, so
    // callers assert before dereferencing.
    const CPackageInfo* Find(const wchar_t* szKey) const
    {
        for (const CPackageInfo* p = pHead; p; p = p->pNext)
        {
            if (wcscmp(p->szKey, szKey) == 0)
            {
                return p;
            }
        }
        return nullptr;
    }
};

// Builds the list of one setup's manifest with the given stand-in for the
// installed Windows Installer, answering every box it shows.
BuiltList Build(const wchar_t* szExe, const wchar_t* szInstaller = L"fakemsi-4.5.dll")
{
    BuiltList list;
    CDataModule setup(szExe);
    EXPECT_NE(nullptr, setup.Get()) << szExe;
    // The folder and the answerer exist only for this call. The build sees the chosen installer,
    // and every box it shows is caught here.
    CFakeSystemFolder folder(szInstaller);
    CBoxAnswerer answerer;
    list.dwResult = BuildPackageList(setup.Get(), c_szBaseUrl, MakeVersionFileFetcher(nullptr), &list.pHead);
    answerer.WaitForBoxes(1, 50);
    list.boxes = answerer.GetBoxes();
    for (const CPackageInfo* p = list.pHead; p; p = p->pNext)
    {
        // Keys are copied, so tests can compare the list's order by value.
        list.keys.push_back(p->szKey);
    }
    return list;
}

using Keys = std::vector<std::wstring>;
}

TEST(PackageListTest, ShippedManifestFollowsThePlatform)
{
    BuiltList list = Build(L"TessalSetup.exe");
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), list.dwResult);
    // The shipped manifest must build without showing a single box.
    EXPECT_TRUE(list.boxes.empty());
    // A fresh prefix has none of the runtimes but the XML parser, which
    // Wine builds in; the stand-in system folder has no DirectX library.
    if (IsNative64Bit())
    {
        // Only the 64-bit list has VC964, placed right after VC9.
        EXPECT_EQ((Keys{L"VC9", L"VC964", L"DOTNET35SP1", L"D3DCORE", L"TESSAL"}), list.keys);
    }
    else
    {
        EXPECT_EQ((Keys{L"VC9", L"DOTNET35SP1", L"D3DCORE", L"TESSAL"}), list.keys);
    }
    // The two checks must agree, or the branch above would pick a list that BuildPackageList did
    // not.
    EXPECT_EQ(IsNative64Bit(), IsRunningOnWin64());
    for (const CPackageInfo* p = list.pHead; p; p = p->pNext)
    {
        EXPECT_STREQ(c_szBaseUrl, p->szBaseUrl) << p->szKey;
        EXPECT_EQ(StatusPending, p->nStatus.load()) << p->szKey;
        EXPECT_EQ(ActionInstall, p->nAction) << p->szKey;
    }
    const CPackageInfo* pTessal = list.Find(L"TESSAL");
    ASSERT_NE(nullptr, pTessal);
    EXPECT_STREQ(L"Brantlow Project Tessal", pTessal->szProductName);
    EXPECT_STREQ(L"TESSAL\\TESSAL.zip", pTessal->szInstall);
    EXPECT_STREQ(L"BPTS.msi", pTessal->szInstallZip);
    EXPECT_STREQ(L"", pTessal->szParameters);
    EXPECT_STREQ(L"", pTessal->szProperties);
    EXPECT_STREQ(L"{6E2A94C1-5B07-4D3F-A1C8-92F0D47B3E65}", pTessal->szProductCode);
    EXPECT_EQ(157286400u, pTessal->dwDiskSpace);
    EXPECT_TRUE(pTessal->fNotify);
    // A freshly built node has no local file yet.
    EXPECT_EQ(nullptr, pTessal->szLocalFile.load());
    const CPackageInfo* pDotNet = list.Find(L"DOTNET35SP1");
    ASSERT_NE(nullptr, pDotNet);
    EXPECT_STREQ(L"/qb /norestart", pDotNet->szParameters);
    EXPECT_EQ(524288000u, pDotNet->dwDiskSpace);
    EXPECT_FALSE(pDotNet->fNotify);
}

TEST(FakeInstallerTest, InstallerUpgradeComesFirstOnlyWhenTheInstalledOneIsTooOld)
{
    struct
    {
        const wchar_t* szInstaller;
        bool fUpgradeFirst;
    } const rgCases[] = {
        {L"fakemsi-3.0.dll", true},
        {L"fakemsi-2.100.dll", true},
        {nullptr, true},
        {L"fakemsi-3.1.dll", false},
        {L"fakemsi-4.5.dll", false},
    };
    for (const auto& c : rgCases)
    {
        // A null installer means the folder has no MSI.DLL, which counts as too old, just as 3.0
        // and 2.100 do. 3.1 and later need no upgrade.
        BuiltList list = Build(L"TessalSetup.exe", c.szInstaller);
        const wchar_t* szName = c.szInstaller ? c.szInstaller : L"no MSI.DLL";
        ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), list.dwResult) << szName;
        ASSERT_FALSE(list.keys.empty()) << szName;
        // When the upgrade is needed, it is the first node, keyed MSI.
        EXPECT_EQ(c.fUpgradeFirst, list.keys[0] == L"MSI") << szName;
        if (c.fUpgradeFirst)
        {
            EXPECT_STREQ(L"/norestart /quiet", list.pHead->szParameters);
            EXPECT_STREQ(L"MSI/WindowsInstaller-KB893803-v2-x86.exe", list.pHead->szInstall);
            EXPECT_STREQ(c_szBaseUrl, list.pHead->szBaseUrl);
        }
    }
}

TEST(FakeInstallerTest, MissingUpgradeEntryIsReportedAndTheBuildGoesOn)
{
    CScopedTraceSwitch traceSwitch(L"1");
    CTraceCapture capture;
    // This setup lacks the upgrade's entry while the installed version is too old. The build shows
    // one ownerless box naming resource '1' and goes on without an MSI node, so VC9 comes first.
    BuiltList list = Build(L"TessalSetup-no-entry-1.exe", L"fakemsi-3.0.dll");
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), list.dwResult);
    ASSERT_EQ(1u, list.boxes.size()) << capture.GetText().c_str();
    EXPECT_EQ(L"The required resource '1' is missing.", list.boxes[0].strText);
    EXPECT_EQ(L"Error", list.boxes[0].strCaption);
    EXPECT_EQ(nullptr, list.boxes[0].hWndOwner);
    ASSERT_FALSE(list.keys.empty());
    EXPECT_EQ(L"VC9", list.keys[0]);
}

TEST(PackageListTest, MinimumMsiMustBeANumberOfAtLeast150)
{
    struct
    {
        const wchar_t* szExe;
        DWORD dwResult;
        const wchar_t* szBox;
    } const rgCases[] = {
        {L"TessalSetup-minmsi-149.exe", ERROR_INVALID_PARAMETER,
         L"'149' is an invalid Msi version. Be sure that it is numeric and is at least '150'."},
        {L"TessalSetup-minmsi-301a.exe", ERROR_INVALID_PARAMETER,
         L"'301a' is an invalid Msi version. Be sure that it is numeric and is at least '150'."},
        {L"TessalSetup-minmsi-empty.exe", ERROR_INVALID_PARAMETER,
         L"'' is an invalid Msi version. Be sure that it is numeric and is at least '150'."},
        {L"TessalSetup-minmsi-missing.exe", ERROR_INVALID_PARAMETER, L"The required resource 'MINIMUM_MSI' is missing."},
        {L"TessalSetup-minmsi-150.exe", ERROR_SUCCESS, nullptr},
    };
    for (const auto& c : rgCases)
    {
        // A value below 150, a non-numeric value, an empty value and a missing entry each fail
        // with ERROR_INVALID_PARAMETER. Each shows exactly one box and leaves no list at all.
        BuiltList list = Build(c.szExe);
        EXPECT_EQ(c.dwResult, list.dwResult) << c.szExe;
        if (c.szBox)
        {
            ASSERT_EQ(1u, list.boxes.size()) << c.szExe;
            EXPECT_EQ(std::wstring(c.szBox), list.boxes[0].strText) << c.szExe;
            EXPECT_EQ(nullptr, list.pHead) << c.szExe;
        }
        else
        {
            EXPECT_TRUE(list.boxes.empty()) << c.szExe;
            EXPECT_FALSE(list.keys.empty()) << c.szExe;
        }
    }
}

TEST(PackageListTest, MinimumMsiParsing)
{
    struct
    {
        const wchar_t* szValue;
        bool fValid;
        DWORD dwMinimum;
    } const rgCases[] = {
        {L"150", true, 150},   {L"301", true, 301},     {L"149", false, 0},  {L"301a", false, 0},
        {L"", false, 0},       {L" 301", false, 0},     {L"+301", false, 0}, {L"-301", false, 0},
        {L"0301", true, 301},  {L"99999999999", false, 0}, {L"4294967295", true, 4294967295u},
    };
    // Only plain decimal digits pass: a blank or a sign fails, while a leading zero is allowed.
    // The value must fit a DWORD, so 4294967295 passes and 99999999999 fails.
    for (const auto& c : rgCases)
    {
        DWORD dwMinimum = 0;
        EXPECT_EQ(c.fValid, ParseMinimumMsi(c.szValue, &dwMinimum)) << c.szValue;
        if (c.fValid)
        {
            EXPECT_EQ(c.dwMinimum, dwMinimum) << c.szValue;
        }
    }
}

TEST(PackageListTest, NumberedEntriesEndAtTheFirstGap)
{
    // The manifest's numbered entries have a gap, and none after it are read.
    BuiltList list = Build(L"TessalSetup-numbered-gap.exe");
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), list.dwResult);
    EXPECT_EQ((Keys{L"ALPHA", L"BETA"}), list.keys);
}

TEST(PackageListTest, IncompletePackagesAreLeftOutSilently)
{
    CScopedTraceSwitch traceSwitch(L"1");
    CTraceCapture capture;
    // A package whose required entry is missing is left out without a box, as with ZIPNOINNER and
    // NONAME. A required entry that is present but empty keeps the package.
    BuiltList list = Build(L"TessalSetup-package-rules.exe");
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), list.dwResult);
    EXPECT_TRUE(list.boxes.empty());
    EXPECT_EQ((Keys{L"ZIPEMPTYINNER", L"EMPTYNAME", L"SETTINGS", L"SHORTZIP"}), list.keys);

    const CPackageInfo* pEmptyName = list.Find(L"EMPTYNAME");
    ASSERT_NE(nullptr, pEmptyName);
    EXPECT_STREQ(L"", pEmptyName->szProductName);
    EXPECT_STREQ(L"http://mirror.example/own", pEmptyName->szBaseUrl);
    // szParameters can come out null, unlike TESSAL's empty string, so its users must allow for
    // null.
    EXPECT_EQ(nullptr, pEmptyName->szParameters);

    const CPackageInfo* pZip = list.Find(L"ZIPEMPTYINNER");
    ASSERT_NE(nullptr, pZip);
    EXPECT_STREQ(L"", pZip->szInstallZip);
    // With no base URL of its own, the package takes the one passed to the build.
    EXPECT_STREQ(c_szBaseUrl, pZip->szBaseUrl);

    const CPackageInfo* pSettings = list.Find(L"SETTINGS");
    ASSERT_NE(nullptr, pSettings);
    EXPECT_EQ(ActionInstall, pSettings->nAction);
    EXPECT_EQ(PlatformAny, pSettings->nPlatform);
    // The largest DWORD is accepted as a disk size unchanged.
    EXPECT_EQ(4294967295u, pSettings->dwDiskSpace);
    EXPECT_FALSE(pSettings->fNotify);
    EXPECT_STREQ(L"/quiet", pSettings->szParameters);
    EXPECT_STREQ(L"REBOOT=ReallySuppress", pSettings->szProperties);

    // The trace shows the entries of a package that was left out.
    std::wstring strTrace = capture.GetText();
    // The trace logs every resource lookup and marks a missing one NOT FOUND. This is how the
    // cause of a silently dropped package shows up.
    EXPECT_NE(std::wstring::npos, strTrace.find(L"[Resource] lpName = ZIPNOINNER_INSTALL, lpBuf = z/ARCHIVE.ZIP\n"));
    EXPECT_NE(std::wstring::npos, strTrace.find(L"[Resource] lpName = ZIPNOINNER_INSTALLZIP NOT FOUND\n"));
    EXPECT_NE(std::wstring::npos, strTrace.find(L"[Resource] lpName = NONAME_PRODNAME NOT FOUND\n"));
}

TEST(PackageListTest, AllRejectedGivesAnEmptyListAndSuccess)
{
    // Dropping every package is no error: the build succeeds with a null head and no box.
    BuiltList list = Build(L"TessalSetup-all-rejected.exe");
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), list.dwResult);
    EXPECT_EQ(nullptr, list.pHead);
    EXPECT_TRUE(list.boxes.empty());
}

TEST(PackageListTest, FilterDecisions)
{
    struct
    {
        int nAction;
        int nPlatform;
        bool fNotify;
        bool fInstalled;
        bool fWin64;
        bool fDropped;
    } const rgCases[] = {
        {ActionRemove, PlatformAny, false, false, false, true},
        {ActionRemove, PlatformAny, false, true, false, false},
        {ActionInstall, PlatformAny, false, true, true, true},
        {ActionInstall, PlatformAny, true, true, true, false},
        {ActionInstall, PlatformAny, false, false, true, false},
        {ActionInstall, PlatformWin32, false, false, true, true},
        {ActionInstall, PlatformWin32, false, false, false, false},
        {ActionInstall, PlatformWin64, false, false, false, true},
        {ActionInstall, PlatformWin64, false, false, true, false},
        {ActionRemove, PlatformWin64, false, true, false, true},
    };
    for (const auto& c : rgCases)
    {
        CPackageInfo package;
        package.nAction = c.nAction;
        package.nPlatform = c.nPlatform;
        package.fNotify = c.fNotify;
        // A removal is kept only when the package is installed. An installed package to install is
        // dropped unless fNotify is set. Win32 packages are dropped on Win64 and Win64 ones
        // elsewhere, and the last case shows the platform rule overriding the removal rule.
        EXPECT_EQ(c.fDropped, IsPackageDropped(&package, c.fInstalled, c.fWin64))
            << c.nAction << " " << c.nPlatform << " " << c.fNotify << " " << c.fInstalled << " " << c.fWin64;
        // The log's words say the same as the decision.
        const std::wstring strWords = DescribePackageDecision(&package, c.fInstalled, c.fWin64);
        // The description must begin with "dropped: " or "kept: " exactly as the decision says.
        EXPECT_EQ(c.fDropped ? 0u : std::wstring::npos, strWords.find(L"dropped: ")) << strWords.c_str();
        EXPECT_EQ(c.fDropped ? std::wstring::npos : 0u, strWords.find(L"kept: ")) << strWords.c_str();
    }
}

TEST(LayoutListTest, EveryFileOfEveryPlatformAndTheFilesBeside)
{
    CDataModule setup(L"TessalSetup.exe");
    BuiltList list;
    const std::wstring strBase = TESSAL_SERVER_ORIGIN_W L"/esd/en/tessal/";
    // A zero result is success. On layout nodes, szProductName holds the file's path relative to
    // strBase, which the loop checks against ComposeLayoutRelativePath.
    ASSERT_EQ(0u, BuildLayoutList(setup.Get(), c_szBaseUrl, strBase.c_str(), &list.pHead));
    std::vector<std::wstring> names;
    for (const CPackageInfo* p = list.pHead; p; p = p->pNext)
    {
        names.push_back(p->szProductName);
        // Each file is fetched from where its path in the layout says.
        std::wstring strUrl = std::wstring(p->szBaseUrl) + (std::wstring(p->szBaseUrl).back() == L'/' ? L"" : L"/") +
                              p->szInstall;
        std::wstring strRelative;
        EXPECT_TRUE(ComposeLayoutRelativePath(strBase.c_str(), strUrl.c_str(), &strRelative)) << strUrl.c_str();
        EXPECT_EQ(std::wstring(p->szProductName), strRelative);
    }
    // The removal of the older version has no file; nothing is filtered by
    // platform or by what is installed.
    EXPECT_EQ((std::vector<std::wstring>{L"installfiles\\MSI\\WindowsInstaller-KB893803-v2-x86.exe",
                                         L"installfiles\\VC9\\vcredist_x86.exe", L"installfiles\\VC9\\vcredist_x64.exe",
                                         L"installfiles\\dotNet\\dotNetFx35setup.exe",
                                         L"installfiles\\DIRECT3D\\D3DXCORE.zip", L"installfiles\\MSXML\\msxml6.msi",
                                         L"installfiles\\MSXML\\msxml6_x64.msi", L"installfiles\\TESSAL\\TESSAL.zip",
                                         L"eula.zip", L"update.txt"}),
              names);
}

TEST(LayoutListTest, OnlyPlainPathsBelowTheBaseHaveAPlaceInALayout)
{
    const wchar_t c_szBase[] = L"http://h.example/esd/en/tessal/";
    struct
    {
        const wchar_t* szUrl;
        const wchar_t* szRelative;
    } const rgCases[] = {
        {L"http://h.example/esd/en/tessal/installfiles/VC9/a.exe", L"installfiles\\VC9\\a.exe"},
        {L"HTTP://H.EXAMPLE/ESD/en/tessal/eula.zip", L"eula.zip"},
        {L"http://h.example/esd/en/tessal/installfiles/TESSAL\\TESSAL.zip", L"installfiles\\TESSAL\\TESSAL.zip"},
        {L"http://h.example/esd/en/tessal/installfiles/a%20b%5Cc.exe", L"installfiles\\a b\\c.exe"},
        {L"http://h.example/esd/en/tessal/installfiles/../../x.exe", nullptr},
        {L"http://h.example/esd/en/tessal/installfiles/%2e%2e/x.exe", nullptr},
        {L"http://h.example/esd/en/tessal/installfiles//x.exe", nullptr},
        // Windows strips a name's last dots and blanks: "a.." would be "a".
        {L"http://h.example/esd/en/tessal/installfiles/a../x.exe", nullptr},
        {L"http://h.example/esd/en/tessal/installfiles/..%20/x.exe", nullptr},
        {L"http://h.example/esd/en/tessal/x.exe?y=1", nullptr},
        {L"http://h.example/esd/en/tessal/C:x.exe", nullptr},
        {L"http://h.example/esd/en/tessal/a%ZZ.exe", nullptr},
        {L"http://h.example/esd/en/tessal/a%00.exe", nullptr},
        {L"http://other.example/esd/en/tessal/x.exe", nullptr},
        {L"http://h.example/esd/en/tessal/", nullptr},
    };
    for (const auto& c : rgCases)
    {
        std::wstring strRelative;
        // A URL maps only if it lies under the base (scheme, host and path compared
        // case-insensitively) and each segment is plain. Escapes are decoded first, so %2e%2e is
        // refused like .., while a backslash or %5C splits segments. Empty segments, trailing dots
        // or blanks, queries, drive colons, bad escapes, %00, other hosts and the bare base are
        // all refused.
        EXPECT_EQ(c.szRelative != nullptr, ComposeLayoutRelativePath(c_szBase, c.szUrl, &strRelative)) << c.szUrl;
        // A refused URL leaves strRelative empty.
        EXPECT_EQ(std::wstring(c.szRelative ? c.szRelative : L""), strRelative) << c.szUrl;
    }
}

TEST(MirrorUrlTest, AMirrorServesTheSamePathAndHttpsStaysHttps)
{
    struct
    {
        const wchar_t* szUrl;
        const wchar_t* szMirrors;
        std::vector<std::wstring> urls;
    } const rgCases[] = {
        {L"http://a.example/esd/x.exe", L"http://b.example;https://c.example:8443/m",
         {L"http://b.example/esd/x.exe", L"https://c.example:8443/m/esd/x.exe"}},
        {L"HTTPS://A.EXAMPLE/esd/x.exe", L"http://b.example;https://c.example", {L"https://c.example/esd/x.exe"}},
        {L"http://a.example.evil/esd/x.exe", L"http://b.example", {}},
        {L"http://other.example/esd/x.exe", L"http://b.example", {}},
        {L"http://a.example/esd/x.exe", L";;", {}},
    };
    for (const auto& c : rgCases)
    {
        // The origin passed carries the URL's own scheme. The a.example.evil case shows that a
        // host which only starts with the origin's host does not match.
        const bool fSecure = _wcsnicmp(c.szUrl, L"https", 5) == 0;
        std::vector<std::wstring> urls;
        // Each mirror replaces the origin and keeps the rest of the path. A secure URL gets only
        // https mirrors, and empty entries between semicolons are skipped.
        ComposeMirrorUrls(c.szUrl, fSecure ? L"https://a.example" : L"http://a.example", c.szMirrors, &urls);
        EXPECT_EQ(c.urls, urls) << c.szUrl;
    }
}
