/*
 * Keeps one download's bytes across attempts and runs in three files: the partial file, its
 * ".validator" record of the address, total and validator they came with, and the ".piece" that
 * the current attempt writes. Load makes the partial's size the kept count only when its record
 * reads back; Merge folds each attempt's piece in as the ResumeStep says; IsWhole tells whether
 * the partial is the finished file, and Complete moves it to its final name. Any failure falls
 * back to Discard, which deletes all three files and zeroes the state.
 */
#include "engine/partialfile.h"
#include "engine/folderpath.h"
#include "engine/workfolder.h"
#include "platform/owners.h"

namespace
{
// An address, a number and a header value.
constexpr DWORD c_cbRecordMax = 8192;
}

CPartialDownload::CPartialDownload(const std::wstring& strPartial)
    : m_strPartial(strPartial), m_strValidatorPath(strPartial + L".validator"), m_strPiece(strPartial + L".piece")
{
}

void CPartialDownload::Load()
{
    m_ullKept = 0;
    CFileHandle file(CreateFileW(m_strValidatorPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    std::wstring strRecord(c_cbRecordMax / sizeof(WCHAR), L'\0');
    DWORD cbRead = 0;
    // Reads at most c_cbRecordMax bytes, the same bound that WriteRecord keeps records within.
    if (!file.IsValid() || !ReadFile(file.Get(), &strRecord[0], c_cbRecordMax, &cbRead, nullptr))
    {
        cbRead = 0;
    }
    strRecord.resize(cbRead / sizeof(WCHAR));
    file.Reset(INVALID_HANDLE_VALUE);
    // Kept bytes with no readable record, or a partial file whose size cannot be read, cannot be
    // continued safely, so all three files are deleted.
    if (!ReadKeptRecord(strRecord, &m_record) || !ReadFileSize(m_strPartial.c_str(), &m_ullKept))
    {
        Discard();
    }
}

bool CPartialDownload::IsPieceEmpty() const
{
    ULONGLONG ullPiece = 0;
    // A piece that does not exist counts as empty.
    return !ReadFileSize(m_strPiece.c_str(), &ullPiece) || ullPiece == 0;
}

DWORD CPartialDownload::WriteRecord() const
{
    const std::wstring strRecord = FormatKeptRecord(m_record);
    KeptRecord check;
    // Bytes that could not be continued need no record.
    if (!ReadKeptRecord(strRecord, &check) || strRecord.size() * sizeof(WCHAR) > c_cbRecordMax)
    {
        DeleteFileW(m_strValidatorPath.c_str());
        return ERROR_SUCCESS;
    }
    CFileHandle file(CreateFileW(m_strValidatorPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                 FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    const DWORD cbRecord = static_cast<DWORD>(strRecord.size() * sizeof(WCHAR));
    DWORD cbWritten = 0;
    if (!file.IsValid() || !WriteFile(file.Get(), strRecord.c_str(), cbRecord, &cbWritten, nullptr) ||
        cbWritten != cbRecord)
    {
        return GetLastError() ? GetLastError() : ERROR_WRITE_FAULT;
    }
    return ERROR_SUCCESS;
}

DWORD CPartialDownload::Merge(ResumeStep nStep, const ResumeHeaders& headers, LPCWSTR szUrl, ULONGLONG ullTotal)
{
    DWORD dwResult = ERROR_SUCCESS;
    switch (nStep)
    {
    case ResumeStepAppend:
        dwResult = AppendFileData(m_strPiece.c_str(), m_strPartial.c_str());
        break;
    case ResumeStepReplace:
        // The record first: bytes must never stand beside another file's
        // record, even when the move below fails.
        DeleteFileW(m_strValidatorPath.c_str());
        m_record.strUrl = szUrl ? szUrl : L"";
        m_record.ullTotal = ullTotal;
        m_record.strValidator = headers.strValidator;
        dwResult = MoveFileExW(m_strPiece.c_str(), m_strPartial.c_str(), MOVEFILE_REPLACE_EXISTING) ? WriteRecord()
                                                                                                    : GetLastError();
        break;
    case ResumeStepDiscard:
        Discard();
        return ERROR_SUCCESS;
    case ResumeStepKeep:
        break;
    }
    // After every step but Discard, the piece is deleted, so each attempt starts with no piece.
    DeleteFileW(m_strPiece.c_str());
    if (dwResult != ERROR_SUCCESS)
    {
        // A failed append or move leaves no half-merged partial behind.
        Discard();
        return dwResult;
    }
    // The kept count comes from the file on disk, not from a sum of sizes.
    if (!ReadFileSize(m_strPartial.c_str(), &m_ullKept))
    {
        m_ullKept = 0;
    }
    return ERROR_SUCCESS;
}

bool CPartialDownload::IsWhole(ResumeStep nStep, const ResumeHeaders& headers) const
{
    // A whole body was checked against its length by the transfer.
    return nStep == ResumeStepReplace || (nStep == ResumeStepAppend && m_ullKept == headers.ullRangeTotal);
}

void CPartialDownload::Discard()
{
    DeleteFileW(m_strPiece.c_str());
    DeleteFileW(m_strValidatorPath.c_str());
    DeleteFileW(m_strPartial.c_str());
    m_record = KeptRecord();
    m_ullKept = 0;
}

DWORD CPartialDownload::Complete(LPCWSTR szFinal)
{
    // The record goes first; when the partial already has the final name, nothing is moved.
    DeleteFileW(m_strValidatorPath.c_str());
    m_record = KeptRecord();
    if (m_strPartial != szFinal && !MoveFileExW(m_strPartial.c_str(), szFinal, MOVEFILE_REPLACE_EXISTING))
    {
        return GetLastError();
    }
    return ERROR_SUCCESS;
}
