#pragma once
#include <windows.h>
#include <string>

// The process-wide setup log: UTF-16LE without a byte order mark, a
// temporary file while the run goes on, "ProjectTessalSetup.log" in the
// same folder once the process exits.
class CSetupLog
{
public:
    static CSetupLog& Instance();

    bool Open();
    // Writes every later line to this file too (created, or appended to),
    // after the start line; false when it cannot be opened.
    bool AddCopy(LPCWSTR szPath);
    void Write(LPCWSTR szFormat, ...);
    // One line of a step of the run: "  Info: " and the message, which
    // carries no line end of its own.
    void Info(LPCWSTR szFormat, ...);
    // One line of a failure: "  Installation Error: " and the message,
    // which carries no line end of its own.
    void Error(LPCWSTR szFormat, ...);
    void Close();

    // The temporary path while the log is open; empty otherwise.
    std::wstring GetPath() const;
    // Where the log ends up: its final name, or the /log copy when there
    // is one, which is where a deployment tool collects it.
    std::wstring GetReadersPath() const;
    // Makes the empty log of one package (the Windows Installer's log of
    // an .msi, say) beside the setup log, or in szFolder when given, under
    // the setup log's name and the key: always a new file, never one that
    // stood there or a link. Its path, or empty when none could be made.
    std::wstring CreatePackageLog(LPCWSTR szKey, LPCWSTR szFolder = nullptr) const;

private:
    CSetupLog();
    ~CSetupLog();
    CSetupLog(const CSetupLog&) = delete;
    CSetupLog& operator=(const CSetupLog&) = delete;

    // These expect the caller to hold m_csWrite.
    void WriteLocked(LPCWSTR szFormat, va_list args);
    void WriteLine(LPCWSTR szPrefix, LPCWSTR szFormat, va_list args);
    void WritePrefixed(LPCWSTR szMessage);
    bool WriteText(LPCWSTR szText);
    bool WriteTo(HANDLE hFile, LPCWSTR szText, bool fPrefixed);
    void FormatPrefix(LPWSTR szPrefix, size_t cchPrefix) const;

    HANDLE m_hFile;
    HANDLE m_hCopy;
    std::wstring m_strCopyPath;
    std::wstring m_strPath;
    std::wstring m_strComputer;
    std::wstring m_strUser;
    mutable CRITICAL_SECTION m_csWrite;

    // Made before any thread exists; destroyed at process exit, after the
    // entry function has returned, so the end line follows everything.
    static CSetupLog s_log;
};

constexpr size_t LOG_LINE_CAPACITY = 4095;
constexpr WCHAR SETUP_LOG_NAME[] = L"ProjectTessalSetup.log";

// The name of a package's log beside szLogPath: its name without the
// extension, "_", the key, and for the nth attempt (n > 1) "_n", then
// ".log" ("C:\\x\\setup.log", "TESSAL", 2 gives "C:\\x\\setup_TESSAL_2.log").
std::wstring ComposeSideLogName(const std::wstring& strLogPath, LPCWSTR szKey, int nAttempt);
