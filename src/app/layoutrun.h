#pragma once
#include "manifest/package.h"
#include <string>

class CSetupWizard;

// Readies a "/layout" run: the folder is made (with every missing level),
// the files are listed, the drive's space is checked, the setup copies
// itself there and the worker threads get the layout's steps. 0;
// ERROR_BAD_PATHNAME when the folder cannot be made or written (its box is
// shown); ERROR_DISK_FULL (its box is shown); ERROR_OUTOFMEMORY.
DWORD PrepareLayoutRun(HINSTANCE hInstance, LPCWSTR szTitle, LPCWSTR szModulePath, LPCWSTR szFolder,
                       LPCWSTR szBaseUrl, CSetupWizard& wizard, CPackageInfo** ppFiles);

// "/layout <folder> /verify": checks every file of the layout against its
// digest or the layout's record and changes nothing; each missing or wrong
// file is named in the log, and every file in the JSON file szPlanPath
// when one is named. 0 when the layout is whole, else 1603.
DWORD VerifyLayoutRun(HINSTANCE hInstance, LPCWSTR szFolder, LPCWSTR szBaseUrl, LPCWSTR szPlanPath);

// Before anything is installed from a layout: every file that the run
// would take from it and whose digest the manifest stamps is read whole and
// must match. A damaged one is named in the log and in a box (none in an
// unattended run); false then, and the run ends without installing.
bool CheckLayoutSourceFiles(HINSTANCE hInstance, HWND hWndOwner, LPCWSTR szTitle, const CPackageInfo* pPackages);

// A path of the command line in its full form, without a trailing
// separator (but a drive's root); empty when it has none that fits.
std::wstring GetFullPath(LPCWSTR szPath);
// The layout that a run installs from: the "/source" folder when given,
// else the setup's own folder when it holds a layout; empty for none.
// False when a "/source" folder holds no layout.
bool ChooseLayoutSource(LPCWSTR szModulePath, const std::wstring& strSourceOption, std::wstring* pstrSource);
