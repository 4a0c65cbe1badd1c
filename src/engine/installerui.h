#pragma once
#include "engine/progressrecord.h"
#include <windows.h>

// The Windows Installer's external user-interface handler: it turns the
// installer's progress records into movement of the wizard's progress bar
// and answers with the cancel decision. The context is the wizard.
INT CALLBACK InstallerUiHandler(LPVOID pvContext, UINT uMessageType, LPCWSTR szMessage);

InstallerProgress& GetInstallerProgress();
void ResetInstallerProgress();
