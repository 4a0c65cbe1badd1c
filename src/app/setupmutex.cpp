/*
 * Detects another running setup by its machine-wide named mutex, and can poll for that mutex until
 * a deadline passes.
 */
#include "app/setupmutex.h"

bool IsAnotherSetupRunning()
{
    HANDLE hMutex = OpenMutexW(SYNCHRONIZE, FALSE, SETUP_MUTEX_NAME);
    if (hMutex)
    {
        CloseHandle(hMutex);
        return true;
    }
    // Another account's setup holds it.
    return GetLastError() == ERROR_ACCESS_DENIED;
}

bool WaitForAnotherSetup(DWORD dwWaitMs)
{
    const ULONGLONG ullEnd = GetTickCount64() + dwWaitMs;
    while (!IsAnotherSetupRunning())
    {
        if (GetTickCount64() >= ullEnd)
        {
            return false;
        }
        // Polls every 100 ms until the mutex appears or the deadline passes.
        Sleep(100);
    }
    return true;
}
