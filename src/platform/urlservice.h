#pragma once
#include <windows.h>
#include <urlmon.h>
#include <string>

// Fetches a URL into the browser cache on the calling thread. On success
// szLocalPath (MAX_PATH characters) holds the cached copy's path.
HRESULT DownloadUrlToCacheFile(LPCWSTR szUrl, LPWSTR szLocalPath, IBindStatusCallback* pCallback);

// Fetches a URL into a file of the caller's, which it creates or
// replaces; after a failure the file holds what arrived, if anything.
HRESULT DownloadUrlToFile(LPCWSTR szUrl, LPCWSTR szFile, IBindStatusCallback* pCallback);

// The proxy that the Internet settings name for this user's transfers;
// empty when they go direct.
std::wstring GetConfiguredProxy();

// Canonicalises a composed URL into szCanonical (capacity in characters,
// updated with the needed length on ERROR_INSUFFICIENT_BUFFER).
// Returns ERROR_SUCCESS or the platform's error.
DWORD CanonicalizeUrl(LPCWSTR szUrl, LPWSTR szCanonical, DWORD* pcchCanonical);

// Drops a URL's entry from the browser cache, so that the next download
// asks the server again.
void DropCachedUrl(LPCWSTR szUrl);
