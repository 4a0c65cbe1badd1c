/*
 * Dispatches this thread's queued messages in a loop that always runs once; with a nonzero time,
 * each pass first waits up to 20 ms for new input, until the deadline passes.
 */
#include "support/messagepump.h"

void PumpMessages(DWORD dwMs)
{
    const ULONGLONG ullEnd = GetTickCount64() + dwMs;
    do
    {
        if (dwMs)
        {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        }
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    } while (GetTickCount64() < ullEnd);
}
