#pragma once
#include "app/exitcode.h"
#include "ui/wizard.h"
#include <windows.h>

// What a run says of itself in the setup log.

// The first step lines, once the log has its /log copy: what was started,
// on what, in which mode, and where its log is read (also in the trace).
void LogRunStart(LPCWSTR szCommandLine, LPCWSTR szModulePath, LPCWSTR szMode, LPCWSTR szFolder);
// What the run ended with, read from the wizard once its workers are done.
RunOutcome ReadRunOutcome(const CSetupWizard& wizard, const CPackageInfo* pPackages, bool fAlreadyRunning,
                          bool fLayoutRefused);
// The last lines tell how the run ended; an interactive run ends with 0
// whatever happened, so its line says what the code would have told.
void LogRunEnd(bool fUnattended, DWORD dwOutcome);
