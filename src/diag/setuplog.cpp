/*
 * Keeps one process-wide setup log: Open makes a fresh file in the temp folder and writes a start
 * line, and Write, Info and Error then format each message and write it after a time, user and
 * computer prefix. Every write and every change of handles happens under m_csWrite, so that lines
 * from several threads never interleave. Until Open succeeds, and again after Close, writes are
 * dropped. AddCopy mirrors later lines into a second file. Close writes an end line, closes both
 * handles and moves the temporary file to SETUP_LOG_NAME in the same folder.
 */
#include "diag/setuplog.h"
#include "diag/heapstr.h"
#include "diag/safestr.h"
#include <shlwapi.h>

namespace
{
// Holds the log's lock for one scope.
class CLogLock
{
public:
    explicit CLogLock(CRITICAL_SECTION& cs) : m_cs(cs) { EnterCriticalSection(&m_cs); }
    ~CLogLock() { LeaveCriticalSection(&m_cs); }
    CLogLock(const CLogLock&) = delete;
    CLogLock& operator=(const CLogLock&) = delete;

private:
    CRITICAL_SECTION& m_cs;
};
}

// Constructed during static initialisation, so Instance can hand it out before any thread starts.
CSetupLog CSetupLog::s_log;

CSetupLog& CSetupLog::Instance()
{
    return s_log;
}

CSetupLog::CSetupLog() : m_hFile(INVALID_HANDLE_VALUE), m_hCopy(INVALID_HANDLE_VALUE)
{
    InitializeCriticalSection(&m_csWrite);
}

CSetupLog::~CSetupLog()
{
    // The lock stays: a worker thread that outlived the run may still try
    // to write, and finds the log closed.
    Close();
}

std::wstring CSetupLog::GetPath() const
{
    // Reads m_hFile without the lock, so it only shows whether the log was open at that moment.
    return m_hFile == INVALID_HANDLE_VALUE ? std::wstring() : m_strPath;
}

bool CSetupLog::Open()
{
    // A second Open keeps the current file and writes no second start line.
    if (m_hFile != INVALID_HANDLE_VALUE)
    {
        return true;
    }
    WCHAR szFolder[MAX_PATH] = {};
    DWORD cchFolder = GetTempPathW(MAX_PATH, szFolder);
    // GetTempPathW returns the size it needs when the buffer is too small, so a count above
    // MAX_PATH is a failure too.
    if (cchFolder == 0 || cchFolder > MAX_PATH)
    {
        return false;
    }
    WCHAR szName[MAX_PATH] = {};
    if (!GetTempFileNameW(szFolder, L"bltwsetup", 0, szName))
    {
        return false;
    }
    // The returned name is already a full path, so appending it keeps it.
    if (!PathAppendW(szFolder, szName))
    {
        return false;
    }
    HANDLE hFile = CreateFileW(szFolder, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                               CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE)
    {
        return false;
    }
    // INVALID_SET_FILE_POINTER can also be a valid position, so only a set last error marks a
    // failure.
    if (SetFilePointer(hFile, 0, nullptr, FILE_END) == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR)
    {
        CloseHandle(hFile);
        return false;
    }

    WCHAR szComputer[MAX_PATH] = {};
    DWORD cchComputer = MAX_PATH;
    // A missing name leaves an empty field in each prefix instead of failing Open.
    if (!GetComputerNameW(szComputer, &cchComputer))
    {
        szComputer[0] = L'\0';
    }
    WCHAR szUser[MAX_PATH] = {};
    DWORD cchUser = MAX_PATH;
    if (!GetUserNameW(szUser, &cchUser))
    {
        szUser[0] = L'\0';
    }
    {
        // The names are stored and the handle published together, so that another thread's Write
        // never sees an open file with empty names.
        CLogLock lock(m_csWrite);
        m_strPath = szFolder;
        m_strComputer = szComputer;
        m_strUser = szUser;
        m_hFile = hFile;
    }
    Write(L"=== Setup started on %s by %s ===\r\n", m_strComputer.c_str(), m_strUser.c_str());
    return true;
}

bool CSetupLog::AddCopy(LPCWSTR szPath)
{
    // With only FILE_APPEND_DATA, every write goes to the end, so whatever an existing copy held
    // is kept.
    HANDLE hCopy = CreateFileW(szPath, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                               nullptr);
    if (hCopy == INVALID_HANDLE_VALUE)
    {
        return false;
    }
    // Only one copy is kept: a later AddCopy closes the earlier copy's handle.
    CLogLock lock(m_csWrite);
    if (m_hCopy != INVALID_HANDLE_VALUE)
    {
        CloseHandle(m_hCopy);
    }
    m_hCopy = hCopy;
    m_strCopyPath = szPath;
    // The copy starts as the log did, so that it reads as a whole run.
    if (m_hFile != INVALID_HANDLE_VALUE)
    {
        WCHAR szStart[LOG_LINE_CAPACITY + 1];
        SafeFormat(szStart, ARRAYSIZE(szStart), L"=== Setup started on %s by %s ===\r\n", m_strComputer.c_str(),
                   m_strUser.c_str());
        WriteTo(m_hCopy, szStart, true);
    }
    return true;
}

