#pragma once
#include "manifest/version.h"
#include "manifest/package.h"
#include <string>
#include <string_view>

// Whether the package's software is already present on the machine; for
// the removal package, whether an older version must go.
// *pszHow, when given, names the evidence that found it present.
bool IsPackageInstalled(const CPackageInfo* pPackage, LPCWSTR* pszHow = nullptr);
// The Windows Installer knows the product as installed; without the
// installer library, the product code's uninstall key stands in.
bool IsProductInstalled(LPCWSTR szProductCode);
bool IsDotNet35Installed();
bool IsDirectXInstalled();
bool IsXmlParserInstalled();
bool IsOlderVersionInstalled();

// Where the product's current version is published.
std::wstring GetOnlineVersionUrl();
