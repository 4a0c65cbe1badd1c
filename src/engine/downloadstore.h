#pragma once
#include <windows.h>
#include <string>

// Where package downloads are kept while they arrive and after: a folder
// that only administrators and the system may write, so that the bytes a
// run continues are bytes that a run of the setup received. It lasts
// across runs, so a cancelled or failed run's partial files are continued
// by the next one. When it cannot be had (the setup does not run elevated,
// or the folder exists but belongs to someone else), a working folder of
// this run serves instead and only this run continues its files.

// The partial file for a URL's download: <store>\<hash of the URL>\<name>
// ".partial", where name is the last part of szInstall. Its folder exists.
DWORD ComposeStoredPartialPath(LPCWSTR szUrl, LPCWSTR szInstall, std::wstring* pstrPartial);

// Notes a whole file that this run downloaded into the store.
void NoteStoredDownload(const std::wstring& strFile);
// Once the workers have ended: deletes the working folder that served as
// this run's store, and the whole files this run left in a lasting store;
// partial files stay there for the next run. fDiscardAll deletes this
// run's partial files too, each named in the log: a run that the user
// declined keeps no byte it fetched.
void DeleteRunDownloads(bool fDiscardAll = false);

// The stable, plain file name of a download, from the package's relative
// path: its last part, or "package" when that is no plain name.
std::wstring SelectStoredFileName(LPCWSTR szInstall);

// The folder name of a URL in the store: 16 hex digits of its hash.
std::wstring HashUrlForStore(LPCWSTR szUrl);
