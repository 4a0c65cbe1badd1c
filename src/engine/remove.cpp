/*
 * Removes an earlier installed version of a package before the new one goes in.
 * RemovePreviousVersion first asks detection whether the package is still installed. A product
 * code in GUID form is then removed by msiexec, and any other code by the UninstallString under
 * the machine's Uninstall key. Both ways run the program through RunExecutablePackage, lending it
 * their arguments through the package's szParameters for that one call. What the uninstaller did
 * is not examined: the removal always returns ERROR_SUCCESS.
 */
#include "engine/remove.h"
#include "engine/download.h"
#include "diag/heapstr.h"
#include "diag/safestr.h"
#include "diag/setuplog.h"
#include "diag/trace.h"
#include "engine/exec.h"
#include "engine/installerlog.h"
#include "manifest/detect.h"
#include "platform/overrides.h"
#include "platform/registry.h"
#include "platform/syslib.h"
#include <objbase.h>

namespace
{
constexpr size_t c_cchRegistryText = 255;

bool FormatUninstallKey(LPCWSTR szCode, LPWSTR szKey)
{
    return SUCCEEDED(SafeFormat(szKey, c_cchRegistryText, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\%s",
                                szCode));
}

// True only when the product's Uninstall key opens in the machine hive; a key path too long for
// the buffer counts as absent.
bool IsUninstallKeyPresent(LPCWSTR szCode)
{
    WCHAR szKey[c_cchRegistryText];
    HKEY hKey = FormatUninstallKey(szCode, szKey) ? OpenMachineKey(szKey, 0) : nullptr;
    if (!hKey)
    {
        return false;
    }
    RegCloseKey(hKey);
    return true;
}

// Runs a program for the removal package with these arguments in place of
// its own parameters, which are put back afterwards.
void RunWithParameters(CPackageInfo* pPackage, LPCWSTR szProgram, LPCWSTR szArguments, CRunLink* pLink)
{
    // The package owns szParameters. Its own string is held aside and the copy is freed before it
    // is restored, so the package leaves as it came. When the copy cannot be made, nothing runs.
    LPWSTR szOwn = pPackage->szParameters;
    pPackage->szParameters = DuplicateString(szArguments);
    if (pPackage->szParameters)
    {
        RunExecutablePackage(pPackage, szProgram, pLink);
        FreeString(pPackage->szParameters);
    }
    pPackage->szParameters = szOwn;
}

void RemoveWithInstaller(CPackageInfo* pPackage, CRunLink* pLink)
{
    WCHAR szProgram[MAX_PATH] = {};
    // A path-not-found result is logged as the system directory being unknown, and any other
    // failure as the msiexec path being unknown. Either way nothing is removed, and the caller
    // still sees success.
    DWORD dwPath = ComposeSystemFilePath(g_overrides.pfnGetSystemDirectoryW, L"msiExec.exe", szProgram);
    if (dwPath == ERROR_PATH_NOT_FOUND)
    {
        DebugMsg(L"[Info] Can't obtain system directory; assuming upgrade is necessary");
        return;
    }
    if (dwPath != ERROR_SUCCESS)
    {
        DebugMsg(L"[Info] Can't obtain msiexec.exe path");
        return;
    }
    // The earlier product code, when its Uninstall key is registered, is removed in place of the
    // package's own.
    LPCWSTR szCode = IsUninstallKeyPresent(EARLIER_PRODUCT_CODE) ? EARLIER_PRODUCT_CODE : pPackage->szProductCode;
    // The installer's own verbose log lies beside the setup log.
    std::wstring strArguments = std::wstring(L"/qn /norestart /uninstall ") + szCode;
    const std::wstring strLog = CreateInstallerLog(pPackage->szKey);
    if (!strLog.empty())
    {
        // The log is appended to (/l*v+); when no log file can be made, the removal still runs
        // without one.
        strArguments += L" /l*v+ \"" + strLog + L"\"";
    }
    CSetupLog::Instance().Info(L"%s: removing %s with the Windows Installer", pPackage->szProductName ? pPackage->szProductName : L"", szCode);
    RunWithParameters(pPackage, szProgram, strArguments.c_str(), pLink);
}

void RemoveWithRegisteredCommand(CPackageInfo* pPackage, CRunLink* pLink)
{
    WCHAR szKey[c_cchRegistryText];
    // Unlike the check for the earlier code, this key is looked up in either registry view.
    HKEY hKey = FormatUninstallKey(pPackage->szProductCode, szKey) ? OpenMachineKeyEitherView(szKey) : nullptr;
    if (!hKey)
    {
        return;
    }
    WCHAR szCommand[c_cchRegistryText / sizeof(WCHAR) + 1] = {};
    DWORD cbCommand = c_cchRegistryText;
    // A value larger than cbCommand fails the query, and then nothing runs.
    LONG lResult = RegQueryValueExW(hKey, L"UninstallString", nullptr, nullptr, reinterpret_cast<LPBYTE>(szCommand),
                                    &cbCommand);
    RegCloseKey(hKey);
    std::wstring strProgram;
    std::wstring strArguments;
    if (lResult == ERROR_SUCCESS && SplitUninstallCommand(szCommand, &strProgram, &strArguments))
    {
        RunWithParameters(pPackage, strProgram.c_str(), strArguments.c_str(), pLink);
    }
}
}

bool SplitUninstallCommand(const std::wstring& strCommand, std::wstring* pstrProgram, std::wstring* pstrArguments)
{
    size_t iExe = std::wstring::npos;
    for (size_t i = 0; i + 4 <= strCommand.size(); ++i)
    {
        if (IsTextEqualNoCase(strCommand.substr(i, 4).c_str(), L".exe"))
        {
            iExe = i;
            break;
        }
    }
    if (iExe == std::wstring::npos)
    {
        return false;
    }
    std::wstring strProgram = strCommand.substr(0, iExe + 4);
    // The program runner quotes the path itself, so quotes of the command
    // are taken off; the closing quote is then the character skipped below.
    if (!strProgram.empty() && strProgram[0] == L'"')
    {
        strProgram.erase(0, 1);
    }
    size_t iRest = iExe + 5;
    *pstrProgram = strProgram;
    *pstrArguments = (iRest < strCommand.size() ? strCommand.substr(iRest) : std::wstring()) + L" /q";
    // A lone " /q" is only 3 characters, so it keeps its blank.
    if (pstrArguments->size() > 4 && (*pstrArguments)[0] == L' ')
    {
        // A quoted program leaves the blank after its closing quote.
        pstrArguments->erase(0, 1);
    }
    return true;
}

DWORD RemovePreviousVersion(CPackageInfo* pPackage, CRunLink* pLink)
{
    // Detection reads version files through the run link, since the earlier version may already be
    // gone.
    if (!IsPackageInstalled(pPackage, MakeVersionFileFetcher(pLink)))
    {
        CSetupLog::Instance().Info(L"%s: no earlier version is installed any more; nothing to remove",
                                   pPackage->szProductName ? pPackage->szProductName : L"");
        return ERROR_SUCCESS;
    }
    if (pPackage->szProductCode)
    {
        CLSID clsid = {};
        // Only a product code that parses as a GUID goes to msiexec. Without any product code,
        // nothing is removed.
        if (SUCCEEDED(CLSIDFromString(pPackage->szProductCode, &clsid)))
        {
            RemoveWithInstaller(pPackage, pLink);
        }
        else
        {
            RemoveWithRegisteredCommand(pPackage, pLink);
        }
    }
    // The install thread marks the package done; what the uninstaller did
    // is not judged.
    return ERROR_SUCCESS;
}
