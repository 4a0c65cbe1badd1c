/*
 * Readies and checks "/layout" folders and the layout a run installs from. PrepareLayoutRun makes
 * the folder, lists its files, checks the drive's space and copies the running setup in; only then
 * does it point the engine at the folder and flag the wizard. VerifyLayoutRun compares the same
 * list with a folder and can write the result as JSON. ChooseLayoutSource picks the folder a run
 * reads from, and CheckLayoutSourceFiles hashes the package files the run would take from the
 * source that GetLayoutSource returns.
 */
#include "app/layoutrun.h"
#include "app/plan.h"
#include "checks/syschecks.h"
#include "diag/msgbox.h"
#include "diag/setuplog.h"
#include "engine/layout.h"
#include "engine/layoutcheck.h"
#include "diag/heapstr.h"
#include "engine/download.h"
#include "engine/payload.h"
#include "manifest/urlpath.h"
#include "engine/workfolder.h"
#include "manifest/packagelist.h"
#include "ui/wizard.h"

std::wstring GetFullPath(LPCWSTR szPath)
{
    WCHAR szFull[MAX_PATH] = {};
    // When MAX_PATH is too small, GetFullPathNameW returns the size it needs, terminator included.
    // So a count of MAX_PATH or more means the path does not fit, and the result is empty, as it
    // is when the call fails (0).
    DWORD cchFull = GetFullPathNameW(szPath, MAX_PATH, szFull, nullptr);
    std::wstring strFull = cchFull != 0 && cchFull < MAX_PATH ? szFull : L"";
    // The size test keeps a drive's root: "D:\out\\" becomes "D:\out", while "C:\" stays as it is.
    while (strFull.size() > 3 && strFull.back() == L'\\')
    {
        strFull.pop_back();
    }
    return strFull;
}

namespace
{
// The folder's copy of the running setup, which installs from it later.
DWORD CopySetupInto(LPCWSTR szModulePath, const std::wstring& strFolder)
{
    const std::wstring strCopy = strFolder + L"\\TessalSetup.exe";
    const std::wstring strSelf = GetFullPath(szModulePath);
    // The comparison ignores case, so a setup started from the layout folder itself is not copied
    // onto its own file.
    if (_wcsicmp(strCopy.c_str(), strSelf.c_str()) == 0)
    {
        return ERROR_SUCCESS;
    }
    return CopyFileW(szModulePath, strCopy.c_str(), FALSE) ? ERROR_SUCCESS : GetLastError();
}

DWORD RefuseFolder(HINSTANCE hInstance, LPCWSTR szTitle, CSetupWizard& wizard, LPCWSTR szFolder, DWORD dwError)
{
    CSetupLog::Instance().Write(L"  Layout: the folder %s cannot be made or written (%u)\n", szFolder, dwError);
    ReportSystemError(hInstance, wizard.GetOwnerWindow(), szTitle, IDS_LAYOUT_FOLDER, szFolder);
    // Whatever dwError was, the caller gets ERROR_BAD_PATHNAME; the real code appears only in the
    // log.
    return ERROR_BAD_PATHNAME;
}
}

DWORD PrepareLayoutRun(HINSTANCE hInstance, LPCWSTR szTitle, LPCWSTR szModulePath, LPCWSTR szFolder,
                       LPCWSTR szBaseUrl, CSetupWizard& wizard, CPackageInfo** ppFiles)
{
    const std::wstring strFolder = GetFullPath(szFolder);
    // An empty full path (one that does not fit) is refused like a folder that cannot be made.
    DWORD dwResult = strFolder.empty() ? ERROR_BAD_PATHNAME : CreateFolderPath(strFolder);
    if (dwResult != ERROR_SUCCESS)
    {
        return RefuseFolder(hInstance, szTitle, wizard, szFolder, dwResult);
    }
    dwResult = BuildLayoutList(hInstance, szBaseUrl, GetLayoutBaseUrl().c_str(), ppFiles);
    if (dwResult != ERROR_SUCCESS)
    {
        return dwResult;
    }
    // The space check needs the list's sums. It comes before the copy, so a short drive gets
    // nothing written.
    if (!HasEnoughDiskSpace(SumDiskSpace(*ppFiles), strFolder.c_str()))
    {
        CSetupLog::Instance().Write(L"  Layout: the drive of %s has not the space the packages need\n",
                                    strFolder.c_str());
        return ERROR_DISK_FULL;
    }
    dwResult = CopySetupInto(szModulePath, strFolder);
    if (dwResult != ERROR_SUCCESS)
    {
        return RefuseFolder(hInstance, szTitle, wizard, strFolder.c_str(), dwResult);
    }
    // The engine and the wizard switch to layout only after every check has passed, so a refused
    // run leaves them as they were.
    SetLayoutTarget(strFolder.c_str());
    UseLayoutSteps();
    wizard.m_fLayout = true;
    CSetupLog::Instance().Write(L"  Layout: filling %s\n", strFolder.c_str());
    return ERROR_SUCCESS;
}

