// The command-line readers: every token of any text, and the restart
// command line a managed run registers, which must read back as the same
// run (its UI mode, restart choice, admin switch, log and layout source).
#include "app/cmdline.h"
#include "fuzztext.h"
#include <cstdint>
#include <cstdlib>

namespace
{
int GetEffectiveUiMode(const ManagedOptions& options)
{
    return options.fQuiet ? 2 : options.fPassive ? 1 : 0;
}

bool IsSameRun(const ManagedOptions& first, const ManagedOptions& again)
{
    return GetEffectiveUiMode(first) == GetEffectiveUiMode(again) && first.fNoRestart == again.fNoRestart &&
           (first.fForceRestart && !first.fNoRestart) == (again.fForceRestart && !again.fNoRestart) &&
           first.fAdmin == again.fAdmin && first.strLogPath == again.strLogPath &&
           first.strSourceFolder == again.strSourceFolder && again.fRestarted;
}

void WalkTokens(std::wstring strText)
{
    LPWSTR p = &strText[0];
    LPWSTR pStart = nullptr;
    LPWSTR pLast = nullptr;
    bool fQuoted = false;
    while (NextToken(p, &pStart, &pLast, &fQuoted) == ERROR_SUCCESS)
    {
        if (pLast < pStart - 1 || *CharNextW(pLast) == L'\0')
        {
            break;
        }
        p = CharNextW(CharNextW(pLast));
    }
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pbData, size_t cbData)
{
    const std::wstring strLine = ToUnits(pbData, cbData);
    WalkTokens(strLine);
    std::wstring strCopy = strLine;
    GetRunMode(&strCopy[0]);
    strCopy = strLine;
    CheckAdminArgs(&strCopy[0]);
    ManagedOptions options;
    if (ParseManagedOptions(strLine.c_str(), &options) != ERROR_SUCCESS || !options.fPresent ||
        !options.strLayoutFolder.empty())
    {
        return 0;
    }
    // A layout is never registered for a restart; every other run is.
    const std::wstring strRestart = ComposeRestartCommandLine(options);
    ManagedOptions again;
    if (ParseManagedOptions(strRestart.c_str(), &again) != ERROR_SUCCESS || !IsSameRun(options, again))
    {
        abort();
    }
    return 0;
}
