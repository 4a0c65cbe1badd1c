/*
 * Installs a zip package by unpacking the archive into a fresh working folder, capped at the
 * volume's free space. It then runs the file the package names inside it, as an executable or an
 * MSI installer chosen by its extension. The folder and everything in it are deleted when the
 * function returns, after the install step.
 */
#include "engine/zip.h"
#include "diag/safestr.h"
#include "engine/exec.h"
#include "engine/install.h"
#include "engine/runlink.h"
#include "engine/workfolder.h"

DWORD InstallZipPackage(CPackageInfo* pPackage, HINSTANCE hInstance, LPCWSTR szArchive, CRunLink* pLink)
{
    CWorkFolder folder;
    if (folder.Create() != ERROR_SUCCESS)
    {
        return ERROR_INSTALL_FAILURE;
    }
    LPCWSTR szFolder = folder.GetPath();
    // What the entries declare must fit the volume before a byte is
    // written: a digest is optional, and a bomb would fill the disk.
    ULARGE_INTEGER uliFree = {};
    // When the free space cannot be read, ~0ULL is passed, which ExtractOpenArchive treats as no
    // limit.
    const ULONGLONG cbFree = GetDiskFreeSpaceExW(szFolder, &uliFree, nullptr, nullptr) ? uliFree.QuadPart : ~0ULL;
    pLink->StartMarquee();
    DWORD dwResult = ExtractZipArchive(szArchive, szFolder, cbFree);
    pLink->StopMarquee();
    if (dwResult == ERROR_SUCCESS)
    {
        WCHAR szFile[MAX_PATH] = {};
        LPCWSTR szInner = pPackage->szInstallZip ? pPackage->szInstallZip : L"";
        LPCWSTR pDot = nullptr;
        if (SUCCEEDED(SafeCopy(szFile, MAX_PATH, szFolder)) && SUCCEEDED(SafeAppend(szFile, MAX_PATH, szInner)))
        {
            // The last dot in the whole path decides the kind: "bin\setup.EXE" gives ".EXE",
            // matched without regard to case. A failed copy leaves pDot null.
            pDot = wcsrchr(szFile + 1, L'.');
        }
        if (pDot && IsTextEqualNoCase(pDot, L".exe"))
        {
            dwResult = RunExecutablePackage(pPackage, szFile, pLink);
        }
        else if (pDot && IsTextEqualNoCase(pDot, L".msi"))
        {
            dwResult = InstallMsiPackage(pPackage, szFile, pLink, hInstance);
        }
        else
        {
            // A missing or unknown extension fails the install.
            dwResult = ERROR_INSTALL_FAILURE;
        }
    }
    return dwResult;
}
