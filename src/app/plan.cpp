/*
 * Builds what "/plan" reports and writes it. MakePlan gathers the facts: the system checks, the
 * package decisions (kept after the list itself is freed) and the disk figures. LogPlan puts them
 * in the setup log. FormatPlanJson turns them into JSON, and WritePlanFile stores that as UTF-8.
 * GetPlanVerdict gives the log and the JSON the same word for each package, and QuoteJson quotes
 * every string member; FormatLayoutCheckJson reuses both for the layout check.
 */
#include "app/plan.h"
#include "checks/syschecks.h"
#include "diag/heapstr.h"
#include "diag/setuplog.h"
#include "engine/download.h"
#include "engine/resume.h"
#include "manifest/urlpath.h"
#include "manifest/manifest.h"
#include "platform/owners.h"
#include "buildconfig.h"

namespace
{
LPCWSTR FormatBool(bool f)
{
    return f ? L"true" : L"false";
}

std::wstring QuoteOrNull(const std::wstring& str)
{
    return str.empty() ? std::wstring(L"null") : QuoteJson(str);
}

// The URL the package is fetched from and its mirrors, as "url" and
// "mirrors" members.
std::wstring FormatPackageUrls(const PackageDecision& decision)
{
    std::wstring strUrl(decision.strBaseUrl.size() + decision.strInstall.size() + 2, L'\0');
    // A removal fetches nothing, so it has no URL; a URL that cannot be composed is reported the
    // same way.
    if (decision.nAction == ActionRemove ||
        !ComposePackageUrl(decision.strBaseUrl.c_str(), decision.strInstall.c_str(), &strUrl[0], strUrl.size()))
    {
        return L"\"url\": null, \"mirrors\": []";
    }
    // As a transfer asks for it.
    CHeapString strCanonical;
    // When canonicalization fails, the composed form is reported as it stands.
    if (CanonicalizePackageUrl(strUrl.c_str(), strUrl.size(), strCanonical) == ERROR_SUCCESS)
    {
        strUrl = strCanonical.Get();
    }
    // The buffer was sized with room to spare, so the string is cut at its first null before it is
    // quoted.
    strUrl.resize(wcslen(strUrl.c_str()));
    std::vector<std::wstring> mirrors;
    ComposeMirrorUrls(strUrl.c_str(), GetServerOrigin().c_str(), GetMirrorOrigins().c_str(), &mirrors);
    std::wstring strJson = L"\"url\": " + QuoteJson(strUrl) + L", \"mirrors\": [";
    for (size_t i = 0; i < mirrors.size(); ++i)
    {
        strJson += (i ? L", " : L"") + QuoteJson(mirrors[i]);
    }
    return strJson + L"]";
}

std::wstring FormatPackage(const PackageDecision& decision)
{
    // "size" is always null here; the space a package declares goes into "diskSpace".
    return L"    {\"key\": " + QuoteJson(decision.strKey) + L", \"name\": " + QuoteJson(decision.strName) + L", " +
           FormatPackageUrls(decision) + L", \"sha256\": " + QuoteOrNull(decision.strSha256) +
           L", \"size\": null, \"diskSpace\": " + FormatDecimal(decision.dwDiskSpace) + L", \"decision\": \"" +
           GetPlanVerdict(decision) + L"\", \"reason\": " + QuoteJson(decision.strDecision) + L", \"foundBy\": " +
           QuoteOrNull(decision.strFoundBy) + L"}";
}

// Anything that a run would install or remove, and so anything that may
// ask for a restart.
bool WouldChangeMachine(const PlanFacts& facts)
{
    for (const PackageDecision& decision : facts.packages.decisions)
    {
        // A kept package not yet installed would be installed; a kept removal counts whatever
        // detection found.
        if (decision.fKept && !decision.fInstalled)
        {
            return true;
        }
        if (decision.fKept && decision.nAction == ActionRemove)
        {
            return true;
        }
    }
    return false;
}


void MeasureDisk(PlanFacts* pFacts)
{
    for (const PackageDecision& decision : pFacts->packages.decisions)
    {
        // Only kept decisions add their declared space. Each DWORD is widened into the 64-bit sum,
        // so many packages cannot wrap it.
        pFacts->ullDiskNeeded += decision.fKept ? decision.dwDiskSpace : 0;
    }
    pFacts->fDiskKnown = GetFreeDiskSpace(nullptr, &pFacts->ullDiskFree);
}

void LogPlan(const PlanFacts& facts)
{
    CSetupLog& log = CSetupLog::Instance();
    for (const PackageDecision& decision : facts.packages.decisions)
    {
        log.Info(L"Plan: %s (%s): %s", decision.strName.c_str(), decision.strKey.c_str(), GetPlanVerdict(decision));
    }
    log.Info(L"Plan: %s bytes of disk space needed, %s free%s", FormatDecimal(facts.ullDiskNeeded).c_str(),
             facts.fDiskKnown ? FormatDecimal(facts.ullDiskFree).c_str() : L"(unknown)",
             WouldChangeMachine(facts) ? L"; the run would change this machine" : L"; nothing would be installed");
}
}

