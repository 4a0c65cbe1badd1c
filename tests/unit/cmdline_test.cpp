/*
 * Table-driven tests pin down the command-line rules. GetRunMode and HasRestartOption classify a
 * whole line, and NextToken splits off one token. CheckAdminArgs and CheckVerifyArgs check the
 * arguments of the single-letter switches and cut the line. ParseManagedOptions reads the long
 * switches into a ManagedOptions. The last test feeds ComposeRestartCommandLine back into
 * ParseManagedOptions, so a restart line must parse to the same flags, log and source.
 */
#include "app/cmdline.h"
#include <gtest/gtest.h>
#include <string>

// Only the first token decides the mode. An empty or blank line, or a leading /rsar, runs
// normally, and a one-letter a or v after a slash or dash, in either case, picks admin or verify.
// Anything else asks for usage, including /va, --a, a quoted /a and /RSAR. The lowercase /rsar
// marker counts wherever it appears, even glued on as in x/rsar.
TEST(RunModeTest, ClassifiesTheFirstToken)
{
    struct
    {
        const wchar_t* szCommandLine;
        RunMode nMode;
        bool fRestart;
    } const rgCases[] = {
        {L"", RunNormal, false},
        {L" \t  ", RunNormal, false},
        {L"/rsar", RunNormal, true},
        {L"  /rsar extra", RunNormal, true},
        {L"/RSAR", RunUsage, false},
        {L"/?", RunUsage, false},
        {L"/x", RunUsage, false},
        {L"/va", RunUsage, false},
        {L"a", RunUsage, false},
        {L"--a", RunUsage, false},
        {L"\"/a\"", RunUsage, false},
        {L"/a", RunAdmin, false},
        {L"-A", RunAdmin, false},
        {L"/A c:\\admin", RunAdmin, false},
        {L"/v file", RunVerify, false},
        {L"-V \"c:\\a b\\c.exe\"", RunVerify, false},
        {L"/v\tfile /rsar", RunVerify, true},
        {L"x/rsar", RunUsage, true},
    };
    for (const auto& c : rgCases)
    {
        // The checks take a writable pointer, which the const literal cannot give, so each row
        // copies its line first.
        std::wstring strLine(c.szCommandLine);
        EXPECT_EQ(c.nMode, GetRunMode(&strLine[0])) << c.szCommandLine;
        EXPECT_EQ(c.fRestart, HasRestartOption(strLine.c_str())) << c.szCommandLine;
    }
}

// NextToken skips spaces and tabs and returns ERROR_NO_MORE_ITEMS for null, empty or blank text.
// Otherwise it reports the token as the inclusive range pStart..pLast. A leading quote starts a
// quoted token without its quotes, which runs to the end if never closed. A quote inside a word is
// an ordinary character.
TEST(NextTokenTest, FindsQuotedAndUnquotedTokens)
{
    struct
    {
        const wchar_t* szText;
        DWORD dwResult;
        const wchar_t* szToken;
        bool fQuoted;
    } const rgCases[] = {
        {L"", ERROR_NO_MORE_ITEMS, nullptr, false},
        {L" \t", ERROR_NO_MORE_ITEMS, nullptr, false},
        {L"  abc def", ERROR_SUCCESS, L"abc", false},
        {L"\"a b\" c", ERROR_SUCCESS, L"a b", true},
        {L"\"a b", ERROR_SUCCESS, L"a b", true},
        {L"a\"b\" c", ERROR_SUCCESS, L"a\"b\"", false},
        {L"\tx", ERROR_SUCCESS, L"x", false},
    };
    for (const auto& c : rgCases)
    {
        std::wstring strText(c.szText);
        LPWSTR pStart = nullptr;
        LPWSTR pLast = nullptr;
        bool fQuoted = false;
        ASSERT_EQ(c.dwResult, NextToken(&strText[0], &pStart, &pLast, &fQuoted)) << c.szText;
        if (c.szToken)
        {
            // pLast points at the last character, not past it, so the end of the range is pLast +
            // 1.
            EXPECT_EQ(std::wstring(c.szToken), std::wstring(pStart, pLast + 1)) << c.szText;
            EXPECT_EQ(c.fQuoted, fQuoted) << c.szText;
        }
    }
    LPWSTR pStart = nullptr;
    LPWSTR pLast = nullptr;
    bool fQuoted = false;
    EXPECT_EQ(static_cast<DWORD>(ERROR_NO_MORE_ITEMS), NextToken(nullptr, &pStart, &pLast, &fQuoted));
}

