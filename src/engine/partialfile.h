#pragma once
#include "engine/resume.h"
#include <windows.h>
#include <string>

// The bytes of one file that have arrived so far, kept on disk so that the
// next attempt, or the next run, goes on where they end: the partial file,
// the record of where its bytes came from beside it (".validator"), and
// the piece that the current attempt writes (".piece").
class CPartialDownload
{
public:
    explicit CPartialDownload(const std::wstring& strPartial);
    // Takes up what an earlier attempt or run left. Bytes whose record
    // is missing or unreadable cannot be continued and are dropped.
    void Load();
    ULONGLONG GetKept() const { return m_ullKept; }
    const KeptRecord& GetRecord() const { return m_record; }
    // The request that continues the kept bytes from szUrl; empty when
    // they cannot be continued from there, and the file comes whole.
    std::wstring ComposeRequest(LPCWSTR szUrl) const { return ComposeRangeRequest(m_ullKept, m_record, szUrl); }
    // Whether the current attempt wrote no byte of its own.
    bool IsPieceEmpty() const;
    LPCWSTR GetPiecePath() const { return m_strPiece.c_str(); }
    LPCWSTR GetPartialPath() const { return m_strPartial.c_str(); }
    // Takes the attempt's piece from szUrl in as the step says; a whole
    // file's first answer announced ullTotal bytes (0 when it named no
    // length). The platform's code when the files cannot be written.
    DWORD Merge(ResumeStep nStep, const ResumeHeaders& headers, LPCWSTR szUrl, ULONGLONG ullTotal);
    // Whether the partial file holds the whole file after a successful
    // attempt whose answer was headers.
    bool IsWhole(ResumeStep nStep, const ResumeHeaders& headers) const;
    // Drops the kept bytes, their validator and the piece.
    void Discard();
    // The whole file moves to its final name; the validator goes.
    DWORD Complete(LPCWSTR szFinal);

private:
    DWORD WriteRecord() const;
    std::wstring m_strPartial;
    std::wstring m_strValidatorPath;
    std::wstring m_strPiece;
    KeptRecord m_record;
    ULONGLONG m_ullKept = 0;
};
