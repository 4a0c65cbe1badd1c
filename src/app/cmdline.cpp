/*
 * Cuts a command line into blank- or tab-separated tokens, where a token opened by a double quote
 * runs to the next quote, and reads two sets of rules from them. GetRunMode, CheckVerifyArgs and
 * CheckAdminArgs look at the first token and count the ones after it, working on the caller's
 * buffer in place through the start and last pointers that NextToken returns. ParseManagedOptions
 * tokenizes its own copy of the line, sets the flags in a first pass, then reads switch arguments
 * and rejects unknown tokens in a second. ComposeRestartCommandLine writes the flags that shape a
 * run back out as a line.
 */
#include "app/cmdline.h"
#include "diag/safestr.h"
#include "trust/verify.h"
#include <wchar.h>

namespace
{
bool IsBlank(WCHAR ch)
{
    return ch == L' ' || ch == L'\t';
}

// One token of the command line.
struct Token
{
    LPWSTR pStart = nullptr;
    LPWSTR pLast = nullptr;
    bool fQuoted = false;
};

// True only when NextToken found a token; the pointers it fills point into szText, not into a
// copy.
bool ReadToken(LPWSTR szText, Token* pToken)
{
    return NextToken(szText, &pToken->pStart, &pToken->pLast, &pToken->fQuoted) == ERROR_SUCCESS;
}

// The character after a token's last one: its terminator.
LPWSTR GetTerminator(LPWSTR pLast)
{
    // The terminator is whatever stopped NextToken's scan: a blank, a tab, the closing quote of a
    // quoted token, or the NUL at the end.
    return CharNextW(pLast);
}

// Looks for another token after a token's terminator.
bool HasTokenAfter(LPWSTR pLast)
{
    // For `/v "a b" c` the path's last character is 'b', its terminator is the closing quote, and
    // the scan resumes at " c", so it finds "c".
    LPWSTR pTerminator = GetTerminator(pLast);
    if (*pTerminator == L'\0')
    {
        return false;
    }
    Token next;
    return ReadToken(CharNextW(pTerminator), &next);
}
}

// A null line counts as empty, just like a line of blanks.
DWORD NextToken(LPWSTR szText, LPWSTR* ppStart, LPWSTR* ppLast, bool* pfQuoted)
{
    if (!szText)
    {
        return ERROR_NO_MORE_ITEMS;
    }
    LPWSTR p = szText;
    while (IsBlank(*p))
    {
        p = CharNextW(p);
    }
    if (*p == L'\0')
    {
        return ERROR_NO_MORE_ITEMS;
    }
    bool fQuoted = *p == L'"';
    if (fQuoted)
    {
        p = CharNextW(p);
    }
    LPWSTR pStart = p;
    // The first character always belongs to the token, even a quote or NUL
    // right after an opening quote; the token then ends where it began.
    LPWSTR pStop = CharNextW(p);
    if (*p == L'\0')
    {
        pStop = p;
    }
    // An unquoted token stops at a blank, a tab or a NUL; a quoted one stops only at a quote or a
    // NUL, so blanks inside quotes stay in it, and an unclosed quote runs to the end. For `  "C:\a
    // b" x` the token starts at 'C' and its last character is 'b'.
    while (*pStop != L'\0' && !(fQuoted ? *pStop == L'"' : IsBlank(*pStop)))
    {
        pStop = CharNextW(pStop);
    }
    *ppStart = pStart;
    *ppLast = CharPrevW(pStart, pStop);
    *pfQuoted = fQuoted;
    return ERROR_SUCCESS;
}