// CheckAdminArgs accepts /a with nothing but blanks after it. CheckVerifyArgs needs exactly one
// path, and a well-formed verify line then reaches the trust check, which answers
// TRUST_E_SUBJECT_NOT_TRUSTED for these paths. A verify line with one path comes back cut just
// after the path, losing a closing quote or trailing blanks. Admin lines come back unchanged.
TEST(CheckArgsTest, AdminAndVerifyArguments)
{
    struct
    {
        const wchar_t* szCommandLine;
        bool fVerify;
        DWORD dwResult;
        const wchar_t* szRest;  // the command line after the check, up to its first NUL
    } const rgCases[] = {
        {L"/a", false, ERROR_SUCCESS, L"/a"},
        {L"/a  ", false, ERROR_SUCCESS, L"/a  "},
        {L"/a c:\\x", false, ERROR_BAD_ARGUMENTS, L"/a c:\\x"},
        {L"/v", true, ERROR_BAD_ARGUMENTS, L"/v"},
        {L"/v  ", true, ERROR_BAD_ARGUMENTS, L"/v  "},
        {L"/v a b", true, ERROR_BAD_ARGUMENTS, L"/v a b"},
        {L"/v \"c:\\a b\\f.exe\"", true, static_cast<DWORD>(TRUST_E_SUBJECT_NOT_TRUSTED), L"/v \"c:\\a b\\f.exe"},
        {L"/v\tc:\\f.exe  ", true, static_cast<DWORD>(TRUST_E_SUBJECT_NOT_TRUSTED), L"/v\tc:\\f.exe"},
    };
    for (const auto& c : rgCases)
    {
        std::wstring strLine(c.szCommandLine);
        DWORD dwResult = c.fVerify ? CheckVerifyArgs(L"C:\\setup.exe", &strLine[0]) : CheckAdminArgs(&strLine[0]);
        EXPECT_EQ(c.dwResult, dwResult) << c.szCommandLine;
        // EXPECT_STREQ stops at the first NUL, which shows where the check cut the line; the tab
        // row, for example, loses its two trailing spaces.
        EXPECT_STREQ(c.szRest, strLine.c_str()) << c.szCommandLine;
    }
}

// /layout and /source each take one folder, quoted if it has spaces, and a missing folder is
// ERROR_BAD_ARGUMENTS. fPresent is true on every row, the failing ones included. Every /verify
// row, including the failing ones, expects fVerify && IsUnattended(), so /verify alone makes the
// run unattended. A /verify beside /source instead of /layout fails but keeps the source folder.
TEST(ManagedOptionsTest, LayoutAndSourceTakeAFolder)
{
    struct
    {
        const wchar_t* szCommandLine;
        DWORD dwResult;
        const wchar_t* szLayout;
        const wchar_t* szSource;
        bool fVerify;
    } const rgCases[] = {
        {L"/layout D:\\lay /quiet", 0, L"D:\\lay", L"", false},
        {L"-LAYOUT \"C:\\a b\"", 0, L"C:\\a b", L"", false},
        {L"/passive /source \\\\srv\\share", 0, L"", L"\\\\srv\\share", false},
        {L"/layout", ERROR_BAD_ARGUMENTS, L"", L"", false},
        {L"/quiet /source", ERROR_BAD_ARGUMENTS, L"", L"", false},
        // Only a layout is verified, and the check is silent.
        {L"/VERIFY /layout D:\\lay", 0, L"D:\\lay", L"", true},
        {L"/verify", ERROR_BAD_ARGUMENTS, L"", L"", true},
        {L"/source D:\\lay /verify", ERROR_BAD_ARGUMENTS, L"", L"D:\\lay", true},
    };
    for (const auto& c : rgCases)
    {
        ManagedOptions options;
        EXPECT_EQ(c.dwResult, ParseManagedOptions(c.szCommandLine, &options)) << c.szCommandLine;
        EXPECT_TRUE(options.fPresent) << c.szCommandLine;
        EXPECT_EQ(std::wstring(c.szLayout), options.strLayoutFolder) << c.szCommandLine;
        EXPECT_EQ(std::wstring(c.szSource), options.strSourceFolder) << c.szCommandLine;
        EXPECT_EQ(c.fVerify, options.fVerify && options.IsUnattended()) << c.szCommandLine;
    }
}

