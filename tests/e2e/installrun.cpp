/*
 * Shared helpers for the end-to-end setup runs. They reset the machine by clearing server faults
 * and stub calls and uninstalling the test products. They drive a running setup past the licence
 * page to a later wizard page, then check its finish page, exit code and time limit. Failures go
 * through EXPECT and ADD_FAILURE so a test keeps going, and a wrong finish title appends the final
 * setup log. Other helpers read what runs leave behind: the log, the CRLF-separated stub call
 * record and the GUID-named folders in the temporary folder.
 */
#include "e2e/installrun.h"
#include "ui/wizard.h"
#include <string.h>

std::wstring ReadFinalLog()
{
    return ReadFileUtf16(GetTempFolder() + L"ProjectTessalSetup.log");
}

// Each search restarts one character after the last match, so overlapping matches count: "aaa"
// holds "aa" twice. An empty strPart matches at every position including the end, giving
// strText.size() + 1.
int CountOccurrences(const std::wstring& strText, const std::wstring& strPart)
{
    int n = 0;
    for (size_t i = strText.find(strPart); i != std::wstring::npos; i = strText.find(strPart, i + 1))
    {
        ++n;
    }
    return n;
}

// Children go first and depth-first, so each folder is empty when RemoveDirectoryW reaches it;
// return values of the delete calls are not checked.
void RemoveTree(const std::wstring& strFolder)
{
    ForEachEntry(strFolder, [&strFolder](const std::wstring& strName, bool fDirectory) {
        std::wstring strPath = strFolder + L"\\" + strName;
        SetFileAttributesW(strPath.c_str(), FILE_ATTRIBUTE_NORMAL);
        // Both branches of the conditional must have the same type, hence the cast of
        // DeleteFileW's result to void.
        fDirectory ? RemoveTree(strPath) : static_cast<void>(DeleteFileW(strPath.c_str()));
    });
    RemoveDirectoryW(strFolder.c_str());
}

// Only products found installed are uninstalled, so a fresh machine passes through with no
// uninstall call.
void ResetMachine()
{
    SetServerFaults("{}");
    ClearStubCalls();
    // Covers exactly the three product codes from installrun.h.
    for (LPCWSTR szCode : {c_szTessalCode, c_szMsxml32Code, c_szMsxml64Code})
    {
        if (IsProductInstalledForTest(szCode))
        {
            UninstallProduct(szCode);
        }
    }
}

int CountGuidFolders()
{
    WIN32_FIND_DATAW find = {};
    // The pattern matches names that start with '{' and end with '}'.
    HANDLE hFind = FindFirstFileW((GetTempFolder() + L"{*}").c_str(), &find);
    int n = 0;
    if (hFind != INVALID_HANDLE_VALUE)
    {
        do
        {
            // The licence folders stay by design; the extraction folders must not.
            std::wstring strIndex = GetTempFolder() + find.cFileName + L"\\BltwLicense.ini";
            // A file named in braces is skipped by the directory bit; a folder counts only while
            // it holds no BltwLicense.ini.
            if ((find.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                GetFileAttributesW(strIndex.c_str()) == INVALID_FILE_ATTRIBUTES)
            {
                ++n;
            }
        } while (FindNextFileW(hFind, &find));
        // FindClose is reached only for a valid handle, since a failed FindFirstFileW leaves
        // nothing to close.
        FindClose(hFind);
    }
    return n;
}

// A line matches when it starts with szName and contains a quote, and either szArguments is empty
// or the text after the line's last quote is one space followed by exactly szArguments. For
// example, a line ending in a quote and " /qb /norestart" matches "/qb /norestart" but not "/qb".
bool HasCall(const std::string& strCalls, const char* szName, const char* szArguments)
{
    size_t iLine = 0;
    while (iLine < strCalls.size())
    {
        size_t iEnd = strCalls.find("\r\n", iLine);
        std::string strLine = strCalls.substr(iLine, iEnd == std::string::npos ? std::string::npos : iEnd - iLine);
        // Skips the two CRLF characters; a last line with no terminator is still read and then
        // ends the loop.
        iLine = iEnd == std::string::npos ? strCalls.size() : iEnd + 2;
        size_t iQuote = strLine.rfind('"');
        if (strLine.compare(0, strlen(szName), szName) == 0 && iQuote != std::string::npos &&
            (szArguments[0] == '\0' || strLine.substr(iQuote + 1) == std::string(" ") + szArguments))
        {
            return true;
        }
    }
    return false;
}

CDisabledBuiltIns::CDisabledBuiltIns()
{
    // Each name gets an empty string, and sizeof(WCHAR) stores just its terminator; if the key
    // cannot be created, nothing is written.
    if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Wine\\DllOverrides", 0, nullptr, 0, KEY_WRITE, nullptr,
                        &m_hKey, nullptr) == ERROR_SUCCESS)
    {
        for (LPCWSTR szName : c_rgszNames)
        {
            RegSetValueExW(m_hKey, szName, 0, REG_SZ, reinterpret_cast<const BYTE*>(L""), sizeof(WCHAR));
        }
    }
}

