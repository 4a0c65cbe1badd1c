// The few Win32 names the fuzzed parsers use, for a host build. The parsers
// take text as wchar_t, which is 4 bytes here: the targets hand them 16-bit
// units, one per wchar_t, so no code may rely on the width.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <stdarg.h>
#include <wchar.h>
#include <wctype.h>

typedef int BOOL;
typedef unsigned char BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef unsigned int UINT;
typedef int INT;
typedef int32_t HRESULT;
typedef wchar_t WCHAR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef const WCHAR* PCWSTR;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef void* LPVOID;
typedef void* HANDLE;
typedef void* HINSTANCE;
typedef void* HMODULE;
typedef void* HWND;
typedef void (*FARPROC)(void);
typedef uintptr_t UINT_PTR;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef uint32_t LCID;
// Only named by the setup log's class, whose stand-in writes nothing.
typedef struct
{
    void* pOwner;
} CRITICAL_SECTION;

#define TRUE 1
#define FALSE 0
#define WINAPI
#define CALLBACK
#define MAX_PATH 260
#define ARRAYSIZE(a) (sizeof(a) / sizeof((a)[0]))
#define S_OK ((HRESULT)0)
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)
#define ERROR_SUCCESS 0u
#define ERROR_FILE_NOT_FOUND 2u
#define ERROR_OUTOFMEMORY 14u
#define ERROR_INVALID_PARAMETER 87u
#define ERROR_BAD_ARGUMENTS 160u
#define ERROR_NO_MORE_ITEMS 259u
#define ERROR_INSTALL_FAILURE 1603u
#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)
#define MAKELCID(language, sort) ((LCID)((((DWORD)(sort)) << 16) | ((DWORD)(WORD)(language))))
#define SORT_DEFAULT 0
#define NORM_IGNORECASE 1
#define CSTR_LESS_THAN 1
#define CSTR_EQUAL 2
#define CSTR_GREATER_THAN 3

// Compares as the setup asks (locale 1033, ignoring case) for the texts a
// fuzzer makes: case is folded by the C library.
int CompareStringW(LCID locale, DWORD flags, LPCWSTR first, int cchFirst, LPCWSTR second, int cchSecond);
LPWSTR CharNextW(LPCWSTR p);
LPWSTR CharPrevW(LPCWSTR start, LPCWSTR p);
int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int cchBuffer);
int _wcsicmp(const wchar_t* first, const wchar_t* second);
int _wcsnicmp(const wchar_t* first, const wchar_t* second, size_t cch);
// The platform's formatter reads "%s" as a wide string; the host's as a
// narrow one. The parsers under the fuzzer format no text with "%s".
int _vsnwprintf(wchar_t* buffer, size_t cch, const wchar_t* format, va_list args);

// Files and folders, for the extraction target: an in-memory file system
// (shim/memfs.cpp) of drive paths only.
typedef void* LPSECURITY_ATTRIBUTES;
typedef void* LPOVERLAPPED;
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 1u
#define CREATE_NEW 1u
#define CREATE_ALWAYS 2u
#define OPEN_EXISTING 3u
#define FILE_ATTRIBUTE_DIRECTORY 0x10u
#define FILE_ATTRIBUTE_NORMAL 0x80u
#define FILE_ATTRIBUTE_REPARSE_POINT 0x400u
#define INVALID_FILE_ATTRIBUTES ((DWORD)-1)
#define ERROR_ACCESS_DENIED 5u
#define ERROR_PATH_NOT_FOUND 3u
#define ERROR_FILE_EXISTS 80u
#define ERROR_ALREADY_EXISTS 183u
#define ERROR_CANT_ACCESS_FILE 1920u
#define ERROR_BAD_PATHNAME 161u
#define CP_UTF8 65001u
#define MB_ERR_INVALID_CHARS 8u
typedef struct
{
    DWORD dwFileAttributes;
    WCHAR cFileName[MAX_PATH];
} WIN32_FIND_DATAW;

DWORD GetLastError(void);
void SetLastError(DWORD error);
DWORD GetFullPathNameW(LPCWSTR path, DWORD cchBuffer, LPWSTR buffer, LPWSTR* filePart);
HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                   DWORD flags, HANDLE templateFile);
BOOL WriteFile(HANDLE file, const void* data, DWORD cb, DWORD* cbWritten, LPOVERLAPPED overlapped);
BOOL CloseHandle(HANDLE handle);
BOOL CreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES security);
BOOL RemoveDirectoryW(LPCWSTR path);
BOOL DeleteFileW(LPCWSTR path);
DWORD GetFileAttributesW(LPCWSTR path);
typedef struct
{
    DWORD dwFileAttributes;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
} WIN32_FILE_ATTRIBUTE_DATA;
#define GetFileExInfoStandard 0
BOOL GetFileAttributesExW(LPCWSTR path, int level, void* data);
HANDLE FindFirstFileW(LPCWSTR pattern, WIN32_FIND_DATAW* data);
BOOL FindNextFileW(HANDLE find, WIN32_FIND_DATAW* data);
BOOL FindClose(HANDLE find);
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR source, int cbSource, LPWSTR target, int cchTarget);
HANDLE GetProcessHeap(void);
LPVOID HeapAlloc(HANDLE heap, DWORD flags, size_t cb);
BOOL HeapFree(HANDLE heap, DWORD flags, LPVOID p);

// Resources, for the manifest target (shim/resources.cpp), and the trace's
// few calls, which stay silent.
typedef void* HRSRC;
typedef void* HGLOBAL;
#define MAKEINTRESOURCEW(i) ((LPWSTR)(uintptr_t)((WORD)(i)))
#define HEAP_ZERO_MEMORY 8u
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814u
HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type);
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
LPVOID LockResource(HGLOBAL data);
DWORD SizeofResource(HMODULE module, HRSRC resource);
HMODULE GetModuleHandleW(LPCWSTR name);
DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD cch);
void OutputDebugStringW(LPCWSTR text);