// Switches take a slash or dash, ignore case, allow the short -Q and may come in any order. The
// /rsar marker is accepted only in lowercase. A line starting with /v or /?, or an /a with a
// folder, keeps the older rules, so nothing new is present.
TEST(ManagedOptionsTest, SwitchesInAnyOrderCaseAndPrefix)
{
    struct
    {
        const wchar_t* szCommandLine;
        DWORD dwResult;
        bool fPresent, fQuiet, fPassive, fNoRestart, fForceRestart, fAdmin, fRestarted;
        const wchar_t* szLog;
    } const rgCases[] = {
        {L"", 0, false, false, false, false, false, false, false, L""},
        {L"/rsar", 0, false, false, false, false, false, false, false, L""},
        {L"/quiet", 0, true, true, false, false, false, false, false, L""},
        {L"-Q /NoRestart", 0, true, true, false, true, false, false, false, L""},
        {L"/passive /forcerestart /a", 0, true, false, true, false, true, true, false, L""},
        {L"/rsar /quiet /log \"C:\\a b\\s.log\"", 0, true, true, false, false, false, false, true, L"C:\\a b\\s.log"},
        {L"/log C:\\x\\setup.log", 0, true, false, false, false, false, false, false, L"C:\\x\\setup.log"},
        // Errors keep the unattended flags, so that no box is shown.
        {L"/quiet /log", ERROR_BAD_ARGUMENTS, true, true, false, false, false, false, false, L""},
        {L"/quiet /x", ERROR_BAD_ARGUMENTS, true, true, false, false, false, false, false, L""},
        {L"/passive \"/quiet\"", ERROR_BAD_ARGUMENTS, true, false, true, false, false, false, false, L""},
        {L"/quiet /RSAR", ERROR_BAD_ARGUMENTS, true, true, false, false, false, false, false, L""},
        {L"/norestart extra", ERROR_BAD_ARGUMENTS, true, false, false, true, false, false, false, L""},
        // A switch is never the argument of another: the line is bad, and
        // the switch still keeps the run silent.
        {L"/log /quiet", ERROR_BAD_ARGUMENTS, true, true, false, false, false, false, false, L""},
        {L"/passive /log -norestart", ERROR_BAD_ARGUMENTS, true, false, true, true, false, false, false, L""},
        {L"/quiet /source /rsar", ERROR_BAD_ARGUMENTS, true, true, false, false, false, false, false, L""},
        {L"/quiet /layout /a", ERROR_BAD_ARGUMENTS, true, true, false, false, false, false, false, L""},
        // Quoted, it is a name like any other.
        {L"/log \"/quiet\"", 0, true, false, false, false, false, false, false, L"/quiet"},
        // No path holds a quote, nor the NUL of a lone quote at the end;
        // either would break the restart command line (found by the fuzzer).
        {L"/quiet /log a\"b", ERROR_BAD_ARGUMENTS, true, true, false, false, false, false, false, L""},
        {L"/quiet /log \"", ERROR_BAD_ARGUMENTS, true, true, false, false, false, false, false, L""},
        // "/v" and "/?" keep their rules; so does a line without a new switch.
        {L"/v /quiet", 0, false, false, false, false, false, false, false, L""},
        {L"/? /quiet", 0, false, false, false, false, false, false, false, L""},
        {L"/a c:\\admin", 0, false, false, false, false, false, false, false, L""},
    };
    for (const auto& c : rgCases)
    {
        ManagedOptions options;
        EXPECT_EQ(c.dwResult, ParseManagedOptions(c.szCommandLine, &options)) << c.szCommandLine;
        EXPECT_EQ(c.fPresent, options.fPresent) << c.szCommandLine;
        EXPECT_EQ(c.fQuiet, options.fQuiet) << c.szCommandLine;
        EXPECT_EQ(c.fPassive, options.fPassive) << c.szCommandLine;
        EXPECT_EQ(c.fNoRestart, options.fNoRestart) << c.szCommandLine;
        EXPECT_EQ(c.fForceRestart, options.fForceRestart) << c.szCommandLine;
        // After a failed parse only the flags that keep the run silent are compared; admin, the
        // restart marker and the log path are left unchecked.
        if (c.dwResult == 0)
        {
            EXPECT_EQ(c.fAdmin, options.fAdmin) << c.szCommandLine;
            EXPECT_EQ(c.fRestarted, options.fRestarted) << c.szCommandLine;
            EXPECT_EQ(std::wstring(c.szLog), options.strLogPath) << c.szCommandLine;
        }
    }
    // A restarted unattended run is unattended again, with its own log.
    ManagedOptions options;
    // The composed line puts /rsar first, then quiet, norestart, log and source in that order, and
    // always quotes the log path.
    ASSERT_EQ(0u, ParseManagedOptions(L"-quiet -norestart -log C:\\x.log", &options));
    EXPECT_EQ(L"/rsar /quiet /norestart /log \"C:\\x.log\"", ComposeRestartCommandLine(options));
    ManagedOptions again;
    // Parsing the composed line again must give the same flags and log plus fRestarted, so a
    // restarted run behaves as the first one did.
    ASSERT_EQ(0u, ParseManagedOptions(ComposeRestartCommandLine(options).c_str(), &again));
    EXPECT_TRUE(again.fQuiet && again.fNoRestart && again.fRestarted);
    EXPECT_EQ(L"C:\\x.log", again.strLogPath);
    // An interactive run keeps its layout source and its switches too.
    ASSERT_EQ(0u, ParseManagedOptions(L"/norestart /source \\\\srv\\share\\Tessal /log C:\\x.log", &options));
    EXPECT_EQ(L"/rsar /norestart /log \"C:\\x.log\" /source \"\\\\srv\\share\\Tessal\"",
              ComposeRestartCommandLine(options));
    ASSERT_EQ(0u, ParseManagedOptions(ComposeRestartCommandLine(options).c_str(), &again));
    EXPECT_TRUE(again.fRestarted && again.fNoRestart && !again.IsUnattended());
    EXPECT_EQ(L"\\\\srv\\share\\Tessal", again.strSourceFolder);
}
