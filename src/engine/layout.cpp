#include "engine/layout.h"
#include "diag/heapstr.h"
#include "diag/msgbox.h"
#include "diag/setuplog.h"
#include "diag/trace.h"
#include "engine/download.h"
#include "engine/payload.h"
#include "engine/workers.h"
#include "engine/workfolder.h"
#include "manifest/manifest.h"
#include "manifest/packagelist.h"
#include "platform/urlservice.h"
#include "engine/runlink.h"

namespace
{
// Written once before the worker threads start, read by them after.
std::wstring g_strLayoutSource;
std::wstring g_strLayoutTarget;

bool IsFile(const std::wstring& strPath)
{
    DWORD dwAttributes = GetFileAttributesW(strPath.c_str());
    return dwAttributes != INVALID_FILE_ATTRIBUTES && !(dwAttributes & FILE_ATTRIBUTE_DIRECTORY);
}
}

std::wstring GetLayoutBaseUrl()
{
    return GetServerOrigin() + L"/esd/en/tessal/";
}

bool IsLayoutFolder(LPCWSTR szFolder)
{
    std::wstring strFiles = std::wstring(szFolder ? szFolder : L"") + L"\\installfiles";
    DWORD dwAttributes = GetFileAttributesW(strFiles.c_str());
    return szFolder && szFolder[0] && dwAttributes != INVALID_FILE_ATTRIBUTES &&
           (dwAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

void SetLayoutSource(LPCWSTR szFolder)
{
    g_strLayoutSource = szFolder ? szFolder : L"";
}

LPCWSTR GetLayoutSource()
{
    return g_strLayoutSource.c_str();
}

bool FindInLayoutSource(LPCWSTR szUrl, std::wstring* pstrPath)
{
    std::wstring strRelative;
    if (g_strLayoutSource.empty() || !ComposeLayoutRelativePath(GetLayoutBaseUrl().c_str(), szUrl, &strRelative))
    {
        return false;
    }
    *pstrPath = g_strLayoutSource + L"\\" + strRelative;
    return IsFile(*pstrPath);
}

void SetLayoutTarget(LPCWSTR szFolder)
{
    g_strLayoutTarget = szFolder ? szFolder : L"";
}

namespace
{
// A file of the layout counts as there when it is complete (files are
// only ever renamed into place) and matches its digest, where known.
bool IsLayoutFileKept(const CPackageInfo* pPackage, const std::wstring& strPath)
{
    if (!IsFile(strPath))
    {
        return false;
    }
    WCHAR szActual[SHA256_TEXT_CAPACITY] = {};
    return !pPackage->szSha256 ||
           (ComputeFileSha256(strPath.c_str(), szActual) == ERROR_SUCCESS && IsSameDigest(pPackage->szSha256, szActual));
}

// Puts the fetched file in place under a temporary name first (its folder
// exists), so that an interrupted layout never leaves a partial file under
// the real one.
DWORD PlaceLayoutFile(const CPackageInfo* pPackage, LPCWSTR szFetched, const std::wstring& strPath)
{
    DWORD dwResult = ERROR_SUCCESS;
    const std::wstring strPartial = strPath + L".partial";
    if (strPartial != szFetched && !CopyFileW(szFetched, strPartial.c_str(), FALSE))
    {
        return GetLastError();
    }
    SetFileAttributesW(strPartial.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!IsLayoutFileKept(pPackage, strPartial) && pPackage->szSha256)
    {
        DeleteFileW(strPartial.c_str());
        CSetupLog::Instance().Write(L"  Layout: %s does not match its SHA-256 and is not kept\n",
                                    pPackage->szProductName);
        return ERROR_INVALID_DATA;
    }
    if (!MoveFileExW(strPartial.c_str(), strPath.c_str(), MOVEFILE_REPLACE_EXISTING))
    {
        dwResult = GetLastError();
        DeleteFileW(strPartial.c_str());
        return dwResult;
    }
    return ERROR_SUCCESS;
}

DWORD KeepLayoutFile(CPackageInfo*, HINSTANCE, CRunLink*, CWorkFolder*)
{
    return ERROR_SUCCESS;
}

DWORD CompleteLayoutFile(CPackageInfo*, CRunLink*, HINSTANCE)
{
    return ERROR_SUCCESS;
}
}

DWORD DownloadLayoutFile(CPackageInfo* pPackage, HINSTANCE hInstance, LPWSTR* pszLocalFile, CRunLink* pLink)
{
    // The list names each file by its path in the layout.
    const std::wstring strPath = g_strLayoutTarget + L"\\" + pPackage->szProductName;
    const bool fAlwaysFresh = !pPackage->szKey && wcscmp(pPackage->szProductName, LAYOUT_VERSION_FILE) == 0;
    if (!fAlwaysFresh && IsLayoutFileKept(pPackage, strPath))
    {
        DebugMsg(L"[Info] %s is in the layout already\n", strPath.c_str());
        *pszLocalFile = DuplicateString(strPath.c_str());
        return *pszLocalFile ? ERROR_SUCCESS : ERROR_OUTOFMEMORY;
    }
    DWORD dwResult = CreateFolderPath(strPath.substr(0, strPath.rfind(L'\\')));
    const bool fHasFolder = dwResult == ERROR_SUCCESS;
    for (int nAttempt = 0; fHasFolder && nAttempt < 2; ++nAttempt)
    {
        // An interrupted layout left the file's bytes so far beside it,
        // and they are continued. A file that failed its digest may have
        // been continued from stale bytes: the second attempt starts afresh.
        CHeapString strFetched;
        dwResult = DownloadPackageInto(pPackage, hInstance, strFetched.Slot(), pLink, (strPath + L".partial").c_str(),
                                       nAttempt != 0 ? FetchFromMirror : fAlwaysFresh ? FetchFromScratch : FetchFromKept);
        if (dwResult != ERROR_SUCCESS)
        {
            // Its box has been shown.
            return dwResult;
        }
        dwResult = PlaceLayoutFile(pPackage, strFetched.Get(), strPath);
        if (dwResult != ERROR_INVALID_DATA)
        {
            break;
        }
    }
    if (dwResult != ERROR_SUCCESS)
    {
        CSetupLog::Instance().Write(L"  Layout: %s could not be written (%u)\n", strPath.c_str(), dwResult);
        ReportErrorById(hInstance, pLink->GetOwnerWindow(), nullptr, IDS_DOWNLOAD_FAILED);
        return dwResult;
    }
    *pszLocalFile = DuplicateString(strPath.c_str());
    return *pszLocalFile ? ERROR_SUCCESS : ERROR_OUTOFMEMORY;
}

void UseLayoutSteps()
{
    g_workerSteps = {&DownloadLayoutFile, &CompleteLayoutFile, &RemovePreviousVersion, &KeepLayoutFile};
}
