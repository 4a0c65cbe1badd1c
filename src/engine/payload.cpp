#include "engine/payload.h"
#include "diag/heapstr.h"
#include "diag/msgbox.h"
#include "diag/safestr.h"
#include "diag/setuplog.h"
#include "diag/trace.h"
#include "engine/download.h"
#include "engine/workfolder.h"
#include "manifest/manifest.h"
#include "platform/owners.h"
#include "engine/runlink.h"
#include <memory>
#include <new>
#include <wincrypt.h>

namespace
{
constexpr DWORD c_cbReadChunk = 64 * 1024;

// The platform's hash provider and one hash object, released on every path.
class CSha256Hash
{
public:
    CSha256Hash()
    {
        if (CryptAcquireContextW(&m_hProvider, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT))
        {
            CryptCreateHash(m_hProvider, CALG_SHA_256, 0, 0, &m_hHash);
        }
    }
    ~CSha256Hash()
    {
        if (m_hHash)
        {
            CryptDestroyHash(m_hHash);
        }
        if (m_hProvider)
        {
            CryptReleaseContext(m_hProvider, 0);
        }
    }
    CSha256Hash(const CSha256Hash&) = delete;
    CSha256Hash& operator=(const CSha256Hash&) = delete;
    HCRYPTHASH Get() const { return m_hHash; }

private:
    HCRYPTPROV m_hProvider = 0;
    HCRYPTHASH m_hHash = 0;
};

bool IsHexDigit(WCHAR ch)
{
    return (ch >= L'0' && ch <= L'9') || (ch >= L'a' && ch <= L'f') || (ch >= L'A' && ch <= L'F');
}
}

void FormatDigest(const BYTE (&rgbDigest)[32], WCHAR (&szDigest)[SHA256_TEXT_CAPACITY])
{
    static const WCHAR c_szHex[] = L"0123456789abcdef";
    for (size_t i = 0; i < 32; ++i)
    {
        szDigest[2 * i] = c_szHex[rgbDigest[i] >> 4];
        szDigest[2 * i + 1] = c_szHex[rgbDigest[i] & 0x0F];
    }
    szDigest[64] = L'\0';
}

bool IsSameDigest(LPCWSTR szExpected, LPCWSTR szActual)
{
    if (!szExpected || !szActual || wcslen(szExpected) != 64 || wcslen(szActual) != 64)
    {
        return false;
    }
    for (size_t i = 0; i < 64; ++i)
    {
        if (!IsHexDigit(szExpected[i]) || towlower(szExpected[i]) != towlower(szActual[i]))
        {
            return false;
        }
    }
    return true;
}

