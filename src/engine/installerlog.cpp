#include "engine/installerlog.h"
#include "diag/setuplog.h"
#include "engine/workfolder.h"
#include "platform/overrides.h"

namespace
{
// Whether the folder of szPath admits no other account's files.
bool IsPrivateFolderOf(const std::wstring& strPath)
{
    const size_t iName = strPath.find_last_of(L"\\/");
    if (iName == std::wstring::npos)
    {
        return false;
    }
    CFileHandle folder;
    return OpenHeldFolder(strPath.substr(0, iName).c_str(), &folder) == ERROR_SUCCESS &&
           g_overrides.pfnIsHeldFolderTrusted(folder.Get(), FolderTrustLevelPrivate);
}

// The run's own folder for the logs, made once; the install thread alone
// makes installer logs, but a lock costs nothing beside an installer.
SRWLOCK g_logFolderLock = SRWLOCK_INIT;
WCHAR g_szRunLogFolder[MAX_PATH];
}

std::wstring CreateInstallerLog(LPCWSTR szKey)
{
    CSetupLog& log = CSetupLog::Instance();
    const std::wstring strSetupLog = log.GetReadersPath();
    if (strSetupLog.empty() || !g_overrides.pfnIsProcessElevated() || IsPrivateFolderOf(strSetupLog))
    {
        return log.CreatePackageLog(szKey);
    }
    AcquireSRWLockExclusive(&g_logFolderLock);
    if (!g_szRunLogFolder[0] && CreateWorkFolder(g_szRunLogFolder, MAX_PATH) == ERROR_SUCCESS)
    {
        log.Info(L"The installers' logs are kept in %s: others may write where the setup log lies",
                 g_szRunLogFolder);
    }
    std::wstring strLog = g_szRunLogFolder[0] ? log.CreatePackageLog(szKey, g_szRunLogFolder) : std::wstring();
    ReleaseSRWLockExclusive(&g_logFolderLock);
    return strLog;
}
