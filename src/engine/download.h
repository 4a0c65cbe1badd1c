#pragma once
#include "engine/bindcallback.h"
#include "engine/steps.h"
#include "manifest/detect.h"
#include "manifest/urlpath.h"
#include "engine/watchdog.h"

// Fetches a small file (the version file, the licence archive) into the
// browser cache under the same watchdog, retries, mirrors and log lines as
// the packages, without the bar; the address that served it in
// *pstrServedBy when given.
HRESULT DownloadSmallFile(LPCWSTR szUrl, LPWSTR szCachePath, CRunLink* pLink, std::wstring* pstrServedBy = nullptr);
// Detection's fetch of the version file: a small file of the run of pLink
// (null for none), under its watchdog and cancel.
VersionFileFetcher MakeVersionFileFetcher(CRunLink* pLink);

// The pause before retry nAttempt (1-based), in milliseconds: growing,
// spread at random, or the server's Retry-After after a busy answer.
DWORD GetRetryPauseMs(int nAttempt, const ResumeHeaders& headers);
constexpr int DOWNLOAD_RETRIES = 3;
// Of those, how many may follow a stall: each costs a whole stall period.
constexpr int STALL_RETRIES = 1;

// Where a download starts.
enum FetchFrom
{
    // The bytes kept from an earlier attempt or run are continued.
    FetchFromKept,
    // The kept bytes are dropped and the file comes whole.
    FetchFromScratch,
    // The file failed its digest: it comes whole, and from the first
    // mirror when there is one, as after an HTTP error.
    FetchFromMirror,
};

// Downloads the package file into szPartial (a layout's own partial file,
// which is left for the caller to place) or, when null, into the download
// store, starting as nFrom says. 0 with the local path, or the failure
// after its box.
DWORD DownloadPackageInto(CPackageInfo* pPackage, HINSTANCE hInstance, LPWSTR* pszLocalFile, CRunLink* pLink,
                          LPCWSTR szPartial, FetchFrom nFrom);

// Drops the bytes kept of the package file, which failed its digest, and
// downloads it again, from a mirror when there is one.
DWORD RefetchPackage(CPackageInfo* pPackage, HINSTANCE hInstance, LPWSTR* pszLocalFile, CRunLink* pLink);

// Canonicalises a composed package URL (cchComposed its buffer's size) into
// an owned buffer, as a transfer asks for it; the platform's code on failure.
DWORD CanonicalizePackageUrl(LPCWSTR szUrl, size_t cchComposed, CHeapString& strCanonical);
