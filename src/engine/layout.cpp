#include "engine/layout.h"
#include "diag/heapstr.h"
#include "diag/msgbox.h"
#include "diag/setuplog.h"
#include "diag/trace.h"
#include "engine/download.h"
#include "engine/layoutcheck.h"
#include "engine/payload.h"
#include "engine/workers.h"
#include "engine/workfolder.h"
#include "manifest/manifest.h"
#include "manifest/packagelist.h"
#include "platform/urlservice.h"
#include "engine/runlink.h"
#include <atomic>

namespace
{
// Written once before the worker threads start, read by them after.
std::wstring g_strLayoutSource;

// What a "/layout" run fills and found: set before its threads start; the
// download thread adds to the record and the counts.
struct LayoutFill
{
    std::wstring strTarget;
    CLayoutRecord record;
    std::atomic<unsigned> cVerified{0};
    std::atomic<unsigned> cFetched{0};
    std::atomic<unsigned> cReplaced{0};
};
LayoutFill g_layoutFill;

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
    g_layoutFill.strTarget = szFolder ? szFolder : L"";
    g_layoutFill.record.Load(g_layoutFill.strTarget);
    g_layoutFill.cVerified.store(0);
    g_layoutFill.cFetched.store(0);
    g_layoutFill.cReplaced.store(0);
}

void LogLayoutCounts()
{
    CSetupLog::Instance().Write(L"  Layout: %u files verified, %u fetched, %u replaced\n", g_layoutFill.cVerified.load(),
                                g_layoutFill.cFetched.load(), g_layoutFill.cReplaced.load());
}

namespace
{
// Remembers a file as it lies in the layout now, for the next run's check.
void RecordLayoutFile(const CPackageInfo* pPackage, const std::wstring& strSha256, ULONGLONG ullSize)
{
    g_layoutFill.record.Set({pPackage->szProductName, ullSize, strSha256});
    const DWORD dwResult = g_layoutFill.record.Save();
    if (dwResult != ERROR_SUCCESS)
    {
        CSetupLog::Instance().Write(L"  Layout: its record %s could not be written (%u)\n", LAYOUT_RECORD_FILE,
                                    dwResult);
    }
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
    WCHAR szActual[SHA256_TEXT_CAPACITY] = {};
    ULONGLONG ullSize = 0;
    dwResult = ComputeFileSha256(strPartial.c_str(), szActual, &ullSize);
    if (dwResult == ERROR_SUCCESS && pPackage->szSha256 && !IsSameDigest(pPackage->szSha256, szActual))
    {
        DeleteFileW(strPartial.c_str());
        CSetupLog::Instance().Write(L"  Layout: %s does not match its SHA-256 and is not kept\n",
                                    pPackage->szProductName);
        return ERROR_INVALID_DATA;
    }
    if (dwResult != ERROR_SUCCESS || !MoveFileExW(strPartial.c_str(), strPath.c_str(), MOVEFILE_REPLACE_EXISTING))
    {
        dwResult = dwResult != ERROR_SUCCESS ? dwResult : GetLastError();
        DeleteFileW(strPartial.c_str());
        return dwResult;
    }
    RecordLayoutFile(pPackage, szActual, ullSize);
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

namespace
{
// Whether the layout holds the file whole already; a file that is there
// but wrong is named in the log, and *pfReplace says it is to be replaced.
bool IsLayoutFileWhole(const CPackageInfo* pPackage, const std::wstring& strPath, bool fAlwaysFresh, bool* pfReplace)
{
    std::wstring strActual;
    ULONGLONG ullSize = 0;
    const LayoutFileState nState = InspectLayoutFile(pPackage, strPath, g_layoutFill.record, &strActual, &ullSize);
    *pfReplace = nState != LayoutFileStateMissing;
    if (nState == LayoutFileStateWrong)
    {
        CSetupLog::Instance().Write(L"  Layout: %s is not whole (%s bytes) and is fetched again\n", strPath.c_str(),
                                    FormatDecimal(ullSize).c_str());
    }
    // The version file says what is current: it is fetched every time.
    if (nState != LayoutFileStateWhole || fAlwaysFresh)
    {
        return false;
    }
    DebugMsg(L"[Info] %s is in the layout already\n", strPath.c_str());
    // A layout made before the record existed gets its record now.
    LayoutRecordEntry recorded;
    if (!strActual.empty() && !g_layoutFill.record.Find(pPackage->szProductName, &recorded))
    {
        RecordLayoutFile(pPackage, strActual, ullSize);
    }
    return true;
}
}

DWORD DownloadLayoutFile(CPackageInfo* pPackage, HINSTANCE hInstance, LPWSTR* pszLocalFile, CRunLink* pLink)
{
    // The list names each file by its path in the layout.
    const std::wstring strPath = g_layoutFill.strTarget + L"\\" + pPackage->szProductName;
    const bool fAlwaysFresh = !pPackage->szKey && wcscmp(pPackage->szProductName, LAYOUT_VERSION_FILE) == 0;
    bool fReplace = false;
    if (IsLayoutFileWhole(pPackage, strPath, fAlwaysFresh, &fReplace))
    {
        ++g_layoutFill.cVerified;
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
    // The version file, refreshed on every run, counts as what it was.
    ++(fAlwaysFresh && fReplace ? g_layoutFill.cVerified : fReplace ? g_layoutFill.cReplaced : g_layoutFill.cFetched);
    *pszLocalFile = DuplicateString(strPath.c_str());
    return *pszLocalFile ? ERROR_SUCCESS : ERROR_OUTOFMEMORY;
}

void UseLayoutSteps()
{
    g_workerSteps = {&DownloadLayoutFile, &CompleteLayoutFile, &RemovePreviousVersion, &KeepLayoutFile};
}