// Removes only the values the constructor wrote, so other overrides under the key stay.
CDisabledBuiltIns::~CDisabledBuiltIns()
{
    if (m_hKey)
    {
        for (LPCWSTR szName : c_rgszNames)
        {
            RegDeleteValueW(m_hKey, szName);
        }
        RegCloseKey(m_hKey);
    }
}

SetupRunOptions CancelQuestionRun(int nAnswer)
{
    SetupRunOptions options;
    options.dwTimeoutMs = c_dwRunTimeoutMs;
    // The run's answerer gives nAnswer to the box keyed by these leading words of the cancel
    // question; strExe keeps its default.
    options.answers = {{L"Do you really want to terminate", nAnswer}};
    return options;
}

// Misses are reported with EXPECT, not ASSERT, because ASSERT cannot return a value; the caller
// gets null and decides. The licence page always has 30 seconds, whatever dwTimeoutMs is.
HWND AcceptLicenceAndWaitFor(CRunningSetup& setup, DriverPage nPage, DWORD dwTimeoutMs)
{
    HWND hLicence = WaitForPage(setup.GetProcessId(), DriverPageLicense, 30000);
    EXPECT_NE(nullptr, hLicence) << "the licence page never appeared";
    if (!hLicence)
    {
        return nullptr;
    }
    ClickButton(hLicence, IDC_BUTTON_LEFT);
    HWND hPage = WaitForPage(setup.GetProcessId(), nPage, dwTimeoutMs);
    EXPECT_NE(nullptr, hPage) << "the expected page never appeared";
    return hPage;
}

HWND AcceptLicence(CRunningSetup& setup)
{
    // The progress page gets 30 seconds, while RunToFinish allows the whole run's limit of 240000
    // ms.
    return AcceptLicenceAndWaitFor(setup, DriverPageProgress, 30000);
}

HWND RunToFinish(CRunningSetup& setup)
{
    return AcceptLicenceAndWaitFor(setup, DriverPageFinish, c_dwRunTimeoutMs);
}

SetupRunOptions FullRunOptions(LPCWSTR szExe)
{
    SetupRunOptions options;
    options.strExe = szExe;
    options.dwTimeoutMs = c_dwRunTimeoutMs;
    return options;
}

// A wrong title adds a failure but still returns the page, so the caller can close it.
HWND ExpectFinishPage(CRunningSetup& setup, LPCWSTR szTitle)
{
    HWND hFinish = RunToFinish(setup);
    EXPECT_NE(nullptr, hFinish) << "no finish page came";
    if (hFinish && GetControlText(hFinish, IDC_TITLE) != szTitle)
    {
        ADD_FAILURE() << "the finish page's title is not " << std::string(szTitle, szTitle + wcslen(szTitle));
    }
    return hFinish;
}

// pstrDetail is written only when a finish page came; otherwise it keeps what it held.
SetupRunResult RunAndCloseFinishPage(LPCWSTR szExe, LPCWSTR szTitle, std::wstring* pstrDetail)
{
    CRunningSetup setup(FullRunOptions(szExe));
    HWND hFinish = RunToFinish(setup);
    if (hFinish && pstrDetail)
    {
        *pstrDetail = GetControlText(hFinish, IDC_DETAIL);
    }
    return CloseFinishPage(setup, hFinish, szTitle);
}

SetupRunResult CloseFinishPage(CRunningSetup& setup, HWND hFinish, LPCWSTR szTitle)
{
    EXPECT_NE(nullptr, hFinish) << "no finish page with the title " << std::string(szTitle, szTitle + wcslen(szTitle));
    // With no page, the expected title stands in as the one seen, so a missing page is not
    // reported a second time as a title mismatch.
    const std::wstring strTitle = hFinish ? GetControlText(hFinish, IDC_TITLE) : std::wstring(szTitle);
    EXPECT_EQ(std::wstring(szTitle), strTitle);
    if (hFinish)
    {
        ClickButton(hFinish, IDC_BUTTON_RIGHT);
    }
    // The setup is waited for even without a page, so a timeout or a nonzero exit is reported as
    // well.
    SetupRunResult result = setup.Wait();
    EXPECT_FALSE(result.fTimedOut);
    EXPECT_EQ(0u, result.dwExitCode);
    if (strTitle != szTitle)
    {
        // A run that ended otherwise than expected is explained by its log.
        const std::wstring strLog = ReadFinalLog();
        ADD_FAILURE() << "the setup log:\n" << std::string(strLog.begin(), strLog.end());
    }
    return result;
}

// Uses the first occurrence of szName anywhere in strCalls and the first pair of quotes after it.
// No closed pair gives an empty string. Each byte is widened on its own, so only ASCII paths come
// through unchanged.
std::wstring FindStubProgramPath(const std::string& strCalls, const char* szName)
{
    size_t iLine = strCalls.find(std::string(szName));
    size_t iOpen = iLine == std::string::npos ? std::string::npos : strCalls.find('"', iLine);
    size_t iClose = iOpen == std::string::npos ? std::string::npos : strCalls.find('"', iOpen + 1);
    if (iClose == std::string::npos)
    {
        return std::wstring();
    }
    std::string strPath = strCalls.substr(iOpen + 1, iClose - iOpen - 1);
    return std::wstring(strPath.begin(), strPath.end());
}
