#pragma once
#include "engine/steps.h"

// Milliseconds since a tick count, for the log's step lines.
inline ULONGLONG GetElapsedMs(ULONGLONG ullStart)
{
    return GetTickCount64() - ullStart;
}
// Runs a program package with its arguments and judges its exit code.
DWORD RunExecutablePackage(CPackageInfo* pPackage, LPCWSTR szProgram, CRunLink* pLink);
// Waits for a process (or a thread) while dispatching the calling thread's
// messages, so that its windows stay alive.
DWORD WaitServingMessages(HANDLE hObject);
// Quote, program, quote, one space, the arguments. False when it does not fit.
bool ComposeProgramCommandLine(LPCWSTR szProgram, LPCWSTR szParameters, LPWSTR szCommandLine, size_t cchCommandLine);
// What an installer's result says of a restart of the machine.
enum RestartNeed : int
{
    RestartNeedNone = 0,
    // 3010: the changes take effect after a restart.
    RestartNeedPending = 1,
    // 1641: the installer has started the restart itself.
    RestartNeedStarted = 2,
};
// 0 for the exit codes that count as success (3010 and 1641 among them),
// with what each says of a restart.
DWORD JudgeProgramExitCode(DWORD dwExitCode, RestartNeed* pnRestart);
// What an installer's or a program package's result means, for the log.
LPCWSTR DescribeInstallerResult(DWORD dwCode);
// Marks the package with a restart that its installer asked for or began.
void NoteRestartNeed(CPackageInfo* pPackage, RestartNeed nRestart);
// The folder of a program path, without its trailing separator ("C:\\" for
// a program in a drive's root). False when the path names no folder.
bool GetProgramFolder(LPCWSTR szProgram, LPWSTR szFolder, size_t cchFolder);
