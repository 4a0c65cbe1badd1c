#pragma once
#include "engine/partialfile.h"
#include "manifest/package.h"
#include <string>
#include <vector>

class CRunLink;

// Downloads one package file into its partial file, going on from the
// bytes kept there and trying passing faults again after growing pauses
// (or as long as a busy server asks, within bounds), then from the
// mirrors; fMirrorFirst, after the file failed its digest, passes over the
// address that served it when a mirror can serve instead. 0 when the
// partial file holds the whole file; otherwise the failure after its box.
DWORD TransferWithRetries(const CPackageInfo* pPackage, HINSTANCE hInstance, CRunLink* pLink, LPCWSTR szUrl,
                          CPartialDownload& partial, bool fMirrorFirst);

// One line of the setup log for each attempt at a file, package or not:
// where it came from, its size and time, or why it failed.
void LogTransferAttempt(LPCWSTR szName, LPCWSTR szUrl, HRESULT hr, DWORD dwHttpStatus, bool fStalled,
                        ULONGLONG ullBytes, ULONGLONG ullMs);

// What one attempt at a file from one address came to.
struct AttemptResult
{
    HRESULT hr = E_FAIL;
    DWORD dwHttpStatus = 0;
    bool fStalled = false;
    // The server could not serve the range: the next attempt starts afresh.
    bool fRangeRefused = false;
    // The server named the body's length, which the bytes were held to.
    bool fLength = false;
    ResumeHeaders headers;
};

// One attempt at the file from szUrl, with its line in the log.
using AttemptFunction = AttemptResult (*)(LPCWSTR szName, LPCWSTR szUrl, CRunLink* pLink, void* pContext);

enum OriginOutcome
{
    OriginOutcomeServed,
    OriginOutcomeStopped,
    OriginOutcomeFailed,
};

// One rule for every file, package or not: each address in turn is tried
// until the file is whole, the run stops (pLink may be null: nothing
// stops it but its bounds), or its attempts are spent, passing faults
// again after growing pauses; a server's fault sends the file to the next
// address, a refused transport ends it. The address last tried in *piUrl.
OriginOutcome TransferFromOrigins(LPCWSTR szName, const std::vector<std::wstring>& urls, CRunLink* pLink,
                                  AttemptFunction pfnAttempt, void* pContext, size_t* piUrl, AttemptResult* pLast);