std::wstring QuoteJson(const std::wstring& str)
{
    std::wstring strQuoted = L"\"";
    for (WCHAR ch : str)
    {
        if (ch == L'"' || ch == L'\\')
        {
            strQuoted += L'\\';
            strQuoted += ch;
        }
        else if (ch < 0x20)
        {
            WCHAR szEscape[8] = {};
            wsprintfW(szEscape, L"\\u%04x", static_cast<unsigned>(ch));
            strQuoted += szEscape;
        }
        else
        {
            strQuoted += ch;
        }
    }
    return strQuoted + L"\"";
}

LPCWSTR GetPlanVerdict(const PackageDecision& decision)
{
    // The order decides: another platform wins even over a removal, and a removal is judged before
    // detection. For example, removing a package that was not found gives "nothingToRemove".
    if (decision.fOtherPlatform)
    {
        return L"otherPlatform";
    }
    if (decision.nAction == ActionRemove)
    {
        return decision.fInstalled ? L"remove" : L"nothingToRemove";
    }
    if (decision.fInstalled)
    {
        return decision.fKept ? L"listedAsInstalled" : L"detected";
    }
    return L"install";
}

std::wstring FormatPlanJson(const PlanFacts& facts)
{
    // "bits" is the pointer width, so a 32-bit build reports 32 even on 64-bit Windows, which
    // "windows64" reports separately.
    std::wstring strJson = L"{\n  \"schema\": 1,\n  \"setup\": {\"release\": " + QuoteJson(TESSAL_SETUP_VERSION_W) +
                           L", \"origin\": " + QuoteJson(GetServerOrigin()) + L", \"bits\": " +
                           FormatDecimal(sizeof(void*) * 8) + L", \"windows64\": " + FormatBool(facts.fWin64) +
                           L"},\n  \"systemChecks\": {\"windows\": " + FormatBool(facts.fOsSupported) +
                           L", \"browser\": " + FormatBool(facts.fBrowserSupported) + L", \"manifest\": " +
                           FormatBool(facts.fListMade) + L"},\n  \"windowsInstaller\": {\"minimum\": " +
                           FormatDecimal(facts.packages.dwMinimumMsi) + L", \"redistributableFirst\": " +
                           FormatBool(facts.packages.fMsiUpgrade) + L"},\n  \"packages\": [";
    for (size_t i = 0; i < facts.packages.decisions.size(); ++i)
    {
        strJson += (i ? L",\n" : L"\n") + FormatPackage(facts.packages.decisions[i]);
    }
    const bool fChanges = WouldChangeMachine(facts);
    strJson += L"\n  ],\n  \"disk\": {\"needed\": " + FormatDecimal(facts.ullDiskNeeded) + L", \"free\": " +
               (facts.fDiskKnown ? FormatDecimal(facts.ullDiskFree) : std::wstring(L"null")) + L", \"enough\": " +
               FormatBool(!facts.fDiskKnown || facts.ullDiskFree > facts.ullDiskNeeded) +
               L"},\n  \"wouldInstall\": " + FormatBool(fChanges) + L",\n  \"restartPossible\": " +
               FormatBool(fChanges) + L"\n}\n";
    return strJson;
}

