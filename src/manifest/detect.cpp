/*
 * Decides whether a package's software is already on the machine, choosing the check by the
 * package's key and product code. IsPackageInstalled hands each node to FindInstalled.
 * FindInstalled first tries the product code, except for the product's own packages, and then a
 * check tied to the key: Windows Installer state or uninstall key, the framework's setup key, a
 * system-folder library, a registered COM class, or a comparison of the registered version with
 * the one the server publishes. The version comparison fetches a file through the caller's
 * VersionFileFetcher, so it depends on that callback.
 */
#include "manifest/detect.h"
#include "manifest/version.h"
#include "manifest/manifest.h"
#include "buildconfig.h"
#include "diag/safestr.h"
#include "diag/setuplog.h"
#include "platform/msiservice.h"
#include "platform/overrides.h"
#include "platform/registry.h"
#include "platform/syslib.h"
#include "platform/urlservice.h"
#include <objbase.h>
#include <stdlib.h>

namespace
{
const WCHAR c_szProductUninstallKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Brantlow Project Tessal";
// {88D96A05-F192-11D4-A65F-0040963251E5}: the MSXML 6.0 DOM document.
const CLSID c_clsidXmlDocument60 = {0x88D96A05, 0xF192, 0x11D4, {0xA6, 0x5F, 0x00, 0x40, 0x96, 0x32, 0x51, 0xE5}};

// A null key never matches, so a node without a key falls through every key test.
bool IsKey(const CPackageInfo* pPackage, LPCWSTR szKey)
{
    return pPackage->szKey && IsTextEqualNoCase(pPackage->szKey, szKey);
}

// The version is in the first word; a few kilobytes are plenty.
struct VersionFileHead
{
    char rgBytes[4096];
    // Stays 0 when the file cannot be opened or read, which leaves an empty head for the version
    // parser.
    DWORD cbRead = 0;
};

void ReadFileHead(LPCWSTR szPath, VersionFileHead* pHead)
{
    HANDLE hFile = CreateFileW(szPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (hFile != INVALID_HANDLE_VALUE)
    {
        // At most one buffer is read, so a longer file is cut at 4096 bytes.
        ReadFile(hFile, pHead->rgBytes, sizeof(pHead->rgBytes), &pHead->cbRead, nullptr);
        CloseHandle(hFile);
    }
}

}

bool IsProductInstalled(LPCWSTR szCode)
{
    if (!szCode || szCode[0] == L'\0')
    {
        return false;
    }
    if (g_overrides.pfnMsiQueryProductStateW)
    {
        return g_overrides.pfnMsiQueryProductStateW(szCode) == INSTALLSTATE_DEFAULT;
    }
    // Only INSTALLSTATE_DEFAULT counts. When the library loads but lacks the entry point, the
    // answer is false and the registry is not consulted.
    CMsiLibrary msi;
    if (msi.Load() == ERROR_SUCCESS)
    {
        return msi.pfnQueryProductStateW && msi.pfnQueryProductStateW(szCode) == INSTALLSTATE_DEFAULT;
    }
    // Without the installer library, the product's uninstall key stands in.
    WCHAR szKey[255];
    // A code too long for the 255-character key path makes either step fail, and the product reads
    // as not installed.
    if (FAILED(SafeCopy(szKey, ARRAYSIZE(szKey), L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\")) ||
        FAILED(SafeAppend(szKey, ARRAYSIZE(szKey), szCode)))
    {
        return false;
    }
    HKEY hKey = OpenMachineKeyEitherView(szKey);
    if (hKey)
    {
        RegCloseKey(hKey);
    }
    // The key is opened only to prove it exists, and its handle is closed before the answer.
    return hKey != nullptr;
}

bool IsDotNet35Installed()
{
    HKEY hKey = OpenMachineKeyEitherView(L"Software\\Microsoft\\NET Framework Setup\\NDP\\V3.5");
    if (!hKey)
    {
        return false;
    }
    // The setup key alone is not enough: its SP value must be readable and nonzero.
    DWORD dwServicePack = 0;
    DWORD cbValue = sizeof(dwServicePack);
    LONG lResult = RegQueryValueExW(hKey, L"SP", nullptr, nullptr, reinterpret_cast<LPBYTE>(&dwServicePack), &cbValue);
    RegCloseKey(hKey);
    return lResult == ERROR_SUCCESS && dwServicePack != 0;
}

bool IsDirectXInstalled()
{
    WCHAR szPath[MAX_PATH] = {};
    // False when the system folder's path cannot be composed; otherwise CanLoadSystemFile on that
    // path decides.
    if (ComposeSystemFilePath(g_overrides.pfnGetSystemDirectoryW, L"d3dx10_41.dll", szPath) != ERROR_SUCCESS)
    {
        return false;
    }
    return CanLoadSystemFile(szPath);
}

bool IsXmlParserInstalled()
{
    // The CoUninitialize below balances this call once it has succeeded.
    if (CoInitialize(nullptr) != S_OK)
    {
        return false;
    }
    IUnknown* pObject = nullptr;
    // Creating the object is the whole test: it is released at once and only the HRESULT is kept.
    HRESULT hr = CoCreateInstance(c_clsidXmlDocument60, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IUnknown),
                                  reinterpret_cast<void**>(&pObject));
    if (SUCCEEDED(hr) && pObject)
    {
        pObject->Release();
    }
    CoUninitialize();
    return SUCCEEDED(hr);
}

std::wstring GetOnlineVersionUrl()
{
    return GetServerOrigin() + L"/esd/en/tessal/update.txt";
}

bool IsOlderVersionInstalled(const VersionFileFetcher& fetcher)
{
    // Both versions are held as four strings each, for ParseVersion and IsVersionNewer.
    std::wstring rgLocal[4];
    bool fLocalValid = false;
    HKEY hKey = nullptr;
    // Without the uninstall key, fLocalValid stays false. The online version is still fetched, but
    // the result is then false.
    if ((hKey = OpenMachineKey(c_szProductUninstallKey, 0)) != nullptr)
    {
        WCHAR szVersion[128] = {};
        // One WCHAR is held back so the zeroed buffer keeps a terminator even when the stored
        // value fills the rest.
        DWORD cbVersion = sizeof(szVersion) - sizeof(WCHAR);
        LONG lResult =
            RegQueryValueExW(hKey, L"DisplayVersion", nullptr, nullptr, reinterpret_cast<LPBYTE>(szVersion), &cbVersion);
        RegCloseKey(hKey);
        if (lResult != ERROR_SUCCESS)
        {
            CSetupLog::Instance().Error(L"%s", L"Failed to get local version");
            return false;
        }
        fLocalValid = ParseVersion(szVersion, rgLocal);
    }
    WCHAR szCached[MAX_PATH] = {};
    // Under the watchdog: a silent server must not freeze the splash, and
    // the removal step's fetch ends with a cancel.
    if (!fetcher.pfnFetch || FAILED(fetcher.pfnFetch(GetOnlineVersionUrl().c_str(), szCached, fetcher.pvContext)))
    {
        CSetupLog::Instance().Error(L"%s", L"Failed to get online version");
        return false;
    }
    VersionFileHead head;
    ReadFileHead(szCached, &head);
    // Only the bytes actually read are handed on, so a short or empty file never exposes the
    // uninitialized rest of the buffer.
    std::wstring strOnline = ExtractOnlineVersion(std::string_view(head.rgBytes, head.cbRead));
    std::wstring rgOnline[4];
    if (!fLocalValid || strOnline.empty() || !ParseVersion(strOnline.c_str(), rgOnline))
    {
        return false;
    }
    // True only when both versions parsed and the server's is newer than the installed one.
    return IsVersionNewer(rgOnline, rgLocal);
}

namespace
{
bool FindInstalled(const CPackageInfo* pPackage, const VersionFileFetcher& fetcher, LPCWSTR* pszHow)
{
    // The product's own keys skip the product-code test. TESSALUNINST is judged by version alone,
    // and TESSAL matches no later branch, so it is never reported present.
    bool fOwnProduct = IsKey(pPackage, L"TESSAL") || IsKey(pPackage, L"TESSALUNINST");
    if (pPackage->szProductCode && !fOwnProduct && IsProductInstalled(pPackage->szProductCode))
    {
        *pszHow = L"by its product code";
        return true;
    }
    if (IsKey(pPackage, L"DOTNET35SP1"))
    {
        *pszHow = L"by the .NET Framework's product codes and setup key";
        // Any one of the two installer queries or the setup key is enough.
        return IsProductInstalled(L"{CE2CDD62-0124-36CA-84D3-9F4DCF5C5BD9}") ||
               IsProductInstalled(L"Microsoft .NET Framework 3.5 SP1") || IsDotNet35Installed();
    }
    if (IsKey(pPackage, L"D3DCORE"))
    {
        *pszHow = L"by its library in the system folder";
        return IsDirectXInstalled();
    }
    if (IsKey(pPackage, L"TESSALUNINST"))
    {
        *pszHow = L"by the installed version, older than the server's";
        return IsOlderVersionInstalled(fetcher);
    }
    if (IsKey(pPackage, L"MSXML6") || IsKey(pPackage, L"MSXML6X64"))
    {
        *pszHow = L"by the parser's registered class";
        return IsXmlParserInstalled();
    }
    // A key with no check of its own and no installed product code counts as absent.
    return false;
}
}

bool IsPackageInstalled(const CPackageInfo* pPackage, const VersionFileFetcher& fetcher, LPCWSTR* pszHow)
{
    // FindInstalled sets the evidence before its check runs, so it is set even when the check
    // fails; it is passed on only when the package was found.
    LPCWSTR szHow = nullptr;
    bool fInstalled = FindInstalled(pPackage, fetcher, &szHow);
    if (pszHow)
    {
        *pszHow = fInstalled ? szHow : nullptr;
    }
    return fInstalled;
}
