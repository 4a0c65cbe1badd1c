/*
 * Installs one package by the type its file's extension names: .msi files go to the Windows
 * Installer through CMsiLibrary, and .exe and .zip files go to their own runners. For an .msi, the
 * installer's own interface is turned off and InstallerUiHandler receives its messages with the
 * wizard link as context. REBOOT=ReallySuppress is added unless REBOOT is set already, and a
 * verbose installer log is on for the install only. Results 3010 and 1641 are marked on the
 * package and become success, while any other failure is stored in the package and shown in a box.
 */
#include "engine/install.h"
#include "engine/installerlog.h"
#include "diag/heapstr.h"
#include "diag/msgbox.h"
#include "diag/trace.h"
#include "diag/safestr.h"
#include "diag/setuplog.h"
#include "engine/exec.h"
#include "engine/zip.h"
#include "platform/msiservice.h"
#include "engine/installerui.h"
#include "engine/runlink.h"

namespace
{
constexpr DWORD c_dwUiFilter = 0x02007FFF;

// Everything the installer can tell: its log is what explains a 1603.
constexpr DWORD c_dwVerboseLog = INSTALLLOGMODE_FATALEXIT | INSTALLLOGMODE_ERROR | INSTALLLOGMODE_WARNING |
                                 INSTALLLOGMODE_USER | INSTALLLOGMODE_INFO | INSTALLLOGMODE_RESOLVESOURCE |
                                 INSTALLLOGMODE_OUTOFDISKSPACE | INSTALLLOGMODE_ACTIONSTART |
                                 INSTALLLOGMODE_ACTIONDATA | INSTALLLOGMODE_COMMONDATA | INSTALLLOGMODE_PROPERTYDUMP |
                                 INSTALLLOGMODE_VERBOSE;

// Turns the installer's verbose log on, beside the setup log; the path, or
// empty where the installer cannot log.
std::wstring EnableInstallerLog(const CMsiLibrary& msi, const CPackageInfo* pPackage)
{
    // An empty path, a library without the logging entry point, or a refusal from it leaves the
    // install without a log but never fails the install.
    std::wstring strLog = CreateInstallerLog(pPackage->szKey);
    // Appended to: the file is the setup's own, made a moment ago.
    if (strLog.empty() || !msi.pfnEnableLogW ||
        msi.pfnEnableLogW(c_dwVerboseLog, strLog.c_str(), INSTALLLOGATTRIBUTES_APPEND) != ERROR_SUCCESS)
    {
        return std::wstring();
    }
    return strLog;
}
}

bool HasMsiProperty(LPCWSTR szProperties, LPCWSTR szName)
{
    if (!szProperties || !szName || !szName[0])
    {
        return false;
    }
    const size_t cchName = wcslen(szName);
    // fQuoted says whether p is inside a quoted value, and fTokenStart whether p starts a name: at
    // the beginning, or right after a blank outside quotes. In A="x REBOOT=1" REBOOT=Force only
    // the second REBOOT matches.
    bool fQuoted = false;
    bool fTokenStart = true;
    for (LPCWSTR p = szProperties; *p; ++p)
    {
        // The name must be followed directly by =, so MYREBOOT=1, REBOOTX=1 and REBOOT =1 do not
        // count.
        if (!fQuoted && fTokenStart && wcsncmp(p, szName, cchName) == 0 && p[cchName] == L'=')
        {
            return true;
        }
        if (*p == L'"')
        {
            fQuoted = !fQuoted;
        }
        fTokenStart = !fQuoted && (*p == L' ' || *p == L'\t');
    }
    return false;
}

std::wstring ComposeMsiProperties(LPCWSTR szProperties)
{
    std::wstring strProperties = szProperties ? szProperties : L"";
    if (HasMsiProperty(szProperties, L"REBOOT"))
    {
        return strProperties;
    }
    // "A=1" becomes "A=1 REBOOT=ReallySuppress", while null or empty properties give
    // REBOOT=ReallySuppress alone.
    if (!strProperties.empty() && strProperties.back() != L' ')
    {
        strProperties += L' ';
    }
    return strProperties + L"REBOOT=ReallySuppress";
}

PackageFileType GetPackageFileType(LPCWSTR szPath)
{
    if (!szPath)
    {
        return FileTypeUnknown;
    }
    size_t cch = wcslen(szPath);
    // Only the last four characters are compared, so a whole path and a bare extension such as
    // .msi both work.
    if (cch < 4)
    {
        return FileTypeUnknown;
    }
    LPCWSTR szExtension = szPath + cch - 4;
    if (IsTextEqualNoCase(szExtension, L".msi"))
    {
        return FileTypeMsi;
    }
    if (IsTextEqualNoCase(szExtension, L".exe"))
    {
        return FileTypeExe;
    }
    if (IsTextEqualNoCase(szExtension, L".zip"))
    {
        return FileTypeZip;
    }
    return FileTypeUnknown;
}

