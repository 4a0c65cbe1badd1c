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
