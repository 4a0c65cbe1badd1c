#include "engine/downloadstore.h"
#include "diag/safestr.h"
#include "diag/setuplog.h"
#include "diag/trace.h"
#include "engine/folderpath.h"
#include "engine/workfolder.h"
#include "platform/overrides.h"
#include <shlobj.h>
#include <algorithm>
#include <memory>
#include <new>
#include <vector>
#include <wchar.h>

namespace
{
// The chain below the machine's program data folder: the vendor's folder,
// which the product shares and which keeps the access it inherits, then
// the setup's own folders, which only administrators and the system may
// write.
struct StoreLevel
{
    LPCWSTR szName;
    FolderTrustLevel nLevel;
};
constexpr StoreLevel c_rgStoreLevels[] = {
    {L"\\Brantlow", FolderTrustLevelParent},
    {L"\\Tessal Setup", FolderTrustLevelOwn},
    {L"\\Downloads", FolderTrustLevelOwn},
};

// The store of this run, chosen on first use and dropped by the window
// thread once the workers have ended. Both workers reach it (the install
// thread after a digest mismatch), so it is used under its lock only.
struct RunStore
{
    bool fChosen = false;
    std::wstring strFolder;
    DWORD dwResult = ERROR_SUCCESS;
    // A working folder of this run only, which goes with the run.
    bool fRunOnly = false;
    // The whole files of this run: once installed they serve no run.
    std::vector<std::wstring> files;
    // The partial files this run asked for, which a declined run discards.
    std::vector<std::wstring> partials;
    // Every level of a lasting store, held so that none is renamed or
    // replaced while the run uses it.
    std::vector<std::unique_ptr<CFileHandle>> held;
    // The URLs' folders among them, each checked once.
    std::vector<std::wstring> heldUrlFolders;
};
RunStore g_runStore;
SRWLOCK g_storeLock = SRWLOCK_INIT;

class CStoreLock
{
public:
    CStoreLock() { AcquireSRWLockExclusive(&g_storeLock); }
    ~CStoreLock() { ReleaseSRWLockExclusive(&g_storeLock); }
    CStoreLock(const CStoreLock&) = delete;
    CStoreLock& operator=(const CStoreLock&) = delete;
};

// Opens one level, made by this run or found, and holds it; why it is
// refused otherwise, in the words of the log.
LPCWSTR HoldStoreLevel(const std::wstring& strFolder, FolderTrustLevel nLevel, bool fCreate, bool fOwnAccess)
{
    bool fMade = false;
    if (fCreate)
    {
        const DWORD dwMade = fOwnAccess ? CreateSecureFolder(strFolder.c_str())
                                        : (CreateDirectoryW(strFolder.c_str(), nullptr) ? ERROR_SUCCESS : GetLastError());
        if (dwMade != ERROR_SUCCESS && dwMade != ERROR_ALREADY_EXISTS)
        {
            return L"it cannot be made";
        }
        fMade = dwMade == ERROR_SUCCESS;
    }
    std::unique_ptr<CFileHandle> folder(new (std::nothrow) CFileHandle());
    if (!folder)
    {
        return L"there is no memory";
    }
    const DWORD dwOpened = OpenHeldFolder(strFolder.c_str(), folder.get());
    if (dwOpened == ERROR_CANT_ACCESS_FILE)
    {
        return L"it is a link or no folder";
    }
    if (dwOpened != ERROR_SUCCESS)
    {
        return L"it cannot be opened";
    }
    // A folder this run made inside held, trusted parents is its own.
    if (!fMade && !g_overrides.pfnIsHeldFolderTrusted(folder->Get(), nLevel))
    {
        return L"others own it or may write to it";
    }
    g_runStore.held.push_back(std::move(folder));
    return nullptr;
}

// One line for the administrator: which folder, and why.
void LogStoreRefused(const std::wstring& strFolder, LPCWSTR szWhy)
{
    CSetupLog::Instance().Info(L"The download store %s is not used: %s; downloads are kept for this run only",
                               strFolder.c_str(), szWhy);
}

// The lasting store, every level checked and held; false with the reason
// logged once when any level fails, and nothing held.
bool HoldLastingStore(std::wstring* pstrFolder)
{
    WCHAR szCommon[MAX_PATH] = {};
    if (g_overrides.szCommonDataFolder)
    {
        SafeCopy(szCommon, MAX_PATH, g_overrides.szCommonDataFolder);
    }
    else if (!SHGetSpecialFolderPathW(nullptr, szCommon, CSIDL_COMMON_APPDATA, FALSE))
    {
        return false;
    }
    std::wstring strFolder = szCommon;
    while (!strFolder.empty() && strFolder.back() == L'\\')
    {
        strFolder.pop_back();
    }
    LPCWSTR szWhy = HoldStoreLevel(strFolder, FolderTrustLevelParent, false, false);
    for (const StoreLevel& level : c_rgStoreLevels)
    {
        if (szWhy)
        {
            break;
        }
        strFolder += level.szName;
        szWhy = HoldStoreLevel(strFolder, level.nLevel, true, level.nLevel == FolderTrustLevelOwn);
    }
    if (szWhy)
    {
        LogStoreRefused(strFolder, szWhy);
        g_runStore.held.clear();
        return false;
    }
    *pstrFolder = strFolder + L"\\";
    return true;
}

// Partial files untouched for this long serve no run: their server has
// long moved on, and they only fill the disk.
constexpr ULONGLONG c_ullStaleAge100ns = 30ull * 24 * 60 * 60 * 10000000;

// Removes what earlier runs left and no run will continue: partial files
// (and their records) untouched for 30 days, and folders left empty.
void PruneStaleDownloads(const std::wstring& strStore)
{
    FILETIME ftNow = {};
    GetSystemTimeAsFileTime(&ftNow);
    const ULONGLONG ullNow = (static_cast<ULONGLONG>(ftNow.dwHighDateTime) << 32) | ftNow.dwLowDateTime;
    WIN32_FIND_DATAW folder = {};
    HANDLE hFolders = FindFirstFileW((strStore + L"*").c_str(), &folder);
    for (BOOL fMore = hFolders != INVALID_HANDLE_VALUE; fMore; fMore = FindNextFileW(hFolders, &folder))
    {
        if (!(folder.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || (folder.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
            folder.cFileName[0] == L'.')
        {
            continue;
        }
        const std::wstring strUrlFolder = strStore + folder.cFileName + L"\\";
        WIN32_FIND_DATAW file = {};
        HANDLE hFiles = FindFirstFileW((strUrlFolder + L"*").c_str(), &file);
        for (BOOL fFile = hFiles != INVALID_HANDLE_VALUE; fFile; fFile = FindNextFileW(hFiles, &file))
        {
            const ULONGLONG ullWritten =
                (static_cast<ULONGLONG>(file.ftLastWriteTime.dwHighDateTime) << 32) | file.ftLastWriteTime.dwLowDateTime;
            if (!(file.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && ullNow > ullWritten + c_ullStaleAge100ns)
            {
                DeleteFileW((strUrlFolder + file.cFileName).c_str());
            }
        }
        if (hFiles != INVALID_HANDLE_VALUE)
        {
            FindClose(hFiles);
        }
        RemoveDirectoryW(strUrlFolder.c_str());
    }
    if (hFolders != INVALID_HANDLE_VALUE)
    {
        FindClose(hFolders);
    }
}

// A working folder of this run serves instead of the lasting store.
void FallBackToRunFolder()
{
    g_runStore.held.clear();
    g_runStore.heldUrlFolders.clear();
    WCHAR szFolder[MAX_PATH] = {};
    g_runStore.dwResult = CreateWorkFolder(szFolder, MAX_PATH);
    g_runStore.strFolder = szFolder;
    g_runStore.fRunOnly = true;
}

DWORD GetStoreFolder(std::wstring* pstrFolder)
{
    if (!g_runStore.fChosen)
    {
        g_runStore.fChosen = true;
        if (g_overrides.pfnIsProcessElevated() && HoldLastingStore(&g_runStore.strFolder))
        {
            PruneStaleDownloads(g_runStore.strFolder);
        }
        else
        {
            FallBackToRunFolder();
        }
    }
    *pstrFolder = g_runStore.strFolder;
    return g_runStore.dwResult;
}
}

void NoteStoredDownload(const std::wstring& strFile)
{
    CStoreLock lock;
    g_runStore.files.push_back(strFile);
}

namespace
{
// Deletes one download of this run and what lies beside it, naming it in
// the log when it was there.
void DiscardDownload(const std::wstring& strFile)
{
    const bool fThere = GetFileAttributesW(strFile.c_str()) != INVALID_FILE_ATTRIBUTES;
    for (LPCWSTR szSuffix : {L"", L".validator", L".piece"})
    {
        DeleteFileW((strFile + szSuffix).c_str());
    }
    if (fThere)
    {
        CSetupLog::Instance().Info(L"Discarded: %s", strFile.c_str());
    }
}
}

void DeleteRunDownloads(bool fDiscardAll)
{
    CStoreLock lock;
    // The folders are let go first: a held one could not be removed.
    g_runStore.held.clear();
    if (fDiscardAll)
    {
        // Before the run's folder goes, so that the log can name them.
        for (const std::vector<std::wstring>* pFiles : {&g_runStore.partials, &g_runStore.files})
        {
            for (const std::wstring& strFile : *pFiles)
            {
                DiscardDownload(strFile);
            }
        }
    }
    if (g_runStore.fRunOnly)
    {
        DeleteFolderTree(g_runStore.strFolder.c_str());
    }
    for (const std::vector<std::wstring>* pFiles : {&g_runStore.files, &g_runStore.partials})
    {
        for (const std::wstring& strFile : *pFiles)
        {
            if (pFiles == &g_runStore.files)
            {
                DeleteFileW(strFile.c_str());
            }
            // Its folder goes with it unless another run's bytes wait there.
            RemoveDirectoryW(strFile.substr(0, strFile.rfind(L'\\')).c_str());
        }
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
    CStoreLock lock;
    std::wstring strFolder;
    DWORD dwResult = GetStoreFolder(&strFolder);
    if (dwResult != ERROR_SUCCESS)
    {
        return dwResult;
    }
    strFolder += HashUrlForStore(szUrl);
    if (!g_runStore.fRunOnly && std::find(g_runStore.heldUrlFolders.begin(), g_runStore.heldUrlFolders.end(),
                                          strFolder) == g_runStore.heldUrlFolders.end())
    {
        if (LPCWSTR szWhy = HoldStoreLevel(strFolder, FolderTrustLevelOwn, true, true))
        {
            // Bytes in a folder that others could write are no run's bytes.
            LogStoreRefused(strFolder, szWhy);
            FallBackToRunFolder();
            if (g_runStore.dwResult != ERROR_SUCCESS)
            {
                return g_runStore.dwResult;
            }
            strFolder = g_runStore.strFolder + HashUrlForStore(szUrl);
        }
        else
        {
            g_runStore.heldUrlFolders.push_back(strFolder);
        }
    }
    if (g_runStore.fRunOnly)
    {
        dwResult = CreateSecureFolder(strFolder.c_str());
        if (dwResult != ERROR_SUCCESS && dwResult != ERROR_ALREADY_EXISTS)
        {
            return dwResult;
        }
    }
    *pstrPartial = strFolder + L"\\" + SelectStoredFileName(szInstall) + L".partial";
    if (pstrPartial->size() >= MAX_PATH)
    {
        return ERROR_FILENAME_EXCED_RANGE;
    }
    g_runStore.partials.push_back(*pstrPartial);
    return ERROR_SUCCESS;
}