DWORD InstallMsiPackage(CPackageInfo* pPackage, LPCWSTR szMsiPath, CRunLink* pLink, HINSTANCE hInstance)
{
    CMsiLibrary msi;
    // A library that fails to load or lacks the install entry points ends with the generic failure
    // box before any installer state is set.
    if (msi.Load() != ERROR_SUCCESS || !msi.HasInstallEntryPoints())
    {
        ReportErrorById(hInstance, pLink->GetOwnerWindow(), pPackage->szProductName, IDS_MSI_UPGRADE_FAILED);
        return ERROR_INSTALL_FAILURE;
    }
    // The trace has always said FULL; the level set is NONE, so that the
    // wizard's handler is the only user interface.
    DebugMsg(L"[Info] Setting Internal UI level to FULL...\n");
    msi.pfnSetInternalUI(INSTALLUILEVEL_NONE, nullptr);
    // pLink becomes the context that InstallerUiHandler receives with each message during the
    // install.
    msi.pfnSetExternalUIW(InstallerUiHandler, c_dwUiFilter, pLink);
    DebugMsg(L"[Info] Calling MsiInstallProduct with szInstallPath = %s", szMsiPath);
    DebugMsg(L" and szCommandLine = %s\n", pPackage->szProperties ? pPackage->szProperties : L"{null}");

    // Without a user interface the installer would restart the machine by
    // itself, in the middle of the chain and whatever /norestart says.
    std::wstring strCommandLine = ComposeMsiProperties(pPackage->szProperties);
    LPCWSTR szName = pPackage->szProductName ? pPackage->szProductName : L"";
    const std::wstring strInstallerLog = EnableInstallerLog(msi, pPackage);
    CSetupLog::Instance().Info(L"%s: installing %s with the properties \"%s\"; the installer's log: %s", szName,
                               szMsiPath, strCommandLine.c_str(),
                               strInstallerLog.empty() ? L"(none)" : strInstallerLog.c_str());
    const ULONGLONG ullStart = GetTickCount64();
    // The installer takes a writable command line. strCommandLine always holds REBOOT=, so it is
    // never empty and &strCommandLine[0] is valid.
    UINT uResult = msi.pfnInstallProductW(szMsiPath, &strCommandLine[0]);
    if (!strInstallerLog.empty())
    {
        // Logging is switched off after the install so that later installer calls in this process
        // do not append to this package's log.
        msi.pfnEnableLogW(0, nullptr, 0);
    }
    CSetupLog::Instance().Info(L"%s: the Windows Installer returned %u (%s) after %I64u ms", szName, uResult,
                               DescribeInstallerResult(uResult), GetElapsedMs(ullStart));
    if (uResult == ERROR_SUCCESS_REBOOT_REQUIRED || uResult == ERROR_SUCCESS_REBOOT_INITIATED)
    {
        // The restart need is noted before the result becomes ERROR_SUCCESS, so the caller and the
        // trace see 0.
        NoteRestartNeed(pPackage, uResult == ERROR_SUCCESS_REBOOT_REQUIRED ? RestartNeedPending : RestartNeedStarted);
        uResult = ERROR_SUCCESS;
    }
    else if (uResult != ERROR_SUCCESS)
    {
        // Only other failures are kept as the package's error and shown to the user.
        pPackage->dwError.store(uResult);
        ReportMsiError(uResult, pLink->GetOwnerWindow(), pPackage->szProductName, hInstance, msi.GetModule());
    }
    DebugMsgInt(L"[Info] MsiInstallProduct returned %d\n", static_cast<int>(uResult));
    return uResult;
}

DWORD InstallPackage(CPackageInfo* pPackage, CRunLink* pLink, HINSTANCE hInstance)
{
    // The path is loaded once, so the split and the install use the same string.
    LPCWSTR szLocalFile = pPackage->szLocalFile.load();
    WCHAR szDrive[MAX_PATH];
    WCHAR szFolder[MAX_PATH];
    WCHAR szName[MAX_PATH];
    WCHAR szExtension[MAX_PATH];
    // Every part fits its buffer when the whole path does; the extension
    // has a tighter limit of its own.
    bool fSplit = szLocalFile && wcslen(szLocalFile) < MAX_PATH;
    if (fSplit)
    {
        _wsplitpath(szLocalFile, szDrive, szFolder, szName, szExtension);
        fSplit = wcslen(szExtension) < 256;
    }
    if (!fSplit)
    {
        ReportErrorById(hInstance, pLink->GetOwnerWindow(), pPackage->szProductName, IDS_MSI_UPGRADE_FAILED);
        return ERROR_INSTALL_FAILURE;
    }
    switch (GetPackageFileType(szExtension))
    {
    case FileTypeMsi:
        return InstallMsiPackage(pPackage, szLocalFile, pLink, hInstance);
    case FileTypeExe:
        return RunExecutablePackage(pPackage, szLocalFile, pLink);
    case FileTypeZip:
        return InstallZipPackage(pPackage, hInstance, szLocalFile, pLink);
    default:
        // An unknown extension returns ERROR_FILE_NOT_FOUND without a box, unlike a path that
        // cannot be split.
        return ERROR_FILE_NOT_FOUND;
    }
}