RunMode GetRunMode(LPWSTR szCommandLine)
{
    Token first;
    if (!ReadToken(szCommandLine, &first))
    {
        return RunNormal;
    }
    LPCWSTR pStart = first.pStart;
    // The length counts both ends, so "/rsar" gives 5 and "/a" gives 2.
    size_t cchToken = static_cast<size_t>(first.pLast - pStart) + 1;
    if (cchToken == 5 && wcsncmp(pStart, RESTART_OPTION, 5) == 0)
    {
        return RunNormal;
    }
    // A quoted `"/a"` or any token that is not exactly two characters asks for the usage text.
    if (first.fQuoted || cchToken != 2)
    {
        return RunUsage;
    }
    if (pStart[0] != L'/' && pStart[0] != L'-')
    {
        return RunUsage;
    }
    // Only the second character decides, in either case; "/?" and every other letter fall to
    // usage.
    switch (pStart[1])
    {
    case L'A':
    case L'a':
        return RunAdmin;
    case L'V':
    case L'v':
        return RunVerify;
    default:
        return RunUsage;
    }
}

bool HasRestartOption(LPCWSTR szCommandLine)
{
    // This matches anywhere, so it also matches inside a quoted path or a longer token such as
    // "/rsarx".
    return szCommandLine && wcsstr(szCommandLine, RESTART_OPTION) != nullptr;
}

// Accepts exactly two tokens, the option and one path; a missing path or a third token gives
// ERROR_BAD_ARGUMENTS before any check runs.
DWORD CheckVerifyArgs(LPCWSTR szModulePath, LPWSTR szCommandLine)
{
    Token option;
    if (!ReadToken(szCommandLine, &option))
    {
        return ERROR_BAD_ARGUMENTS;
    }
    LPWSTR pTerminator = GetTerminator(option.pLast);
    Token path;
    if (*pTerminator == L'\0' || !ReadToken(CharNextW(pTerminator), &path) || HasTokenAfter(path.pLast))
    {
        return ERROR_BAD_ARGUMENTS;
    }
    *GetTerminator(path.pLast) = L'\0';
    // Any answer other than TrustOk or TrustFailed is reported as an unknown provider.
    switch (VerifySignatures(szModulePath, path.pStart))
    {
    case TrustOk:
        return ERROR_SUCCESS;
    case TrustFailed:
        return static_cast<DWORD>(TRUST_E_SUBJECT_NOT_TRUSTED);
    default:
        return static_cast<DWORD>(TRUST_E_PROVIDER_UNKNOWN);
    }
}

// An empty line passes, and so does a lone option; any second token fails.
DWORD CheckAdminArgs(LPWSTR szCommandLine)
{
    Token option;
    if (!ReadToken(szCommandLine, &option))
    {
        return ERROR_SUCCESS;
    }
    return HasTokenAfter(option.pLast) ? ERROR_BAD_ARGUMENTS : ERROR_SUCCESS;
}

