#pragma once
#include "engine/steps.h"
#include <string>

enum PackageFileType : int
{
    FileTypeUnknown = 0,
    FileTypeMsi = 1,
    FileTypeExe = 2,
    FileTypeZip = 3,
};

// The installer a package file needs, from its extension in any case.
PackageFileType GetPackageFileType(LPCWSTR szPath);
// Whether a Windows Installer property string sets the property (names are
// case-sensitive; a quoted value may hold blanks).
bool HasMsiProperty(LPCWSTR szProperties, LPCWSTR szName);
// The property string an .msi package is installed with: the manifest's,
// and REBOOT=ReallySuppress unless it sets REBOOT itself, so that only the
// setup ever decides on a restart.
std::wstring ComposeMsiProperties(LPCWSTR szProperties);
DWORD InstallMsiPackage(CPackageInfo* pPackage, LPCWSTR szMsiPath, CRunLink* pLink, HINSTANCE hInstance);
