#pragma once
#include "engine/bindcallback.h"
#include "engine/steps.h"
#include "engine/urlpath.h"
#include "engine/watchdog.h"

// Fetches a small file (the version file, the licence archive) into the
// browser cache under the same watchdog as the packages, without the bar.
HRESULT DownloadSmallFile(LPCWSTR szUrl, LPWSTR szCachePath, CRunLink* pLink);

// The pause before retry nAttempt (1-based), in milliseconds.
DWORD GetRetryPauseMs(int nAttempt);
constexpr int DOWNLOAD_RETRIES = 3;
// Of those, how many may follow a stall: each costs a whole stall period.
constexpr int STALL_RETRIES = 1;

// Drops the package file's cached copy and downloads it again.
DWORD RefetchPackage(CPackageInfo* pPackage, HINSTANCE hInstance, LPWSTR* pszLocalFile, CRunLink* pLink);

