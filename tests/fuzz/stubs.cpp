// The one function of the setup that a fuzzed file calls and that is not
// fuzzed here: the signature check of "/v", which needs the platform.
#include "trust/verify.h"

TrustResult VerifySignatures(LPCWSTR, LPCWSTR)
{
    return TrustNotChecked;
}

// A missing manifest entry is shown in a box; the package-list target
// meets many.
#include "diag/msgbox.h"

void ReportMissingResource(HINSTANCE, HWND, LPCWSTR, LPCWSTR)
{
}

// The setup log: a fuzzed parser's lines go nowhere.
#include "diag/setuplog.h"

CSetupLog CSetupLog::s_log;

CSetupLog::CSetupLog() : m_hFile(INVALID_HANDLE_VALUE), m_hCopy(INVALID_HANDLE_VALUE), m_csWrite()
{
}

CSetupLog::~CSetupLog()
{
}

CSetupLog& CSetupLog::Instance()
{
    return s_log;
}

void CSetupLog::Error(LPCWSTR, ...)
{
}