namespace
{
enum ManagedSwitch
{
    ManagedSwitchNone,
    ManagedSwitchQuiet,
    ManagedSwitchPassive,
    ManagedSwitchNoRestart,
    ManagedSwitchForceRestart,
    ManagedSwitchLog,
    ManagedSwitchLayout,
    ManagedSwitchSource,
    ManagedSwitchVerify,
    ManagedSwitchPlan,
};

// The tokens of a command line as the tokenizer cuts them.
struct TokenText
{
    std::wstring strText;
    bool fQuoted;
};

std::vector<TokenText> SplitTokens(LPCWSTR szCommandLine)
{
    std::vector<TokenText> tokens;
    // The copy is writable because the tokenizer takes an LPWSTR and the line is const; the
    // appended NUL ends the text inside the string's own characters.
    std::wstring strCopy = szCommandLine ? szCommandLine : L"";
    strCopy.push_back(L'\0');
    for (LPWSTR p = &strCopy[0];;)
    {
        Token token;
        if (!ReadToken(p, &token))
        {
            break;
        }
        // A lone opening quote at the end gives a one-character token holding NUL, which
        // IsPathArgument later refuses.
        tokens.push_back({std::wstring(token.pStart, token.pLast + 1), token.fQuoted});
        LPWSTR pTerminator = GetTerminator(token.pLast);
        if (*pTerminator == L'\0')
        {
            break;
        }
        p = CharNextW(pTerminator);
    }
    return tokens;
}

ManagedSwitch ClassifySwitch(const TokenText& token)
{
    static const struct
    {
        LPCWSTR szName;
        ManagedSwitch nSwitch;
    } c_rgSwitches[] = {
        {L"quiet", ManagedSwitchQuiet},         {L"q", ManagedSwitchQuiet},
        {L"passive", ManagedSwitchPassive},     {L"norestart", ManagedSwitchNoRestart},
        {L"forcerestart", ManagedSwitchForceRestart}, {L"log", ManagedSwitchLog},
        {L"layout", ManagedSwitchLayout},       {L"source", ManagedSwitchSource},
        {L"verify", ManagedSwitchVerify},       {L"plan", ManagedSwitchPlan},
    };
    const std::wstring& strText = token.strText;
    // Quoted tokens and one-character tokens are never switches, so `"/quiet"` stays an argument.
    // After the slash or dash the rest is matched against the table, so "/q" and "/quiet" both
    // mean Quiet.
    if (token.fQuoted || strText.size() < 2 || (strText[0] != L'/' && strText[0] != L'-'))
    {
        return ManagedSwitchNone;
    }
    for (const auto& entry : c_rgSwitches)
    {
        if (IsTextEqualNoCase(strText.c_str() + 1, entry.szName))
        {
            return entry.nSwitch;
        }
    }
    return ManagedSwitchNone;
}

bool IsAdminSwitch(const TokenText& token)
{
    // Matches exactly "/a" or "-a" in either case.
    return !token.fQuoted && token.strText.size() == 2 && (token.strText[0] == L'/' || token.strText[0] == L'-') &&
           (token.strText[1] == L'a' || token.strText[1] == L'A');
}

bool IsRestartSwitch(const TokenText& token)
{
    // Unlike the managed switches, only the unquoted, case-exact "/rsar" counts.
    return !token.fQuoted && token.strText == RESTART_OPTION;
}

// Any switch of the setup's own; a quoted token is always an argument.
bool IsOwnSwitch(const TokenText& token)
{
    return ClassifySwitch(token) != ManagedSwitchNone || IsAdminSwitch(token) || IsRestartSwitch(token);
}

// No file name holds a double quote (one would also break the quoting of
// the restart command line), nor the NUL that a lone opening quote at the
// end leaves as its token.
bool IsPathArgument(const std::wstring& strArgument)
{
    // The search set is built with an explicit length of 2, because a literal alone would stop at
    // its NUL and drop it from the set.
    return !strArgument.empty() && strArgument.find_first_of(std::wstring(L"\"\0", 2)) == std::wstring::npos;
}

// Sets the flag of one switch; the log's path is taken by the caller.
void ApplySwitch(ManagedSwitch nSwitch, ManagedOptions* pOptions)
{
    // Log, Layout, Source and unknown tokens fall to the default and set nothing here.
    switch (nSwitch)
    {
    case ManagedSwitchQuiet:
        pOptions->fQuiet = true;
        break;
    case ManagedSwitchPassive:
        pOptions->fPassive = true;
        break;
    case ManagedSwitchNoRestart:
        pOptions->fNoRestart = true;
        break;
    case ManagedSwitchForceRestart:
        pOptions->fForceRestart = true;
        break;
    case ManagedSwitchVerify:
        pOptions->fVerify = true;
        break;
    case ManagedSwitchPlan:
        pOptions->fPlan = true;
        break;
    default:
        break;
    }
}
}

