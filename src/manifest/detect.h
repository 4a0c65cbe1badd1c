#pragma once
#include "manifest/version.h"
#include "manifest/package.h"
#include <string>
#include <string_view>

// How detection fetches the product's version file: the run's own small
// transfer, with its watchdog and its cancel, handed in by the caller.
// Without pfnFetch no version is fetched and no older one is known.
struct VersionFileFetcher
{
    HRESULT (*pfnFetch)(LPCWSTR szUrl, LPWSTR szCachePath, void* pvContext) = nullptr;
    void* pvContext = nullptr;
};

// Whether the package's software is already present on the machine; for
// the removal package, whether an older version must go.
// *pszHow, when given, names the evidence that found it present.
bool IsPackageInstalled(const CPackageInfo* pPackage, const VersionFileFetcher& fetcher, LPCWSTR* pszHow = nullptr);
// The Windows Installer knows the product as installed; without the
// installer library, the product code's uninstall key stands in.
bool IsProductInstalled(LPCWSTR szProductCode);
bool IsDotNet35Installed();
bool IsDirectXInstalled();
bool IsXmlParserInstalled();
bool IsOlderVersionInstalled(const VersionFileFetcher& fetcher);

// Where the product's current version is published.
std::wstring GetOnlineVersionUrl();
