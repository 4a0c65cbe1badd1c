#include "engine/downloadstore.h"
#include "diag/trace.h"
#include "engine/folderpath.h"
#include "engine/workfolder.h"
#include "platform/overrides.h"
#include <shlobj.h>
#include <vector>
#include <wchar.h>

namespace
{
// Made once per run, on first use by the download thread.
DWORD SelectStoreFolder(std::wstring* pstrFolder, bool* pfRunOnly)
{
    WCHAR szFolder[MAX_PATH] = {};
    if (IsProcessElevated() && SHGetSpecialFolderPathW(nullptr, szFolder, CSIDL_COMMON_APPDATA, TRUE))
    {
        std::wstring strFolder = std::wstring(szFolder) + L"\\Brantlow";
        bool fMade = true;
        for (LPCWSTR szPart : {L"", L"\\Tessal Setup", L"\\Downloads"})
        {
            strFolder += szPart;
            DWORD dwResult = CreateSecureFolder(strFolder.c_str());
            fMade = dwResult == ERROR_SUCCESS;
            if (!fMade && dwResult != ERROR_ALREADY_EXISTS)
            {
                break;
            }
        }
        // A folder made by someone else may hold bytes that no run received.
        if (fMade || g_overrides.pfnIsFolderAdminOwned(strFolder.c_str()))
        {
            *pstrFolder = strFolder + L"\\";
            return ERROR_SUCCESS;
        }
        DebugMsg(L"[Info] %s is not the setup's own; downloads are kept for this run only\n", strFolder.c_str());
    }
    DWORD dwResult = CreateWorkFolder(szFolder, MAX_PATH);
    if (dwResult == ERROR_SUCCESS)
    {
        *pstrFolder = szFolder;
        *pfRunOnly = true;
    }
    return dwResult;
}

// The store of this run, chosen on first use by the download thread and
// dropped by the window thread once the workers have ended.
struct RunStore
{
    bool fChosen = false;
    std::wstring strFolder;
    DWORD dwResult = ERROR_SUCCESS;
    // A working folder of this run only, which goes with the run.
    bool fRunOnly = false;
    // The whole files of this run: once installed they serve no run.
    std::vector<std::wstring> files;
};
RunStore g_runStore;

DWORD GetStoreFolder(std::wstring* pstrFolder)
{
    if (!g_runStore.fChosen)
    {
        g_runStore.dwResult = SelectStoreFolder(&g_runStore.strFolder, &g_runStore.fRunOnly);
        g_runStore.fChosen = true;
    }
    *pstrFolder = g_runStore.strFolder;
    return g_runStore.dwResult;
}
}

void NoteStoredDownload(const std::wstring& strFile)
{
    g_runStore.files.push_back(strFile);
}

void DeleteRunDownloads()
{
    if (g_runStore.fRunOnly)
    {
        DeleteFolderTree(g_runStore.strFolder.c_str());
    }
    for (const std::wstring& strFile : g_runStore.files)
    {
        DeleteFileW(strFile.c_str());
        // Its folder goes with it unless another run's bytes wait there.
        RemoveDirectoryW(strFile.substr(0, strFile.rfind(L'\\')).c_str());
    }
    g_runStore = RunStore();
}

std::wstring HashUrlForStore(LPCWSTR szUrl)
{
    // FNV-1a over the URL's 16-bit units: a name, not a check of content.
    ULONGLONG ullHash = 14695981039346656037ull;
    for (LPCWSTR p = szUrl; *p; ++p)
    {
        ullHash = (ullHash ^ static_cast<WORD>(*p)) * 1099511628211ull;
    }
    WCHAR szHash[17] = {};
    for (int i = 15; i >= 0; --i, ullHash >>= 4)
    {
        szHash[i] = L"0123456789abcdef"[ullHash & 0xF];
    }
    return szHash;
}

std::wstring SelectStoredFileName(LPCWSTR szInstall)
{
    LPCWSTR szName = szInstall ? szInstall : L"";
    for (LPCWSTR p = szName; *p; ++p)
    {
        if (*p == L'/' || *p == L'\\')
        {
            szName = p + 1;
        }
    }
    return IsPlainFileName(szName) && wcslen(szName) < 100 ? std::wstring(szName) : std::wstring(L"package");
}

DWORD ComposeStoredPartialPath(LPCWSTR szUrl, LPCWSTR szInstall, std::wstring* pstrPartial)
{
    std::wstring strFolder;
    DWORD dwResult = GetStoreFolder(&strFolder);
    if (dwResult != ERROR_SUCCESS)
    {
        return dwResult;
    }
    strFolder += HashUrlForStore(szUrl);
    dwResult = CreateSecureFolder(strFolder.c_str());
    if (dwResult != ERROR_SUCCESS && dwResult != ERROR_ALREADY_EXISTS)
    {
        return dwResult;
    }
    *pstrPartial = strFolder + L"\\" + SelectStoredFileName(szInstall) + L".partial";
    return pstrPartial->size() < MAX_PATH ? ERROR_SUCCESS : ERROR_FILENAME_EXCED_RANGE;
}
