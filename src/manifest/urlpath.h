#pragma once
#include <windows.h>
#include <string>
#include <vector>

// Package URLs and the layout paths they map to. Plain functions of text:
// the manifest names the paths, and a layout is read from a share.

// The package file's URL: the base URL, a "/" unless it already ends in
// one, and the relative path unchanged. False when it does not fit.
bool ComposePackageUrl(LPCWSTR szBaseUrl, LPCWSTR szInstall, LPWSTR szUrl, size_t cchUrl);

// The path of a URL's file inside a layout, with backslashes, when the URL
// lies below szBase (compared without case) and its rest is a plain
// relative path: no "..", no name ending in a dot or blank, no drive,
// query or device characters after the escapes are decoded. False
// otherwise.
bool ComposeLayoutRelativePath(LPCWSTR szBase, LPCWSTR szUrl, std::wstring* pstrRelative);

// The same file's URLs at the mirrors, in their order: each origin of
// szMirrors (";" between) in place of szOrigin, when szUrl lies under
// szOrigin (compared without case). An https URL goes to https mirrors only.
void ComposeMirrorUrls(LPCWSTR szUrl, LPCWSTR szOrigin, LPCWSTR szMirrors, std::vector<std::wstring>* pUrls);
