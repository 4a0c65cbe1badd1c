/*
 * Locates the test program's folder and files, reads on/off switches from the environment, and
 * reads files whole. Under Wine it makes and removes symbolic links by running host programs on
 * host paths and polling for the result.
 */
#include "support/testpaths.h"

std::wstring GetBinFolder()
{
    WCHAR szPath[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, szPath, MAX_PATH);
    std::wstring strPath(szPath);
    // Keeps the trailing separator: "C:\b\t.exe" gives "C:\b\"; a path with no separator gives
    // npos + 1, which is 0, and so an empty string.
    return strPath.substr(0, strPath.find_last_of(L"\\/") + 1);
}

std::wstring GetBinPath(LPCWSTR szName)
{
    return GetBinFolder() + szName;
}

std::wstring GetTempFolder()
{
    WCHAR szPath[MAX_PATH] = {};
    // The temp path comes back with a trailing backslash, so a file name can be appended directly.
    GetTempPathW(MAX_PATH, szPath);
    return szPath;
}

// Takes the raw bytes as UTF-16 with no byte order mark handling; an odd final byte is dropped, so
// 7 bytes give 3 characters.
std::wstring ReadFileUtf16(const std::wstring& strPath, bool* pfExists)
{
    HANDLE hFile = CreateFileW(strPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
    if (pfExists)
    {
        *pfExists = hFile != INVALID_HANDLE_VALUE;
    }
    if (hFile == INVALID_HANDLE_VALUE)
    {
        return std::wstring();
    }
    DWORD cbFile = GetFileSize(hFile, nullptr);
    std::wstring strText(cbFile / sizeof(WCHAR), L'\0');
    DWORD cbRead = 0;
    if (cbFile >= sizeof(WCHAR))
    {
        // Skipped for files shorter than one character, so an empty or one-byte file yields an
        // empty string.
        ReadFile(hFile, &strText[0], static_cast<DWORD>(strText.size() * sizeof(WCHAR)), &cbRead, nullptr);
    }
    CloseHandle(hFile);
    strText.resize(cbRead / sizeof(WCHAR));
    return strText;
}

bool IsNative64Bit()
{
    SYSTEM_INFO info = {};
    GetNativeSystemInfo(&info);
    // True only for an x64 system; other 64-bit architectures count as not native 64-bit.
    return info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64;
}

CDataModule::CDataModule(LPCWSTR szExeName)
    : m_hModule(LoadLibraryExW(GetBinPath(szExeName).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE))
{
}

CDataModule::~CDataModule()
{
    if (m_hModule)
    {
        FreeLibrary(m_hModule);
    }
}

namespace
{
bool IsSwitchSet(LPCWSTR szName)
{
    WCHAR szValue[8] = {};
    // Only the first character counts: "1" and "10" turn the switch on, "0" or an unset variable
    // do not.
    return GetEnvironmentVariableW(szName, szValue, 8) > 0 && szValue[0] == L'1';
}
}

bool IsStressRun()
{
    return IsSwitchSet(L"TESSAL_STRESS");
}

bool IsMainConfiguration()
{
    // A 32-bit test program on a 64-bit system, or the switch forced on.
    return (sizeof(void*) == 4 && IsNative64Bit()) || IsSwitchSet(L"TESSAL_MAIN_CONFIG");
}

namespace
{
std::string GetHostPath(const std::wstring& strPath)
{
    using PFN_GET_UNIX_FILE_NAME = char*(CDECL*)(LPCWSTR);
    // This export exists only under Wine; elsewhere the lookup fails and the path comes back
    // empty.
    auto pfnGet = reinterpret_cast<PFN_GET_UNIX_FILE_NAME>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    char* szHost = pfnGet ? pfnGet(strPath.c_str()) : nullptr;
    std::string strHost = szHost ? szHost : "";
    if (szHost)
    {
        // The returned string was allocated on the process heap and must be freed there.
        HeapFree(GetProcessHeap(), 0, szHost);
    }
    return strHost;
}

// Runs a host program and waits until the link is there or gone.
bool RunHostProgram(const std::wstring& strProgram, const std::string& strArguments, const std::wstring& strLink,
                    bool fLinkExpected)
{
    std::wstring strCommandLine = strProgram + L" " + std::wstring(strArguments.begin(), strArguments.end());
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    // The host program is reached through Wine's Z: drive, which maps the host's root.
    if (!CreateProcessW((L"Z:" + strProgram).c_str(), &strCommandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
    {
        return false;
    }
    // A host program runs without a Windows process: the handles that come
    // back are then null or stale values that name other objects of this
    // process (a registry key of the picture decoder, once). Only a handle
    // that is what it claims to be is closed.
    if (process.hThread && GetThreadId(process.hThread) == process.dwThreadId)
    {
        CloseHandle(process.hThread);
    }
    if (process.hProcess && GetProcessId(process.hProcess) == process.dwProcessId)
    {
        CloseHandle(process.hProcess);
    }
    // The host process's handle does not tell when it is done: its effect does.
    for (int i = 0; i < 100; ++i)
    {
        DWORD dwAttributes = GetFileAttributesW(strLink.c_str());
        bool fIsLink = dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
        if (fIsLink == fLinkExpected)
        {
            return true;
        }
        Sleep(50);
    }
    return false;
}

std::string Quote(const std::string& str)
{
    return "\"" + str + "\"";
}
}

bool MakeSymbolicLink(const std::wstring& strLink, const std::wstring& strTarget)
{
    std::string strHostLink = GetHostPath(strLink);
    std::string strHostTarget = GetHostPath(strTarget);
    // Fails without running anything when either path has no host form, such as outside Wine.
    return !strHostLink.empty() && !strHostTarget.empty() &&
           RunHostProgram(L"/bin/ln", "-s " + Quote(strHostTarget) + " " + Quote(strHostLink), strLink, true);
}

bool RemoveSymbolicLink(const std::wstring& strLink)
{
    std::string strHostLink = GetHostPath(strLink);
    // rm -f also succeeds when no link is there; the wait then ends at once.
    return !strHostLink.empty() && RunHostProgram(L"/bin/rm", "-f " + Quote(strHostLink), strLink, false);
}
