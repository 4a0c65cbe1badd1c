#pragma once
#include "engine/folderpath.h"
#include "platform/foldertrust.h"
#include "platform/owners.h"
#include <windows.h>
#include <string>

// The access a working folder gets when the setup runs elevated: only
// administrators and the system, nothing inherited from the user's folder.
constexpr WCHAR c_szAdminOnlySddl[] = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

// The descriptor a new working folder gets: admin-only when elevated, the
// temporary folder's own (nullptr) otherwise.
LPCWSTR SelectWorkFolderSddl(bool fElevated);

// Makes a new GUID-named folder in the temporary folder and returns it with
// its trailing separator. A name that already exists, whatever it is, is
// never reused.
DWORD CreateWorkFolder(LPWSTR szFolder, size_t cchFolder);
// Makes one folder with the working folders' access; the platform's code,
// ERROR_ALREADY_EXISTS when the name is taken.
DWORD CreateSecureFolder(LPCWSTR szPath);
// Appends one file's content to the end of another, existing one.
DWORD AppendFileData(LPCWSTR szSource, LPCWSTR szTarget);
// Whether a name given from outside names a file of one folder itself: not
// empty, no separator, no drive or stream colon, not "." or "..", and no
// device ("NUL", "COM1", "CONIN$", "LPT1.rtf").
bool IsPlainFileName(LPCWSTR szName);
bool IsDeviceName(LPCWSTR szName);
// Copies a file into the folder under szName, or its own name when szName
// is null; nothing that already stands there is overwritten or followed.
DWORD CopyFileIntoFolder(LPCWSTR szSource, LPCWSTR szFolder, LPWSTR szCopy, size_t cchCopy, LPCWSTR szName = nullptr);

// A working folder for one package's copy, deleted with everything in it.
// While it exists the setup holds it open without delete sharing, so that
// nobody can rename it away and put another folder in its place between
// the check of a file and its use.
class CWorkFolder
{
public:
    CWorkFolder() = default;
    ~CWorkFolder() { Delete(); }
    CWorkFolder(const CWorkFolder&) = delete;
    CWorkFolder& operator=(const CWorkFolder&) = delete;

    // Makes the folder on first use.
    DWORD Create();
    LPCWSTR GetPath() const { return m_szPath; }
    void Delete();

private:
    WCHAR m_szPath[MAX_PATH] = {};
    CFileHandle m_lock;
};