DWORD ParseManagedOptions(LPCWSTR szCommandLine, ManagedOptions* pOptions)
{
    *pOptions = ManagedOptions();
    std::vector<TokenText> tokens = SplitTokens(szCommandLine);
    if (tokens.empty())
    {
        return ERROR_SUCCESS;
    }
    const std::wstring& strFirst = tokens[0].strText;
    // A first token of "/v", "/V" or "/?" turns every switch into None, so fPresent stays false
    // and the call returns 0 with all flags off.
    bool fOwnRules = !tokens[0].fQuoted && strFirst.size() == 2 && (strFirst[0] == L'/' || strFirst[0] == L'-') &&
                     (strFirst[1] == L'v' || strFirst[1] == L'V' || strFirst[1] == L'?');
    for (const TokenText& token : tokens)
    {
        ManagedSwitch nSwitch = ClassifySwitch(token);
        // This first pass sets the flags before any token is judged, so they stay set even when
        // the second pass returns 160.
        pOptions->fPresent = pOptions->fPresent || (!fOwnRules && nSwitch != ManagedSwitchNone);
        ApplySwitch(fOwnRules ? ManagedSwitchNone : nSwitch, pOptions);
    }
    // Without a managed switch, a line of only "/a" or "/rsar" returns here, and fAdmin and
    // fRestarted stay false.
    if (!pOptions->fPresent)
    {
        return ERROR_SUCCESS;
    }
    for (size_t i = 0; i < tokens.size(); ++i)
    {
        ManagedSwitch nSwitch = ClassifySwitch(tokens[i]);
        // For `/quiet /log C:\x.log` the first pass sets fQuiet; here i=1 maps to strLogPath,
        // token 2 is taken as the path, and i moves past it.
        std::wstring* pstrArgument = nSwitch == ManagedSwitchLog      ? &pOptions->strLogPath
                                     : nSwitch == ManagedSwitchLayout ? &pOptions->strLayoutFolder
                                     : nSwitch == ManagedSwitchSource ? &pOptions->strSourceFolder
                                     : nSwitch == ManagedSwitchPlan   ? &pOptions->strPlanPath
                                                                      : nullptr;
        if (pstrArgument)
        {
            // "/log /quiet" names no log: taking "/quiet" as the file would
            // turn a typo into a silent install that logs to "\quiet".
            const bool fGiven = i + 1 < tokens.size() && !IsOwnSwitch(tokens[i + 1]);
            // The plan's file is optional: the plan is in the log either way.
            if (!fGiven && nSwitch == ManagedSwitchPlan)
            {
                continue;
            }
            if (!fGiven || !IsPathArgument(tokens[i + 1].strText))
            {
                return ERROR_BAD_ARGUMENTS;
            }
            *pstrArgument = tokens[++i].strText;
        }
        else if (IsRestartSwitch(tokens[i]))
        {
            pOptions->fRestarted = true;
        }
        else if (IsAdminSwitch(tokens[i]))
        {
            pOptions->fAdmin = true;
        }
        else if (nSwitch == ManagedSwitchNone)
        {
            // Any other token, such as a stray path or "/x", rejects the whole line. A repeated
            // switch with an argument keeps the later value.
            return ERROR_BAD_ARGUMENTS;
        }
    }
    // Only a layout can be verified.
    return pOptions->fVerify && pOptions->strLayoutFolder.empty() ? ERROR_BAD_ARGUMENTS : ERROR_SUCCESS;
}

std::wstring ComposeRestartCommandLine(const ManagedOptions& options)
{
    // Quiet wins over passive and norestart over forcerestart. Layout, verify and plan are not
    // carried. For quiet with log C:\l.txt the result is `/rsar /quiet /log "C:\l.txt"`; the
    // quotes hold because a parsed path never contains one.
    std::wstring strLine = RESTART_OPTION;
    strLine += options.fQuiet ? L" /quiet" : (options.fPassive ? L" /passive" : L"");
    strLine += options.fNoRestart ? L" /norestart" : (options.fForceRestart ? L" /forcerestart" : L"");
    strLine += options.fAdmin ? L" /a" : L"";
    if (!options.strLogPath.empty())
    {
        strLine += L" /log \"" + options.strLogPath + L"\"";
    }
    if (!options.strSourceFolder.empty())
    {
        strLine += L" /source \"" + options.strSourceFolder + L"\"";
    }
    return strLine;
}
