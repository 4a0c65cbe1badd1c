// A server's response headers as resuming reads them: a validator never
// ends the request header it goes back into, a range taken in completes
// the file, and no pause exceeds its bound.
#include "engine/resume.h"
#include "fuzztext.h"
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pbData, size_t cbData)
{
    // The first byte sets the kept byte count (in thousands) and the retry offset, and the second
    // selects the status code, the kept total's mismatch and the attempt. The rest are the headers
    // as 16-bit units.
    if (cbData < 3)
    {
        return 0;
    }
    const std::wstring strHeaders = ToUnits(pbData + 2, cbData - 2);
    ResumeHeaders headers;
    ReadResumeHeaders(strHeaders.c_str(), &headers);
    if (headers.strValidator.find_first_of(L"\r\n") != std::wstring::npos ||
        (headers.fRange && headers.ullRangeStart >= headers.ullRangeTotal) ||
        (headers.fRetryAfter && headers.dwRetryAfterS > MAX_RETRY_AFTER_S))
    {
        abort();
    }
    const ULONGLONG ullKept = pbData[0] * 1000ull;
    const KeptRecord kept = {L"http://a/f", headers.ullRangeTotal + pbData[1] % 2, headers.strValidator};
    // The status is 200, 303, 406 or 509; for example, a second byte of 5 gives 303 and a kept
    // total one above the range total.
    const ResumeStep nStep = DecideResumeStep(200u + pbData[1] % 4 * 103u, ullKept, headers, kept);
    // Appending is allowed only when the range starts exactly at the kept bytes, matches the kept
    // total and carries a validator.
    if (nStep == ResumeStepAppend && (!headers.fRange || headers.ullRangeStart != ullKept ||
                                      headers.ullRangeTotal != kept.ullTotal || headers.strValidator.empty()))
    {
        abort();
    }
    KeptRecord read;
    if (ReadKeptRecord(strHeaders, &read) && (read.strValidator.find_first_of(L"\r\n") != std::wstring::npos ||
                                              read.ullTotal == 0 || read.strUrl.empty()))
    {
        abort();
    }
    const std::wstring strRequest = ComposeRangeRequest(ullKept, kept, L"http://a/f");
    // After the first line break, the request holds exactly the validator and 12 further units.
    if (!strRequest.empty() && strRequest.find(L"\r\n") + 2 + headers.strValidator.size() + 12 != strRequest.size())
    {
        abort();
    }
    // The attempt's offset spans -128 to 127, and any pause must stay within the bound in
    // milliseconds.
    if (ComputeRetryPauseMs(pbData[1] % 8, static_cast<int>(pbData[0]) - 128, headers) > MAX_RETRY_AFTER_S * 1000)
    {
        abort();
    }
    return 0;
}
