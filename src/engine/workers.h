#pragma once
#include "engine/runlink.h"

// One block shared by both worker threads; it lives until the process ends.
struct WorkerParams
{
    CPackageInfo* pPackages;
    HINSTANCE hInstance;
    CRunLink* pLink;
};

DWORD CreateWorkerThreads(HINSTANCE hInstance, CPackageInfo* pPackages, CRunLink* pLink,
                          HANDLE* phInstallThread, HANDLE* phDownloadThread);
DWORD WINAPI InstallThreadProc(LPVOID pvParams);
DWORD WINAPI DownloadThreadProc(LPVOID pvParams);

// Starts (or lets go on) both worker threads; the link's window thread wakes
// their transfers from then on. Called on that thread.
void ResumeWorkerThreads(CRunLink& link, HANDLE hInstallThread, HANDLE hDownloadThread);
// Tells both worker threads to stop and waits for them, serving this
// thread's messages and answering the boxes they still show; true when both
// ended within the bound. Called on the link's window thread.
// fDiscardAll deletes every byte the run fetched, partial files too.
bool StopWorkerThreads(CRunLink& link, HANDLE hInstallThread, HANDLE hDownloadThread, DWORD dwBoundMs,
                       bool fDiscardAll = false);

// How long the end of the run waits for the worker threads to stop.
constexpr DWORD WORKER_STOP_BOUND_MS = 15000;
