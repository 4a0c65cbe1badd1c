#pragma once
#include "platform/restartreg.h"
#include <windows.h>

bool EnableShutdownPrivilege();
// Asks the platform to restart the machine; the result is not examined.
void RequestMachineRestart();

// EWX_REBOOT with EWX_FORCEIFHUNG; a planned restart for an installation.
constexpr UINT RESTART_REQUEST_FLAGS = 18;
constexpr DWORD RESTART_REQUEST_REASON = 0x84040002;
