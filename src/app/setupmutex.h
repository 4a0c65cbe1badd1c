#pragma once
#include <windows.h>

constexpr WCHAR SETUP_MUTEX_NAME[] = L"Global\\_MSISETUP_{2956EBA1-9B5A-4679-8618-357136DA66CA}";

// How long a setup that holds the same log may take to its mutex: it opens
// the log first, then checks the system.
constexpr DWORD OTHER_SETUP_WAIT_MS = 5000;

// Whether another setup holds the machine-wide mutex now.
bool IsAnotherSetupRunning();
// Whether another setup runs, or shows that it does within dwWaitMs.
bool WaitForAnotherSetup(DWORD dwWaitMs);
