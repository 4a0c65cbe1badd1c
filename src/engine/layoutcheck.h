#pragma once
#include <windows.h>
#include <string>
#include <vector>

struct CPackageInfo;

// A layout keeps a record of every file it placed, so that a later run can
// tell a whole file from one cut short or changed, also where the manifest
// stamps no digest: one line a file, its SHA-256, its size in bytes and its
// path in the layout. The manifest's digest, where it stamps one, outranks
// the record: the record only lies beside the files it describes.
constexpr WCHAR LAYOUT_RECORD_FILE[] = L"layout.sha256";

struct LayoutRecordEntry
{
    std::wstring strPath;
    ULONGLONG ullSize = 0;
    std::wstring strSha256;
};

// "<sha256> <size> <path>"; the reading is false for anything else.
std::wstring FormatLayoutRecordLine(const LayoutRecordEntry& entry);
bool ReadLayoutRecordLine(const std::wstring& strLine, LayoutRecordEntry* pEntry);

enum LayoutFileState
{
    LayoutFileStateMissing,
    LayoutFileStateWhole,
    LayoutFileStateWrong,
};

// What is known of one file of a layout.
struct LayoutFileFacts
{
    bool fExists;
    ULONGLONG ullSize;
    // Its SHA-256 as found; empty when it could not be read.
    LPCWSTR szActual;
    // The manifest's digest; null when it stamps none.
    LPCWSTR szStamped;
    // What the layout recorded when it placed the file; null when nothing.
    const LayoutRecordEntry* pRecorded;
};

// Whole when the file matches the stamped digest, or else what the layout
// recorded of it; a file of which nothing is known counts as whole.
LayoutFileState JudgeLayoutFile(const LayoutFileFacts& facts);

// The record of one layout folder. Read before the worker threads start;
// the download thread then adds to it and writes it after every file, so
// that an interrupted layout keeps the record of what it placed.
class CLayoutRecord
{
public:
    CLayoutRecord();
    // Reads the folder's record; a missing or unreadable one is empty.
    void Load(const std::wstring& strFolder);
    // A copy of the entry of one path, compared without regard to case.
    bool Find(LPCWSTR szPath, LayoutRecordEntry* pEntry) const;
    void Set(const LayoutRecordEntry& entry);
    DWORD Save() const;

private:
    std::wstring m_strPath;
    std::vector<LayoutRecordEntry> m_entries;
    mutable SRWLOCK m_lock;
};

// Reads the file of one layout entry and judges it. szActual receives its
// SHA-256 (empty when missing or unreadable), *pullSize its size.
LayoutFileState InspectLayoutFile(const CPackageInfo* pPackage, const std::wstring& strPath,
                                  const CLayoutRecord& record, std::wstring* pstrActual, ULONGLONG* pullSize);

// One file as a check of the layout found it.
struct LayoutFileReport
{
    std::wstring strPath;
    LayoutFileState nState = LayoutFileStateMissing;
    ULONGLONG ullSize = 0;
    std::wstring strSha256;
};

// Checks every file of a layout list in the folder without changing
// anything: each missing or wrong file is named in the setup log, then one
// line counts them; pReports, when given, receives every file. 0 when the
// layout is whole, 1603 otherwise.
DWORD VerifyLayoutFiles(const CPackageInfo* pFiles, const std::wstring& strFolder,
                        std::vector<LayoutFileReport>* pReports = nullptr);
