#pragma once
#include <windows.h>

// Serves this thread's messages for dwMs milliseconds; 0: those queued now.
// Apart from the wizard driver, whose installer calls would make a test
// program import msi.dll, which the stand-in installer tests replace.
void PumpMessages(DWORD dwMs = 0);