DWORD ComputeFileSha256(LPCWSTR szPath, WCHAR (&szDigest)[SHA256_TEXT_CAPACITY], ULONGLONG* pullSize)
{
    szDigest[0] = L'\0';
    ULONGLONG ullRead = 0;
    CSha256Hash hash;
    if (!hash.Get())
    {
        return GetLastError() ? GetLastError() : ERROR_NOT_SUPPORTED;
    }
    CFileHandle file(CreateFileW(szPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file.IsValid())
    {
        return GetLastError();
    }
    std::unique_ptr<BYTE[]> rgbChunk(new (std::nothrow) BYTE[c_cbReadChunk]);
    if (!rgbChunk)
    {
        return ERROR_OUTOFMEMORY;
    }
    DWORD cbRead = 0;
    do
    {
        if (!ReadFile(file.Get(), rgbChunk.get(), c_cbReadChunk, &cbRead, nullptr) ||
            (cbRead != 0 && !CryptHashData(hash.Get(), rgbChunk.get(), cbRead, 0)))
        {
            return GetLastError();
        }
        ullRead += cbRead;
    } while (cbRead != 0);
    BYTE rgbDigest[32] = {};
    DWORD cbDigest = sizeof(rgbDigest);
    if (!CryptGetHashParam(hash.Get(), HP_HASHVAL, rgbDigest, &cbDigest, 0) || cbDigest != sizeof(rgbDigest))
    {
        return GetLastError() ? GetLastError() : ERROR_INVALID_DATA;
    }
    FormatDigest(rgbDigest, szDigest);
    if (pullSize)
    {
        *pullSize = ullRead;
    }
    return ERROR_SUCCESS;
}

namespace
{
// Logs why the downloaded file of a package cannot be installed and shows
// the failed download's box.
DWORD FailStaging(CPackageInfo* pPackage, HINSTANCE hInstance, CRunLink* pLink, DWORD dwError)
{
    CSetupLog::Instance().Error(L"%s (%s) could not be copied to the setup's working folder "
                                L"(0x%08X)",
                                pPackage->szProductName ? pPackage->szProductName : L"",
                                pPackage->szInstall ? pPackage->szInstall : L"", dwError);
    ReportErrorById(hInstance, pLink->GetOwnerWindow(), nullptr, IDS_DOWNLOAD_FAILED);
    return dwError;
}

// The file name that the package's own path ends in; null when it names
// none, and the copy keeps the source's name.
LPCWSTR GetInstallFileName(LPCWSTR szInstall)
{
    if (!szInstall)
    {
        return nullptr;
    }
    LPCWSTR szName = szInstall;
    for (LPCWSTR p = szInstall; *p; ++p)
    {
        if (*p == L'\\' || *p == L'/')
        {
            szName = p + 1;
        }
    }
    return IsPlainFileName(szName) ? szName : nullptr;
}

// Whether the copy in the working folder matches the manifest's SHA-256 (or
// the manifest names none); the digest found is left in szActual.
bool IsCopyAsExpected(const CPackageInfo* pPackage, LPCWSTR szCopy, WCHAR (&szActual)[SHA256_TEXT_CAPACITY])
{
    LPCWSTR szName = pPackage->szProductName ? pPackage->szProductName : L"";
    if (!pPackage->szSha256)
    {
        CSetupLog::Instance().Info(L"%s: copied to %s (the manifest names no SHA-256)", szName, szCopy);
        return true;
    }
    if (ComputeFileSha256(szCopy, szActual) == ERROR_SUCCESS && IsSameDigest(pPackage->szSha256, szActual))
    {
        CSetupLog::Instance().Info(L"%s: copied to %s, which matches its SHA-256", szName, szCopy);
        return true;
    }
    CSetupLog::Instance().Info(L"%s: the copy %s does not match its SHA-256: expected %s, found %s", szName, szCopy,
                               pPackage->szSha256, szActual[0] ? szActual : L"(unreadable)");
    return false;
}

// Hands the install thread's copy to the package in place of the cache's file.
DWORD PublishCopy(CPackageInfo* pPackage, LPCWSTR szCopy)
{
    LPWSTR szOwned = DuplicateString(szCopy);
    if (!szOwned)
    {
        return ERROR_OUTOFMEMORY;
    }
    LPWSTR szCached = pPackage->szLocalFile.exchange(szOwned);
    FreeString(szCached);
    return ERROR_SUCCESS;
}
}

namespace
{
// A virus scanner opens every new file for a moment: the copy waits for it
// a few times over about ten seconds, or until the run is stopped.
constexpr int c_cScannerWaits = 5;
constexpr DWORD c_dwScannerWaitMs = 2000;

DWORD CopyScannedFile(const CPackageInfo* pPackage, CRunLink* pLink, LPCWSTR szSource, LPCWSTR szTarget, LPWSTR szCopy)
{
    for (int nWait = 0;; ++nWait)
    {
        const DWORD dwResult =
            CopyFileIntoFolder(szSource, szTarget, szCopy, MAX_PATH, GetInstallFileName(pPackage->szInstall));
        if ((dwResult != ERROR_SHARING_VIOLATION && dwResult != ERROR_LOCK_VIOLATION) || nWait == c_cScannerWaits)
        {
            return dwResult;
        }
        CSetupLog::Instance().Info(L"%s: %s is held open by another program (%u); the copy is tried again in %u ms",
                                   pPackage->szProductName ? pPackage->szProductName : L"", szSource, dwResult,
                                   c_dwScannerWaitMs);
        if (!pLink->PauseUnlessStopped(c_dwScannerWaitMs))
        {
            // Stopped: no failure of the package's own, and no box.
            return ERROR_INSTALL_USEREXIT;
        }
    }
}
}

DWORD StagePackageFile(CPackageInfo* pPackage, HINSTANCE hInstance, CRunLink* pLink, CWorkFolder* pFolder)
{
    DWORD dwResult = pFolder->Create();
    if (dwResult != ERROR_SUCCESS)
    {
        return FailStaging(pPackage, hInstance, pLink, dwResult);
    }
    WCHAR szCopy[MAX_PATH] = {};
    WCHAR szActual[SHA256_TEXT_CAPACITY] = {};
    WCHAR szTarget[MAX_PATH] = {};
    SafeCopy(szTarget, MAX_PATH, pFolder->GetPath());
    for (int nAttempt = 0;; ++nAttempt)
    {
        LPCWSTR szCached = pPackage->szLocalFile.load();
        // The package runs under its own name, as its installer and a log
        // reader expect, not under the cache's decorated one.
        dwResult = CopyScannedFile(pPackage, pLink, szCached ? szCached : L"", szTarget, szCopy);
        if (dwResult == ERROR_INSTALL_USEREXIT)
        {
            return dwResult;
        }
        if (dwResult != ERROR_SUCCESS)
        {
            return FailStaging(pPackage, hInstance, pLink, dwResult);
        }
        // The copy is what runs, so the copy is what is checked.
        if (IsCopyAsExpected(pPackage, szCopy, szActual))
        {
            return PublishCopy(pPackage, szCopy);
        }
        DeleteFileW(szCopy);
        if (nAttempt != 0)
        {
            break;
        }
        // A scanner may still hold the rejected copy open: the next one goes
        // into a new folder beside it, under the same file name.
        if (FAILED(SafeAppend(szTarget, MAX_PATH, L"retry\\")) || !CreateDirectoryW(szTarget, nullptr))
        {
            return FailStaging(pPackage, hInstance, pLink, ERROR_CANNOT_MAKE);
        }
        // A server that replaced the file behind the same address leaves
        // the old copy in the cache: fetch it afresh, once.
        DebugMsg(L"[Error] %s does not match its SHA-256; downloading it again\n", pPackage->szInstall);
        LPWSTR szFresh = nullptr;
        dwResult = RefetchPackage(pPackage, hInstance, &szFresh, pLink);
        if (dwResult != ERROR_SUCCESS)
        {
            return dwResult;
        }
        // The install thread owns the package now; the old path goes.
        LPWSTR szStale = pPackage->szLocalFile.exchange(szFresh);
        FreeString(szStale);
    }
    CSetupLog::Instance().Error(L"%s (%s) does not match its SHA-256: expected %s, found %s",
                                pPackage->szProductName ? pPackage->szProductName : L"",
                                pPackage->szInstall ? pPackage->szInstall : L"", pPackage->szSha256,
                                szActual[0] ? szActual : L"(unreadable)");
    ReportErrorById(hInstance, pLink->GetOwnerWindow(), nullptr, IDS_DOWNLOAD_FAILED);
    return ERROR_FILE_NOT_FOUND;
}

DWORD RefuseUncheckedPackage(const CPackageInfo* pPackage, HINSTANCE hInstance, CRunLink* pLink)
{
    // A file beside the packages in a layout (it has no key) is judged where
    // it is read: the licence archive by its own digest, the version file
    // not at all, as it changes with every release.
    if (pPackage->szSha256 || !pPackage->szKey || !IsDigestRequired())
    {
        return ERROR_SUCCESS;
    }
    CSetupLog::Instance().Error(L"%s (%s) carries no SHA-256, and this setup installs only "
                                L"packages that it can check",
                                pPackage->szProductName ? pPackage->szProductName : L"",
                                pPackage->szInstall ? pPackage->szInstall : L"");
    ReportErrorById(hInstance, pLink->GetOwnerWindow(), nullptr, IDS_DOWNLOAD_FAILED);
    return ERROR_INVALID_DATA;
}