DWORD WritePlanFile(LPCWSTR szPath, const std::wstring& strJson)
{
    // The first call only measures. An empty text gives 0 and so an empty file.
    const int cbText = WideCharToMultiByte(CP_UTF8, 0, strJson.c_str(), static_cast<int>(strJson.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string strText(static_cast<size_t>(cbText > 0 ? cbText : 0), '\0');
    if (cbText > 0)
    {
        WideCharToMultiByte(CP_UTF8, 0, strJson.c_str(), static_cast<int>(strJson.size()), &strText[0], cbText,
                            nullptr, nullptr);
    }
    CFileHandle file(CreateFileW(szPath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD cbWritten = 0;
    if (!file.IsValid() ||
        !WriteFile(file.Get(), strText.data(), static_cast<DWORD>(strText.size()), &cbWritten, nullptr) ||
        cbWritten != strText.size())
    {
        // A short write can leave no error set, so ERROR_WRITE_FAULT keeps the result non-zero.
        return GetLastError() ? GetLastError() : ERROR_WRITE_FAULT;
    }
    return ERROR_SUCCESS;
}

std::wstring FormatLayoutCheckJson(const std::wstring& strFolder, const std::vector<LayoutFileReport>& reports)
{
    // Indexed by the report's state, so its order must follow that of the states.
    static const LPCWSTR c_rgszStates[] = {L"missing", L"whole", L"wrong"};
    std::wstring strFiles;
    bool fComplete = true;
    for (const LayoutFileReport& report : reports)
    {
        // Complete only when every file is whole; an empty list of reports counts as complete.
        fComplete = fComplete && report.nState == LayoutFileStateWhole;
        strFiles += std::wstring(strFiles.empty() ? L"\n" : L",\n") + L"    {\"path\": " + QuoteJson(report.strPath) +
                    L", \"state\": \"" + c_rgszStates[report.nState] + L"\", \"size\": " +
                    (report.nState == LayoutFileStateMissing ? std::wstring(L"null") : FormatDecimal(report.ullSize)) +
                    L", \"sha256\": " + QuoteOrNull(report.strSha256) + L"}";
    }
    return L"{\n  \"schema\": 1,\n  \"setup\": {\"release\": " + QuoteJson(TESSAL_SETUP_VERSION_W) +
           L"},\n  \"layout\": " + QuoteJson(strFolder) + L",\n  \"complete\": " + FormatBool(fComplete) +
           L",\n  \"files\": [" + strFiles + L"\n  ]\n}\n";
}

DWORD MakePlan(HINSTANCE hInstance, LPCWSTR szBaseUrl, LPCWSTR szPlanPath, const VersionFileFetcher& fetcher)
{
    PlanFacts facts;
    facts.fWin64 = IsRunningOnWin64();
    facts.fOsSupported = IsOsSupported();
    // The browser is checked only on a supported Windows. A failed check leaves the list unmade
    // and the disk figures at zero.
    facts.fBrowserSupported = facts.fOsSupported && IsBrowserSupported();
    if (facts.fOsSupported && facts.fBrowserSupported)
    {
        CPackageInfo* pPackages = nullptr;
        facts.fListMade = BuildPackageList(hInstance, szBaseUrl, fetcher, &pPackages, &facts.packages) == ERROR_SUCCESS;
        // Only the decisions copied into facts.packages are needed, so the list itself is freed at
        // once.
        DestroyPackageList(pPackages);
        MeasureDisk(&facts);
    }
    LogPlan(facts);
    const bool fPassed = facts.fOsSupported && facts.fBrowserSupported && facts.fListMade;
    // The plan is logged and written whether or not the checks passed, since it says which ones
    // failed.
    if (szPlanPath && szPlanPath[0])
    {
        const DWORD dwWritten = WritePlanFile(szPlanPath, FormatPlanJson(facts));
        if (dwWritten != ERROR_SUCCESS)
        {
            CSetupLog::Instance().Error(L"the plan %s could not be written (%u)", szPlanPath, dwWritten);
            // A file that cannot be written ends the run with 1603 even when every check passed.
            return ERROR_INSTALL_FAILURE;
        }
        CSetupLog::Instance().Info(L"Plan: written to %s", szPlanPath);
    }
    return fPassed ? ERROR_SUCCESS : ERROR_INSTALL_FAILURE;
}
