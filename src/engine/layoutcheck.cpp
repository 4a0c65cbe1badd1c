/*
 * Reads, writes and judges the record that a layout folder keeps of its files, one "<sha256>
 * <size> <path>" line each. CLayoutRecord holds the entries under an SRW lock: Load replaces them
 * from the folder's file, Find and Set look up and update them, and Save writes them through a
 * ".new" file that is then moved over the old one. InspectLayoutFile gathers a file's existence,
 * size and computed digest into LayoutFileFacts, and JudgeLayoutFile decides from the manifest's
 * digest first and the record second. VerifyLayoutFiles loads a record of its own, inspects each
 * file of the list, and logs and counts the outcome without writing anything.
 */
#include "engine/layoutcheck.h"
#include "diag/safestr.h"
#include "diag/setuplog.h"
#include "engine/folderpath.h"
#include "engine/payload.h"
#include "engine/resume.h"
#include "manifest/package.h"
#include "platform/owners.h"

namespace
{
// Some thousand files of a few hundred characters each; a larger record
// was not written by a layout.
constexpr DWORD c_cbRecordMax = 4u << 20;

// Only lowercase hex of exactly the digest's text length counts, which is the form FormatDigest
// writes; a line with an uppercase digest is dropped on Load and ignored by Set.
bool IsHexDigest(const std::wstring& str)
{
    if (str.size() != SHA256_TEXT_CAPACITY - 1)
    {
        return false;
    }
    for (WCHAR ch : str)
    {
        if (!((ch >= L'0' && ch <= L'9') || (ch >= L'a' && ch <= L'f')))
        {
            return false;
        }
    }
    return true;
}

// A path inside the layout: relative, without a way out of it, on one line.
bool IsRecordablePath(const std::wstring& str)
{
    // A leading backslash, any colon (a drive or a stream) and any ".." would reach outside the
    // folder; a line break would split one entry into two lines of the record.
    return !str.empty() && str[0] != L'\\' && str.find(L':') == std::wstring::npos &&
           str.find(L"..") == std::wstring::npos && str.find_first_of(L"\r\n") == std::wstring::npos;
}
}

std::wstring FormatLayoutRecordLine(const LayoutRecordEntry& entry)
{
    // For a 1024-byte file the line is the 64 hex digits, " 1024 " and the path; the path goes
    // last, so it may hold spaces.
    return entry.strSha256 + L" " + FormatDecimal(entry.ullSize) + L" " + entry.strPath;
}

// The digest ends at the first space, and everything after the space that follows the size is
// taken as the path.
bool ReadLayoutRecordLine(const std::wstring& strLine, LayoutRecordEntry* pEntry)
{
    const size_t iSize = strLine.find(L' ');
    if (iSize == std::wstring::npos || !IsHexDigest(strLine.substr(0, iSize)))
    {
        return false;
    }
    LPCWSTR p = strLine.c_str() + iSize + 1;
    ULONGLONG ullSize = 0;
    if (!ReadDecimal(p, &ullSize) || *p != L' ' || !IsRecordablePath(p + 1))
    {
        return false;
    }
    pEntry->strSha256 = strLine.substr(0, iSize);
    pEntry->ullSize = ullSize;
    pEntry->strPath = p + 1;
    return true;
}

// The stamped digest decides alone when present, and the record is then not consulted; the record
// needs both size and digest to agree. An unreadable file has an empty szActual, so it is Wrong
// whenever there is anything to compare. Example: no stamp, recorded size 100, found size 99 gives
// Wrong.
LayoutFileState JudgeLayoutFile(const LayoutFileFacts& facts)
{
    if (!facts.fExists)
    {
        return LayoutFileStateMissing;
    }
    if (facts.szStamped)
    {
        return facts.szActual[0] && IsSameDigest(facts.szStamped, facts.szActual) ? LayoutFileStateWhole
                                                                                 : LayoutFileStateWrong;
    }
    if (facts.pRecorded)
    {
        return facts.ullSize == facts.pRecorded->ullSize && facts.szActual[0] &&
                       IsSameDigest(facts.pRecorded->strSha256.c_str(), facts.szActual)
                   ? LayoutFileStateWhole
                   : LayoutFileStateWrong;
    }
    return LayoutFileStateWhole;
}

