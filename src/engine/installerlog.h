#pragma once
#include <windows.h>
#include <string>

// The installers' own logs (an .msi's verbose log, a removal's): made by
// the setup as new, empty files before the installer appends to them, so
// that nobody can silence one by taking its name first or send it through
// a link. They lie beside the setup log, unless an elevated run's log lies
// in a folder that other accounts may write (the machine's temporary folder
// of a SYSTEM run): then in a folder of the run that only administrators
// and the system may write, which stays after the run.
// The path, or empty when no log could be made.
std::wstring CreateInstallerLog(LPCWSTR szKey);
