/*
 * Keeps library loading inside the system folder. RestrictDllSearch narrows the process's search
 * order. LoadSystemLibrary loads by a full system-folder path that ComposeSystemFilePath builds,
 * and GetSystemExport and CSystemFunction build on it to bind exports that stay loaded.
 */
#include "platform/syslib.h"
#include "diag/safestr.h"
#include <initializer_list>

namespace
{
using PFN_SET_DEFAULT_DLL_DIRECTORIES = BOOL(WINAPI*)(DWORD);
using PFN_SET_DLL_DIRECTORY_W = BOOL(WINAPI*)(LPCWSTR);
CHECK_EXPORT_TYPE(PFN_SET_DLL_DIRECTORY_W, SetDllDirectoryW);
CHECK_EXPORT_TYPE(PFN_SET_DEFAULT_DLL_DIRECTORIES, SetDefaultDllDirectories);

FARPROC GetKernelExport(LPCSTR szName)
{
    // Kernel32 is mapped into every process; this loads nothing.
    HMODULE hKernel = GetModuleHandleW(L"kernel32.dll");
    return hKernel ? GetProcAddress(hKernel, szName) : nullptr;
}
}

void RestrictDllSearch()
{
    auto pfnSetDefault = reinterpret_cast<PFN_SET_DEFAULT_DLL_DIRECTORIES>(
        reinterpret_cast<void*>(GetKernelExport("SetDefaultDllDirectories")));
    // SetDefaultDllDirectories is looked up rather than imported because older systems lack it; if
    // the call fails, the code also falls through to the fallback.
    if (!pfnSetDefault || !pfnSetDefault(LOAD_LIBRARY_SEARCH_SYSTEM32))
    {
        // Older systems: at least take the current folder out of the search.
        auto pfnSetDllDirectory =
            reinterpret_cast<PFN_SET_DLL_DIRECTORY_W>(reinterpret_cast<void*>(GetKernelExport("SetDllDirectoryW")));
        if (pfnSetDllDirectory)
        {
            pfnSetDllDirectory(L"");
        }
    }
}

void PinSystemLibraries()
{
    // The handles are never freed, so both libraries stay mapped for the life of the process; a
    // failed load is ignored.
    for (LPCWSTR szName : {L"urlmon.dll", L"wininet.dll"})
    {
        LoadSystemLibrary(szName);
    }
}

DWORD ComposeSystemFilePath(PFN_GET_SYSTEM_DIRECTORY_W pfnGetSystemDirectory, LPCWSTR szName, LPWSTR szPath)
{
    szPath[0] = L'\0';
    // GetSystemDirectoryW returns the length without the terminator, or the size it needs when
    // MAX_PATH is too small, hence the upper test.
    UINT cchSystem = pfnGetSystemDirectory(szPath, MAX_PATH);
    if (cchSystem == 0 || cchSystem >= MAX_PATH)
    {
        szPath[0] = L'\0';
        return ERROR_PATH_NOT_FOUND;
    }
    // Example: a system folder of 19 characters, plus the backslash and the terminator, leaves
    // room for a name of up to 239 characters in the 260.
    return SUCCEEDED(SafeAppend(szPath, MAX_PATH, L"\\")) && SUCCEEDED(SafeAppend(szPath, MAX_PATH, szName))
               ? ERROR_SUCCESS
               : ERROR_BUFFER_OVERFLOW;
}

HMODULE LoadSystemLibrary(LPCWSTR szName)
{
    WCHAR szPath[MAX_PATH] = {};
    // Names with a backslash, slash or colon are refused, so a relative or drive path cannot lead
    // out of the system folder.
    if (!szName || wcspbrk(szName, L"\\/:") || ComposeSystemFilePath(&GetSystemDirectoryW, szName, szPath) != ERROR_SUCCESS)
    {
        return nullptr;
    }
    // A full path is never searched for.
    return LoadLibraryW(szPath);
}

FARPROC GetSystemExport(LPCWSTR szLibrary, LPCSTR szName, SystemLibraryLoad nLoad)
{
    // The reference is kept: callers hold on to the function.
    HMODULE hModule = nLoad == SystemLibraryBySideBySideName ? LoadLibraryW(szLibrary) : LoadSystemLibrary(szLibrary);
    return hModule ? GetProcAddress(hModule, szName) : nullptr;
}

bool CanLoadSystemFile(LPCWSTR szPath)
{
    HMODULE hModule = LoadLibraryW(szPath);
    if (!hModule)
    {
        return false;
    }
    // The probe keeps no reference of its own, so a file that loads is unmapped again unless
    // something else holds it.
    FreeLibrary(hModule);
    return true;
}

bool FindDllRedirection(LPCWSTR szModulePath, LPWSTR szRedirection, size_t cchRedirection)
{
    return szModulePath && SUCCEEDED(SafeCopy(szRedirection, cchRedirection, szModulePath)) &&
           SUCCEEDED(SafeAppend(szRedirection, cchRedirection, L".local")) &&
           GetFileAttributesW(szRedirection) != INVALID_FILE_ATTRIBUTES;
}
