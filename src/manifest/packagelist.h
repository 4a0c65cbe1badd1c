#pragma once
#include "manifest/package.h"

// Every valid package of the manifest in manifest order, unfiltered: the
// numbered entries from 2 on, and entry 1 (the Windows Installer
// redistributable) first when fFromFirst. Invalid entries are skipped. 0
// (the list may be empty) or ERROR_OUTOFMEMORY.
DWORD ReadPackageList(HINSTANCE hInstance, bool fFromFirst, CPackageInfo** ppPackages);
// The files of an offline layout, in manifest order: every package file of
// every platform, named by its path in the layout (szLayoutBase is the URL
// that the layout's root stands for), then the licence archive and the
// version file. 0 or ERROR_OUTOFMEMORY.
DWORD BuildLayoutList(HINSTANCE hInstance, LPCWSTR szBaseUrl, LPCWSTR szLayoutBase, CPackageInfo** ppFiles);
// The layout's version file: it carries no digest and changes with every
// release, so a layout always fetches it anew.
constexpr WCHAR LAYOUT_VERSION_FILE[] = L"update.txt";
DWORD ReadPackage(CPackageInfo* pPackage, HINSTANCE hInstance, LPCWSTR szEntryName);
DWORD ReadPackageValue(HINSTANCE hInstance, LPCWSTR szKey, LPCWSTR szSuffix, LPWSTR* pszValue);