DWORD VerifyLayoutRun(HINSTANCE hInstance, LPCWSTR szFolder, LPCWSTR szBaseUrl, LPCWSTR szPlanPath)
{
    const std::wstring strFolder = GetFullPath(szFolder);
    if (strFolder.empty() || !IsLayoutFolder(strFolder.c_str()))
    {
        CSetupLog::Instance().Write(L"  Layout: %s holds no layout (no installfiles folder)\n", szFolder);
        return ERROR_INSTALL_FAILURE;
    }
    CSetupLog::Instance().Write(L"  Layout: verifying %s\n", strFolder.c_str());
    CPackageInfo* pFiles = nullptr;
    DWORD dwResult = BuildLayoutList(hInstance, szBaseUrl, GetLayoutBaseUrl().c_str(), &pFiles);
    std::vector<LayoutFileReport> reports;
    if (dwResult == ERROR_SUCCESS)
    {
        dwResult = VerifyLayoutFiles(pFiles, strFolder, &reports);
    }
    DestroyPackageList(pFiles);
    // The JSON file is written even when the list or the check failed, holding whatever reports
    // were gathered.
    const DWORD dwWritten = szPlanPath && szPlanPath[0]
                                ? WritePlanFile(szPlanPath, FormatLayoutCheckJson(strFolder, reports))
                                : ERROR_SUCCESS;
    if (dwWritten != ERROR_SUCCESS)
    {
        CSetupLog::Instance().Error(L"the plan %s could not be written (%u)", szPlanPath, dwWritten);
        dwResult = ERROR_INSTALL_FAILURE;
    }
    // Every failure, including a report that could not be written, becomes 1603.
    return dwResult == ERROR_SUCCESS ? ERROR_SUCCESS : ERROR_INSTALL_FAILURE;
}

namespace
{
// The layout's copy of a package file, when the run would take it from
// there.
bool FindPackageInLayout(const CPackageInfo* pPackage, std::wstring* pstrPath)
{
    const std::wstring strBase = pPackage->szBaseUrl ? pPackage->szBaseUrl : L"";
    std::wstring strUrl(strBase.size() + wcslen(pPackage->szInstall) + 2, L'\0');
    CHeapString strCanonical;
    // If any step fails, the file is treated as not in the layout, and the caller skips it.
    return ComposePackageUrl(strBase.c_str(), pPackage->szInstall, &strUrl[0], strUrl.size()) &&
           CanonicalizePackageUrl(strUrl.c_str(), strUrl.size(), strCanonical) == ERROR_SUCCESS &&
           FindInLayoutSource(strCanonical.Get(), pstrPath);
}
}

bool CheckLayoutSourceFiles(HINSTANCE hInstance, HWND hWndOwner, LPCWSTR szTitle, const CPackageInfo* pPackages)
{
    if (!GetLayoutSource()[0])
    {
        return true;
    }
    for (const CPackageInfo* pPackage = pPackages; pPackage; pPackage = pPackage->pNext)
    {
        std::wstring strPath;
        // Skipped: packages not being installed, ones already installed, ones with no stamped
        // digest or install file, and ones whose file is not in the layout.
        if (pPackage->nAction != ActionInstall || pPackage->nStatus.load() == StatusPreviouslyInstalled ||
            !pPackage->szSha256 || !pPackage->szInstall || !FindPackageInLayout(pPackage, &strPath))
        {
            continue;
        }
        // Left empty when hashing fails, which the log shows as "(unreadable)".
        WCHAR szActual[SHA256_TEXT_CAPACITY] = {};
        if (ComputeFileSha256(strPath.c_str(), szActual) == ERROR_SUCCESS && IsSameDigest(pPackage->szSha256, szActual))
        {
            continue;
        }
        CSetupLog::Instance().Error(L"the layout's file %s does not match its SHA-256: expected %s, found %s",
                                    strPath.c_str(), pPackage->szSha256, szActual[0] ? szActual : L"(unreadable)");
        ReportSystemError(hInstance, hWndOwner, szTitle, IDS_LAYOUT_FILE_DAMAGED, strPath.c_str());
        return false;
    }
    return true;
}

bool ChooseLayoutSource(LPCWSTR szModulePath, const std::wstring& strSourceOption, std::wstring* pstrSource)
{
    pstrSource->clear();
    if (!strSourceOption.empty())
    {
        *pstrSource = GetFullPath(strSourceOption.c_str());
        return IsLayoutFolder(pstrSource->c_str());
    }
    std::wstring strFolder = szModulePath;
    size_t iSlash = strFolder.rfind(L'\\');
    // Cuts off the file name: "C:\dl\TessalSetup.exe" gives "C:\dl", and a path with no separator
    // gives an empty folder.
    strFolder.resize(iSlash == std::wstring::npos ? 0 : iSlash);
    if (IsLayoutFolder(strFolder.c_str()))
    {
        *pstrSource = strFolder;
    }
    // Without "/source" the choice never fails; the source simply stays empty when the setup's
    // folder holds no layout.
    return true;
}
