/*
 * Starts the installed product's program from its folder under Program Files, choosing that folder
 * by the machine's native processor architecture.
 */
#include "app/launch.h"
#include "diag/safestr.h"
#include <shellapi.h>
#include <shlobj.h>

bool GetProductFolder(WORD wProcessorArchitecture, LPWSTR szFolder, size_t cchFolder)
{
    int nFolder = 0;
    switch (wProcessorArchitecture)
    {
    // On a 64-bit machine the product lives in the 32-bit Program Files folder; any other
    // architecture returns false, and nothing starts.
    case PROCESSOR_ARCHITECTURE_AMD64:
    case PROCESSOR_ARCHITECTURE_IA64:
        nFolder = CSIDL_PROGRAM_FILESX86;
        break;
    case PROCESSOR_ARCHITECTURE_INTEL:
        nFolder = CSIDL_PROGRAM_FILES;
        break;
    default:
        return false;
    }
    WCHAR szProgramFiles[MAX_PATH] = {};
    return SHGetSpecialFolderPathW(nullptr, szProgramFiles, nFolder, FALSE) &&
           SUCCEEDED(SafeCopy(szFolder, cchFolder, szProgramFiles)) &&
           SUCCEEDED(SafeAppend(szFolder, cchFolder, L"\\Brantlow\\Project Tessal"));
}

void LaunchProduct()
{
    SYSTEM_INFO info = {};
    GetNativeSystemInfo(&info);
    WCHAR szFolder[MAX_PATH] = {};
    if (GetProductFolder(info.wProcessorArchitecture, szFolder, MAX_PATH))
    {
        // The folder is given as the working directory, and the result of the start is not
        // checked.
        ShellExecuteW(nullptr, L"open", L"bpts.exe", nullptr, szFolder, SW_SHOWNORMAL);
    }
}