bool CSetupLog::WriteText(LPCWSTR szText)
{
    // A failed write to the copy is ignored; the result reflects only the main file.
    if (m_hCopy != INVALID_HANDLE_VALUE)
    {
        WriteTo(m_hCopy, szText, false);
    }
    return WriteTo(m_hFile, szText, false);
}

bool CSetupLog::WriteTo(HANDLE hFile, LPCWSTR szText, bool fPrefixed)
{
    if (fPrefixed)
    {
        WCHAR szPrefix[LOG_LINE_CAPACITY + 1];
        FormatPrefix(szPrefix, ARRAYSIZE(szPrefix));
        // The prefix's own write result is dropped; only the text's write decides the return
        // value.
        WriteTo(hFile, szPrefix, false);
    }
    // Raw UTF-16 code units, with neither the terminator nor a byte order mark.
    DWORD cbText = static_cast<DWORD>(wcslen(szText) * sizeof(WCHAR));
    DWORD cbWritten = 0;
    return WriteFile(hFile, szText, cbText, &cbWritten, nullptr) != FALSE;
}

void CSetupLog::FormatPrefix(LPWSTR szPrefix, size_t cchPrefix) const
{
    SYSTEMTIME st = {};
    GetLocalTime(&st);
    // The date fields are unpadded, and the time is padded to two digits, e.g. hour 9, minute 5
    // and second 7 give "09:05:07".
    SafeFormat(szPrefix, cchPrefix, L"%d/%d/%d:%02d:%02d:%02d\t%s\t%s\t", st.wYear, st.wMonth, st.wDay, st.wHour,
               st.wMinute, st.wSecond, m_strUser.c_str(), m_strComputer.c_str());
}

void CSetupLog::WritePrefixed(LPCWSTR szMessage)
{
    WCHAR szPrefix[LOG_LINE_CAPACITY + 1];
    FormatPrefix(szPrefix, ARRAYSIZE(szPrefix));
    // The caller holds m_csWrite, so a prefix and its message stay together in both files.
    WriteText(szPrefix);
    WriteText(szMessage);
}

void CSetupLog::WriteLocked(LPCWSTR szFormat, va_list args)
{
    // The line buffer grows only for messages longer than its first size.
    size_t cchCapacity = LOG_LINE_CAPACITY;
    // The buffer starts at 4095 characters plus a terminator and doubles on each truncation (8190,
    // 16380, ...). A failed allocation ends the loop, and the message is lost without a word.
    CHeapString strLine(AllocString(cchCapacity + 1));
    while (strLine.Get())
    {
        va_list argsCopy;
        // Each formatting pass uses up its va_list, so every retry formats from a fresh copy.
        va_copy(argsCopy, args);
        bool fWhole = FormatBounded(strLine.Get(), cchCapacity + 1, szFormat, argsCopy);
        va_end(argsCopy);
        if (fWhole)
        {
            WritePrefixed(strLine.Get());
            return;
        }
        // Doubling past this would exceed SAFE_MAX_CAPACITY, so an oversized message is dropped
        // whole rather than cut.
        if (cchCapacity > SAFE_MAX_CAPACITY / 2)
        {
            return;
        }
        cchCapacity *= 2;
        strLine.Reset(AllocString(cchCapacity + 1));
    }
}

void CSetupLog::Write(LPCWSTR szFormat, ...)
{
    // The handle is checked under the lock, so Close cannot close it between the check and the
    // write.
    CLogLock lock(m_csWrite);
    if (m_hFile == INVALID_HANDLE_VALUE || !szFormat)
    {
        return;
    }
    va_list args;
    va_start(args, szFormat);
    WriteLocked(szFormat, args);
    va_end(args);
}

void CSetupLog::WriteLine(LPCWSTR szPrefix, LPCWSTR szFormat, va_list args)
{
    CLogLock lock(m_csWrite);
    if (m_hFile == INVALID_HANDLE_VALUE || !szFormat)
    {
        return;
    }
    // The prefix becomes part of the format, e.g. Info(L"copied %d", 3) writes "  Info: copied 3"
    // and "\n".
    const std::wstring strFormat = szPrefix + std::wstring(szFormat) + L"\n";
    WriteLocked(strFormat.c_str(), args);
}