CLayoutRecord::CLayoutRecord() : m_lock(SRWLOCK_INIT)
{
}

// The lock is held for the whole read. The path is set even when the file is missing, so a later
// Save still knows where to write.
void CLayoutRecord::Load(const std::wstring& strFolder)
{
    AcquireSRWLockExclusive(&m_lock);
    m_strPath = strFolder + L"\\" + LAYOUT_RECORD_FILE;
    m_entries.clear();
    CFileHandle file(CreateFileW(m_strPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    LARGE_INTEGER size = {};
    std::wstring strText;
    // A record over 4 MiB, or one that cannot be sized or read, leaves the entries empty rather
    // than failing.
    if (file.IsValid() && GetFileSizeEx(file.Get(), &size) && size.QuadPart <= c_cbRecordMax)
    {
        // An odd byte count loses its last byte: 1001 bytes become 500 characters.
        strText.resize(static_cast<size_t>(size.QuadPart) / sizeof(WCHAR));
        DWORD cbRead = 0;
        if (!ReadFile(file.Get(), &strText[0], static_cast<DWORD>(strText.size() * sizeof(WCHAR)), &cbRead, nullptr))
        {
            cbRead = 0;
        }
        strText.resize(cbRead / sizeof(WCHAR));
    }
    // Lines split on '\n' alone, so a line ending in "\r\n" keeps the '\r' in its path, and
    // IsRecordablePath then drops it. Malformed lines are skipped silently.
    for (size_t iLine = 0; iLine < strText.size();)
    {
        size_t iEnd = strText.find(L'\n', iLine);
        iEnd = iEnd == std::wstring::npos ? strText.size() : iEnd;
        LayoutRecordEntry entry;
        if (ReadLayoutRecordLine(strText.substr(iLine, iEnd - iLine), &entry))
        {
            m_entries.push_back(entry);
        }
        iLine = iEnd + 1;
    }
    ReleaseSRWLockExclusive(&m_lock);
}

// A linear search; where a loaded file repeats a path, the first entry wins.
bool CLayoutRecord::Find(LPCWSTR szPath, LayoutRecordEntry* pEntry) const
{
    AcquireSRWLockShared(&m_lock);
    bool fFound = false;
    for (const LayoutRecordEntry& entry : m_entries)
    {
        if (IsTextEqualNoCase(entry.strPath.c_str(), szPath))
        {
            *pEntry = entry;
            fFound = true;
            break;
        }
    }
    ReleaseSRWLockShared(&m_lock);
    return fFound;
}

void CLayoutRecord::Set(const LayoutRecordEntry& entry)
{
    // Invalid entries are dropped silently, so Save never writes a line that Load would refuse.
    if (!IsRecordablePath(entry.strPath) || !IsHexDigest(entry.strSha256))
    {
        return;
    }
    AcquireSRWLockExclusive(&m_lock);
    bool fReplaced = false;
    // Every entry with the same path, ignoring case, is overwritten, so duplicates left by a
    // loaded file all take the new values.
    for (LayoutRecordEntry& kept : m_entries)
    {
        if (IsTextEqualNoCase(kept.strPath.c_str(), entry.strPath.c_str()))
        {
            kept = entry;
            fReplaced = true;
        }
    }
    if (!fReplaced)
    {
        m_entries.push_back(entry);
    }
    ReleaseSRWLockExclusive(&m_lock);
}

DWORD CLayoutRecord::Save() const
{
    AcquireSRWLockShared(&m_lock);
    std::wstring strText;
    for (const LayoutRecordEntry& entry : m_entries)
    {
        strText += FormatLayoutRecordLine(entry) + L"\n";
    }
    const std::wstring strPath = m_strPath;
    // The text and path are copied under the shared lock, and the file is written after it is
    // released, so Set is not held up by the disk.
    ReleaseSRWLockShared(&m_lock);
    // Written beside and moved in place, so that a cut write never leaves
    // half a record that would call whole files wrong.
    const std::wstring strNew = strPath + L".new";
    CFileHandle file(CreateFileW(strNew.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                 FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    const DWORD cbText = static_cast<DWORD>(strText.size() * sizeof(WCHAR));
    DWORD cbWritten = 0;
    if (strPath.empty() || !file.IsValid() || !WriteFile(file.Get(), strText.c_str(), cbText, &cbWritten, nullptr) ||
        cbWritten != cbText)
    {
        // Falls back to ERROR_WRITE_FAULT when the platform left no error, so a failure is never
        // reported as 0.
        const DWORD dwError = GetLastError() ? GetLastError() : ERROR_WRITE_FAULT;
        file.Reset(INVALID_HANDLE_VALUE);
        DeleteFileW(strNew.c_str());
        return dwError;
    }
    // Closed before the move, since it was opened without sharing.
    file.Reset(INVALID_HANDLE_VALUE);
    return MoveFileExW(strNew.c_str(), strPath.c_str(), MOVEFILE_REPLACE_EXISTING) ? ERROR_SUCCESS : GetLastError();
}

LayoutFileState InspectLayoutFile(const CPackageInfo* pPackage, const std::wstring& strPath,
                                  const CLayoutRecord& record, std::wstring* pstrActual, ULONGLONG* pullSize)
{
    const DWORD dwAttributes = GetFileAttributesW(strPath.c_str());
    LayoutRecordEntry recorded;
    // The package's szProductName is both the key in the record and the path below the folder.
    const bool fRecorded = record.Find(pPackage->szProductName, &recorded);
    WCHAR szActual[SHA256_TEXT_CAPACITY] = {};
    // A directory under the file's name counts as missing. The record entry is a local copy, valid
    // only within this call.
    LayoutFileFacts facts = {dwAttributes != INVALID_FILE_ATTRIBUTES && !(dwAttributes & FILE_ATTRIBUTE_DIRECTORY), 0,
                             szActual, pPackage->szSha256, fRecorded ? &recorded : nullptr};
    // When hashing fails the size also stays 0, since ComputeFileSha256 reports the size only on
    // success.
    if (facts.fExists && ComputeFileSha256(strPath.c_str(), szActual, &facts.ullSize) != ERROR_SUCCESS)
    {
        szActual[0] = L'\0';
    }
    *pstrActual = szActual;
    *pullSize = facts.ullSize;
    return JudgeLayoutFile(facts);
}

DWORD VerifyLayoutFiles(const CPackageInfo* pFiles, const std::wstring& strFolder,
                        std::vector<LayoutFileReport>* pReports)
{
    // A fresh record read from the folder; it is never Set or Saved, so checking changes nothing
    // on disk.
    CLayoutRecord record;
    record.Load(strFolder);
    unsigned cWhole = 0;
    unsigned cMissing = 0;
    unsigned cWrong = 0;
    for (const CPackageInfo* pFile = pFiles; pFile; pFile = pFile->pNext)
    {
        const std::wstring strPath = strFolder + L"\\" + pFile->szProductName;
        std::wstring strActual;
        ULONGLONG ullSize = 0;
        const LayoutFileState nState = InspectLayoutFile(pFile, strPath, record, &strActual, &ullSize);
        if (pReports)
        {
            pReports->push_back({pFile->szProductName, nState, ullSize, strActual});
        }
        switch (nState)
        {
        case LayoutFileStateWhole:
            ++cWhole;
            break;
        case LayoutFileStateMissing:
            ++cMissing;
            CSetupLog::Instance().Write(L"  Layout: %s is missing\n", strPath.c_str());
            break;
        default:
            ++cWrong;
            CSetupLog::Instance().Write(L"  Layout: %s is not whole: %s bytes, SHA-256 %s\n", strPath.c_str(),
                                        FormatDecimal(ullSize).c_str(),
                                        strActual.empty() ? L"(unreadable)" : strActual.c_str());
            break;
        }
    }
    CSetupLog::Instance().Write(L"  Layout: %u files verified, %u missing, %u wrong\n", cWhole, cMissing, cWrong);
    // For 10 files with one missing, the log reads "9 files verified, 1 missing, 0 wrong" and 1603
    // (ERROR_INSTALL_FAILURE) is returned.
    return cMissing + cWrong == 0 ? ERROR_SUCCESS : ERROR_INSTALL_FAILURE;
}
