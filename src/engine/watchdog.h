#pragma once
#include <windows.h>

class CDownloadBindStatusCallback;

// The stall watchdog. While the URL service waits for the server it serves
// only its own notification window on the calling thread; the watchdog
// listens there, woken a few times a second, and ends a transfer that the
// run stopped or that stalled.

// Fetches a URL into the browser cache with the callback, ending a transfer
// that stalls or that the run stops. The result of URLDownloadToCacheFileW,
// or a failure when the server answered with an HTTP error. With
// szTargetFile the body goes into that file instead, and szCachePath is
// not used.
HRESULT DownloadWithWatchdog(LPCWSTR szUrl, LPWSTR szCachePath, CDownloadBindStatusCallback* pCallback,
                             LPCWSTR szTargetFile = nullptr);

// The thread that runs the wizard's message loop wakes the waits of the
// transfers on other threads from its timer while it serves messages, so
// that they need no waker thread each. Stopped only when no transfer of
// another thread can still be under way: such a transfer would then wait
// for the server for ever.
void StartWakingTransfers();
void StopWakingTransfers();

// Subclasses the URL service's notification window of this thread for the
// watchdog of the transfer under way; the window, or null when there is
// none or it is listened on already.
HWND ListenOnNotifyWindow();