void CSetupLog::Info(LPCWSTR szFormat, ...)
{
    va_list args;
    va_start(args, szFormat);
    WriteLine(L"  Info: ", szFormat, args);
    va_end(args);
}

void CSetupLog::Error(LPCWSTR szFormat, ...)
{
    va_list args;
    va_start(args, szFormat);
    WriteLine(L"  Installation Error: ", szFormat, args);
    va_end(args);
}

namespace
{
// The name the log takes when the process ends: SETUP_LOG_NAME beside the
// temporary file; empty when it does not fit a path.
std::wstring ComposeFinalPath(const std::wstring& strTemporary)
{
    WCHAR szFinal[MAX_PATH] = {};
    if (FAILED(SafeCopy(szFinal, MAX_PATH, strTemporary.c_str())) || !PathRemoveFileSpecW(szFinal) ||
        !PathAppendW(szFinal, SETUP_LOG_NAME))
    {
        return std::wstring();
    }
    return szFinal;
}
}

std::wstring CSetupLog::GetReadersPath() const
{
    // Locked because AddCopy can change m_strCopyPath.
    CLogLock lock(m_csWrite);
    if (!m_strCopyPath.empty())
    {
        return m_strCopyPath;
    }
    return ComposeFinalPath(m_strPath);
}

std::wstring CSetupLog::CreatePackageLog(LPCWSTR szKey, LPCWSTR szFolder) const
{
    std::wstring strLog = GetReadersPath();
    if (szFolder && !strLog.empty())
    {
        // Only the file name is kept and appended to szFolder as given, so szFolder needs its own
        // trailing separator.
        strLog = szFolder + strLog.substr(strLog.find_last_of(L"\\/") + 1);
    }
    // The first attempt has no number; the second adds "_2", and so on, up to 99 attempts.
    for (int nAttempt = 1; !strLog.empty() && nAttempt < 100; ++nAttempt)
    {
        std::wstring strPath = ComposeSideLogName(strLog, szKey, nAttempt);
        // Made here, so that nobody's file or link is written through.
        HANDLE hFile = CreateFileW(strPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (hFile != INVALID_HANDLE_VALUE)
        {
            CloseHandle(hFile);
            return strPath;
        }
        // Only a name that is already taken moves on to the next number; any other failure, such
        // as a missing folder, ends the search.
        if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS)
        {
            break;
        }
    }
    return std::wstring();
}

std::wstring ComposeSideLogName(const std::wstring& strLogPath, LPCWSTR szKey, int nAttempt)
{
    size_t iName = strLogPath.find_last_of(L"\\/");
    iName = iName == std::wstring::npos ? 0 : iName + 1;
    size_t iDot = strLogPath.rfind(L'.');
    // The dot must follow the last separator, so "C:\\a.b\\setup" has no extension and becomes
    // "C:\\a.b\\setup_package.log" for a null key.
    std::wstring strBase = iDot != std::wstring::npos && iDot > iName ? strLogPath.substr(0, iDot) : strLogPath;
    strBase += L"_";
    strBase += szKey && szKey[0] ? szKey : L"package";
    if (nAttempt > 1)
    {
        // The runtime's own formatter: std::to_wstring would link a second
        // printf family of some 20 KB into the setup.
        WCHAR szAttempt[16] = {};
        SafeFormat(szAttempt, ARRAYSIZE(szAttempt), L"_%d", nAttempt);
        strBase += szAttempt;
    }
    return strBase + L".log";
}

void CSetupLog::Close()
{
    // The end line and both handles are handled under the lock, and the rename comes after it.
    // m_strPath is kept, so GetReadersPath still names the final file, and a second Close returns
    // at once.
    std::wstring strTemporary;
    {
        CLogLock lock(m_csWrite);
        if (m_hFile == INVALID_HANDLE_VALUE)
        {
            return;
        }
        WritePrefixed(L"=== Setup ended ===\r\n\r\n");
        CloseHandle(m_hFile);
        m_hFile = INVALID_HANDLE_VALUE;
        if (m_hCopy != INVALID_HANDLE_VALUE)
        {
            CloseHandle(m_hCopy);
            m_hCopy = INVALID_HANDLE_VALUE;
        }
        strTemporary = m_strPath;
    }
    const std::wstring strFinal = ComposeFinalPath(strTemporary);
    if (!strFinal.empty())
    {
        // It replaces any earlier log of that name. If the move fails, the log stays under its
        // temporary name.
        MoveFileExW(strTemporary.c_str(), strFinal.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    }
}
