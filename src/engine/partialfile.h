#pragma once
#include "engine/resume.h"
#include <windows.h>
#include <string>

// The bytes of one file that have arrived so far, kept on disk so that the
// next attempt, or the next run, goes on where they end: the partial file,
// the server's validator for its bytes beside it (".validator"), and the
// piece that the current attempt writes (".piece").
class CPartialDownload
{
public:
    explicit CPartialDownload(const std::wstring& strPartial);
    // Takes up what an earlier attempt or run left. Bytes whose validator
    // is missing cannot be continued and are dropped.
    void Load();
    ULONGLONG GetKept() const { return m_ullKept; }
    std::wstring ComposeRequest() const { return ComposeRangeRequest(m_ullKept, m_strValidator); }
    LPCWSTR GetPiecePath() const { return m_strPiece.c_str(); }
    LPCWSTR GetPartialPath() const { return m_strPartial.c_str(); }
    // Takes the attempt's piece in as the step says; the platform's code
    // when the files cannot be written.
    DWORD Merge(ResumeStep nStep, const ResumeHeaders& headers);
    // Whether the partial file holds the whole file after a successful
    // attempt whose answer was headers.
    bool IsWhole(ResumeStep nStep, const ResumeHeaders& headers) const;
    // Drops the kept bytes, their validator and the piece.
    void Discard();
    // The whole file moves to its final name; the validator goes.
    DWORD Complete(LPCWSTR szFinal);

private:
    DWORD WriteValidator(const std::wstring& strValidator) const;
    std::wstring m_strPartial;
    std::wstring m_strValidatorPath;
    std::wstring m_strPiece;
    std::wstring m_strValidator;
    ULONGLONG m_ullKept = 0;
};
