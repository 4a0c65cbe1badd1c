/*
 * Wraps urlmon and wininet calls for downloading, proxy lookup, URL canonicalisation and cache
 * removal. Each function is bound from the system folder through a CSystemFunction on first use,
 * so the setup has no static import of either library. A missing export becomes
 * ERROR_PROC_NOT_FOUND, wrapped as an HRESULT for the downloads; for DropCachedUrl it means doing
 * nothing.
 */
#include "platform/urlservice.h"
#include "platform/syslib.h"
#include <wininet.h>

namespace
{
using PFN_URL_DOWNLOAD_TO_CACHE_FILE_W = HRESULT(WINAPI*)(LPUNKNOWN, LPCWSTR, LPWSTR, DWORD, DWORD, LPBINDSTATUSCALLBACK);
using PFN_URL_DOWNLOAD_TO_FILE_W = HRESULT(WINAPI*)(LPUNKNOWN, LPCWSTR, LPCWSTR, DWORD, LPBINDSTATUSCALLBACK);
using PFN_INTERNET_QUERY_OPTION_W = BOOL(WINAPI*)(HINTERNET, DWORD, LPVOID, LPDWORD);
using PFN_INTERNET_CANONICALIZE_URL_W = BOOL(WINAPI*)(LPCWSTR, LPWSTR, LPDWORD, DWORD);
using PFN_DELETE_URL_CACHE_ENTRY_W = BOOL(WINAPI*)(LPCWSTR);
CHECK_EXPORT_TYPE(PFN_URL_DOWNLOAD_TO_CACHE_FILE_W, URLDownloadToCacheFileW);
CHECK_EXPORT_TYPE(PFN_URL_DOWNLOAD_TO_FILE_W, URLDownloadToFileW);
CHECK_EXPORT_TYPE(PFN_INTERNET_QUERY_OPTION_W, InternetQueryOptionW);
CHECK_EXPORT_TYPE(PFN_INTERNET_CANONICALIZE_URL_W, InternetCanonicalizeUrlW);
CHECK_EXPORT_TYPE(PFN_DELETE_URL_CACHE_ENTRY_W, DeleteUrlCacheEntryW);

CSystemFunction<PFN_URL_DOWNLOAD_TO_CACHE_FILE_W> g_urlDownloadToCacheFile(L"urlmon.dll", "URLDownloadToCacheFileW");
CSystemFunction<PFN_URL_DOWNLOAD_TO_FILE_W> g_urlDownloadToFile(L"urlmon.dll", "URLDownloadToFileW");
CSystemFunction<PFN_INTERNET_QUERY_OPTION_W> g_internetQueryOption(L"wininet.dll", "InternetQueryOptionW");
CSystemFunction<PFN_INTERNET_CANONICALIZE_URL_W> g_internetCanonicalizeUrl(L"wininet.dll", "InternetCanonicalizeUrlW");
CSystemFunction<PFN_DELETE_URL_CACHE_ENTRY_W> g_deleteUrlCacheEntry(L"wininet.dll", "DeleteUrlCacheEntryW");
}

HRESULT DownloadUrlToCacheFile(LPCWSTR szUrl, LPWSTR szLocalPath, IBindStatusCallback* pCallback)
{
    PFN_URL_DOWNLOAD_TO_CACHE_FILE_W pfnDownload = g_urlDownloadToCacheFile.Get();
    if (!pfnDownload)
    {
        return HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
    }
    // The buffer size passed is MAX_PATH, so szLocalPath must hold that many characters; no outer
    // object and no reserved flags are given.
    return pfnDownload(nullptr, szUrl, szLocalPath, MAX_PATH, 0, pCallback);
}

HRESULT DownloadUrlToFile(LPCWSTR szUrl, LPCWSTR szFile, IBindStatusCallback* pCallback)
{
    PFN_URL_DOWNLOAD_TO_FILE_W pfnDownload = g_urlDownloadToFile.Get();
    return pfnDownload ? pfnDownload(nullptr, szUrl, szFile, 0, pCallback) : HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
}

std::wstring GetConfiguredProxy()
{
    PFN_INTERNET_QUERY_OPTION_W pfnQuery = g_internetQueryOption.Get();
    // The answer carries its strings behind the structure.
    alignas(INTERNET_PROXY_INFO) BYTE rgbInfo[sizeof(INTERNET_PROXY_INFO) + 2048 * sizeof(WCHAR)] = {};
    DWORD cbInfo = sizeof(rgbInfo);
    // A null handle asks for the global Internet settings rather than those of one session.
    if (!pfnQuery || !pfnQuery(nullptr, INTERNET_OPTION_PROXY, rgbInfo, &cbInfo))
    {
        return std::wstring();
    }
    const auto* pInfo = reinterpret_cast<const INTERNET_PROXY_INFO*>(rgbInfo);
    // Only a named proxy counts: direct access, a preconfigured access type or a null proxy list
    // all give an empty string.
    return pInfo->dwAccessType == INTERNET_OPEN_TYPE_PROXY && pInfo->lpszProxy ? std::wstring(pInfo->lpszProxy)
                                                                               : std::wstring();
}

DWORD CanonicalizeUrl(LPCWSTR szUrl, LPWSTR szCanonical, DWORD* pcchCanonical)
{
    PFN_INTERNET_CANONICALIZE_URL_W pfnCanonicalize = g_internetCanonicalizeUrl.Get();
    if (!pfnCanonicalize)
    {
        return ERROR_PROC_NOT_FOUND;
    }
    // Flags of 0 ask for the default canonicalisation.
    if (pfnCanonicalize(szUrl, szCanonical, pcchCanonical, 0))
    {
        return ERROR_SUCCESS;
    }
    return GetLastError();
}

void DropCachedUrl(LPCWSTR szUrl)
{
    PFN_DELETE_URL_CACHE_ENTRY_W pfnDelete = g_deleteUrlCacheEntry.Get();
    if (szUrl && pfnDelete)
    {
        // The result is ignored, so a URL with no cache entry is not treated as an error.
        pfnDelete(szUrl);
    }
}
