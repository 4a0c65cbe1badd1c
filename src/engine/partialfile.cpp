#include "engine/partialfile.h"
#include "engine/folderpath.h"
#include "engine/workfolder.h"
#include "platform/owners.h"

namespace
{
// Validators are header values: a few dozen characters.
constexpr DWORD c_cbValidatorMax = 1024;
}

CPartialDownload::CPartialDownload(const std::wstring& strPartial)
    : m_strPartial(strPartial), m_strValidatorPath(strPartial + L".validator"), m_strPiece(strPartial + L".piece")
{
}

void CPartialDownload::Load()
{
    m_ullKept = 0;
    m_strValidator.clear();
    CFileHandle file(CreateFileW(m_strValidatorPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                 nullptr));
    WCHAR szValidator[c_cbValidatorMax / sizeof(WCHAR) + 1] = {};
    DWORD cbRead = 0;
    if (file.IsValid() && ReadFile(file.Get(), szValidator, c_cbValidatorMax, &cbRead, nullptr))
    {
        m_strValidator.assign(szValidator, cbRead / sizeof(WCHAR));
    }
    // It goes back into a request header, which it may not end.
    if (m_strValidator.find_first_of(L"\r\n") != std::wstring::npos)
    {
        m_strValidator.clear();
    }
    file.Reset(INVALID_HANDLE_VALUE);
    if (m_strValidator.empty() || !ReadFileSize(m_strPartial.c_str(), &m_ullKept))
    {
        Discard();
    }
}

DWORD CPartialDownload::WriteValidator(const std::wstring& strValidator) const
{
    if (strValidator.empty() || strValidator.size() * sizeof(WCHAR) > c_cbValidatorMax)
    {
        DeleteFileW(m_strValidatorPath.c_str());
        return ERROR_SUCCESS;
    }
    CFileHandle file(CreateFileW(m_strValidatorPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    const DWORD cbValidator = static_cast<DWORD>(strValidator.size() * sizeof(WCHAR));
    DWORD cbWritten = 0;
    if (!file.IsValid() || !WriteFile(file.Get(), strValidator.c_str(), cbValidator, &cbWritten, nullptr) ||
        cbWritten != cbValidator)
    {
        return GetLastError() ? GetLastError() : ERROR_WRITE_FAULT;
    }
    return ERROR_SUCCESS;
}

DWORD CPartialDownload::Merge(ResumeStep nStep, const ResumeHeaders& headers)
{
    DWORD dwResult = ERROR_SUCCESS;
    switch (nStep)
    {
    case ResumeStepAppend:
        dwResult = AppendFileData(m_strPiece.c_str(), m_strPartial.c_str());
        break;
    case ResumeStepReplace:
        // The validator first: bytes must never stand beside another
        // file's validator, even when the move below fails.
        DeleteFileW(m_strValidatorPath.c_str());
        dwResult = MoveFileExW(m_strPiece.c_str(), m_strPartial.c_str(), MOVEFILE_REPLACE_EXISTING)
                       ? WriteValidator(headers.strValidator)
                       : GetLastError();
        m_strValidator = headers.strValidator;
        break;
    case ResumeStepDiscard:
        Discard();
        return ERROR_SUCCESS;
    case ResumeStepKeep:
        break;
    }
    DeleteFileW(m_strPiece.c_str());
    if (dwResult != ERROR_SUCCESS)
    {
        Discard();
        return dwResult;
    }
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
    m_strValidator.clear();
    m_ullKept = 0;
}

DWORD CPartialDownload::Complete(LPCWSTR szFinal)
{
    DeleteFileW(m_strValidatorPath.c_str());
    m_strValidator.clear();
    if (m_strPartial != szFinal && !MoveFileExW(m_strPartial.c_str(), szFinal, MOVEFILE_REPLACE_EXISTING))
    {
        return GetLastError();
    }
    return ERROR_SUCCESS;
}
