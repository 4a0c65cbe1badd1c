#pragma once
// The extraction target's view of the in-memory file system.
#include <string>

// Empties it and makes the one folder the archive may be unpacked into;
// every file or folder made outside it ends the run.
void ResetMemoryFiles(const std::wstring& strAllowedFolder);
// The bytes written to files so far.
unsigned long long GetBytesWritten();
