/*
 * Checks Authenticode signatures through WinVerifyTrust and crypt32 certificate functions, all
 * bound at run time. VerifyFileTrust verifies one file; it can also report whether the file
 * carries a signature and hand out a duplicate of its signer certificate. VerifySignatures runs it
 * silently on the setup executable and then on the package, compares the two signers, and makes a
 * final check of the package whose UI depends on that comparison. A missing function yields
 * TrustNotChecked instead of a verdict.
 */
#include "trust/verify.h"
#include "diag/trace.h"
#include "platform/owners.h"
#include <softpub.h>
#include <wintrust.h>

namespace
{
using PFN_WIN_VERIFY_TRUST = LONG(WINAPI*)(HWND, GUID*, LPVOID);
using PFN_PROV_DATA_FROM_STATE = CRYPT_PROVIDER_DATA*(WINAPI*)(HANDLE);
using PFN_PROV_SIGNER_FROM_CHAIN = CRYPT_PROVIDER_SGNR*(WINAPI*)(CRYPT_PROVIDER_DATA*, DWORD, BOOL, DWORD);
using PFN_PROV_CERT_FROM_CHAIN = CRYPT_PROVIDER_CERT*(WINAPI*)(CRYPT_PROVIDER_SGNR*, DWORD);
using PFN_DUPLICATE_CERT = PCCERT_CONTEXT(WINAPI*)(PCCERT_CONTEXT);
using PFN_COMPARE_CERT = BOOL(WINAPI*)(DWORD, PCERT_INFO, PCERT_INFO);
using PFN_FREE_CERT = BOOL(WINAPI*)(PCCERT_CONTEXT);
CHECK_EXPORT_TYPE(PFN_WIN_VERIFY_TRUST, WinVerifyTrust);
CHECK_EXPORT_TYPE(PFN_PROV_DATA_FROM_STATE, WTHelperProvDataFromStateData);
CHECK_EXPORT_TYPE(PFN_PROV_SIGNER_FROM_CHAIN, WTHelperGetProvSignerFromChain);
CHECK_EXPORT_TYPE(PFN_PROV_CERT_FROM_CHAIN, WTHelperGetProvCertFromChain);
CHECK_EXPORT_TYPE(PFN_DUPLICATE_CERT, CertDuplicateCertificateContext);
CHECK_EXPORT_TYPE(PFN_COMPARE_CERT, CertCompareCertificate);
CHECK_EXPORT_TYPE(PFN_FREE_CERT, CertFreeCertificateContext);

// Walks the verification state to the first primary signer and to the first certificate of its
// chain, which is the signer's own; returns null when any step is missing. The duplicate outlives
// the state that the caller closes, and the caller must free it with CertFreeCertificateContext.
PCCERT_CONTEXT DuplicateSigner(PFN_PROV_DATA_FROM_STATE pfnData, PFN_PROV_SIGNER_FROM_CHAIN pfnSigner,
                               PFN_PROV_CERT_FROM_CHAIN pfnCert, HANDLE hState)
{
    CRYPT_PROVIDER_DATA* pData = pfnData(hState);
    CRYPT_PROVIDER_SGNR* pSigner = pData ? pfnSigner(pData, 0, FALSE, 0) : nullptr;
    CRYPT_PROVIDER_CERT* pCert = pSigner ? pfnCert(pSigner, 0) : nullptr;
    if (!pCert || !pCert->pCert)
    {
        return nullptr;
    }
    static CSystemFunction<PFN_DUPLICATE_CERT> s_duplicate(L"crypt32.dll", "CertDuplicateCertificateContext");
    auto pfnDuplicate = s_duplicate.Get();
    return pfnDuplicate ? pfnDuplicate(pCert->pCert) : nullptr;
}

const WCHAR* FormatFlag(bool f)
{
    return f ? L"TRUE" : L"FALSE";
}
}

// Only a missing trust provider means no verdict; for example, TRUST_E_NOSIGNATURE or an untrusted
// root gives TrustFailed.
TrustResult GetTrustResult(LONG lAnswer)
{
    if (lAnswer == TRUST_E_PROVIDER_UNKNOWN)
    {
        return TrustNotChecked;
    }
    return lAnswer == 0 ? TrustOk : TrustFailed;
}

TrustResult VerifyFileTrust(LPCWSTR szFile, DWORD dwUIChoice, bool* pfSigned, PCCERT_CONTEXT* ppSigner)
{
    // The outputs are reset first, so every early return leaves them unsigned and null.
    if (pfSigned)
    {
        *pfSigned = false;
    }
    if (ppSigner)
    {
        *ppSigner = nullptr;
    }
    GUID guidAction = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    WINTRUST_FILE_INFO fileInfo = {};
    fileInfo.cbStruct = sizeof(fileInfo);
    fileInfo.pcwszFilePath = szFile;
    WINTRUST_DATA data = {};
    data.cbStruct = sizeof(data);
    data.dwUIChoice = dwUIChoice;
    data.fdwRevocationChecks = WTD_REVOKE_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &fileInfo;
    // The state is kept only when a signer is asked for; it then stays open until the close call
    // below.
    data.dwStateAction = ppSigner ? WTD_STATEACTION_VERIFY : WTD_STATEACTION_IGNORE;

    static CSystemFunction<PFN_WIN_VERIFY_TRUST> s_verify(L"wintrust.dll", "WinVerifyTrust");
    static CSystemFunction<PFN_PROV_DATA_FROM_STATE> s_data(L"wintrust.dll", "WTHelperProvDataFromStateData");
    static CSystemFunction<PFN_PROV_SIGNER_FROM_CHAIN> s_signer(L"wintrust.dll", "WTHelperGetProvSignerFromChain");
    static CSystemFunction<PFN_PROV_CERT_FROM_CHAIN> s_cert(L"wintrust.dll", "WTHelperGetProvCertFromChain");
    auto pfnVerify = s_verify.Get();
    auto pfnData = s_data.Get();
    auto pfnSigner = s_signer.Get();
    auto pfnCert = s_cert.Get();
    if (!pfnVerify || !pfnData || !pfnSigner || !pfnCert)
    {
        return TrustNotChecked;
    }
    // Without an interactive user the platform must not show anything.
    HWND hWnd = dwUIChoice == WTD_UI_NONE ? static_cast<HWND>(INVALID_HANDLE_VALUE) : nullptr;
    LONG lAnswer = pfnVerify(hWnd, &guidAction, &data);
    DebugMsgInt(L"[WVT] WVT returned 0x%X\n", static_cast<int>(lAnswer));
    TrustResult nResult = GetTrustResult(lAnswer);
    // A signature counts as present for every answer except these two, even when it fails to
    // verify: an expired signer gives TrustFailed with fSigned true.
    bool fSigned = lAnswer != TRUST_E_PROVIDER_UNKNOWN && lAnswer != TRUST_E_NOSIGNATURE;
    // For an unknown provider, *pfSigned keeps its reset value of false.
    if (pfSigned && lAnswer != TRUST_E_PROVIDER_UNKNOWN)
    {
        *pfSigned = lAnswer != TRUST_E_NOSIGNATURE;
    }
    if (ppSigner)
    {
        if (fSigned)
        {
            *ppSigner = DuplicateSigner(pfnData, pfnSigner, pfnCert, data.hWVTStateData);
        }
        // The close runs whether or not a signer was copied, because WTD_STATEACTION_VERIFY left
        // the state open in both cases; it must not show any UI.
        data.dwUIChoice = WTD_UI_NONE;
        data.dwStateAction = WTD_STATEACTION_CLOSE;
        pfnVerify(static_cast<HWND>(INVALID_HANDLE_VALUE), &guidAction, &data);
    }
    return nResult;
}

TrustResult VerifySignatures(LPCWSTR szSetupExe, LPCWSTR szPackage)
{
    static CSystemFunction<PFN_COMPARE_CERT> s_compare(L"crypt32.dll", "CertCompareCertificate");
    static CSystemFunction<PFN_FREE_CERT> s_free(L"crypt32.dll", "CertFreeCertificateContext");
    auto pfnCompare = s_compare.Get();
    auto pfnFree = s_free.Get();
    if (!pfnCompare || !pfnFree)
    {
        return TrustNotChecked;
    }
    PCCERT_CONTEXT pSetupSigner = nullptr;
    PCCERT_CONTEXT pPackageSigner = nullptr;
    bool fSetupExeIsSigned = false;
    bool fPackageIsSigned = false;
    TrustResult nResult = TrustNotChecked;
    DWORD dwUIChoice = WTD_UI_ALL;

    DebugMsg(L"[WVT] step 1: silently call WinVerifyTrust on szSetupExe, ignoring return value\n");
    // Only whether the answer is TrustNotChecked matters here; the signer outputs drive the rest
    // of the decision.
    bool fChecked = VerifyFileTrust(szSetupExe, WTD_UI_NONE, &fSetupExeIsSigned, &pSetupSigner) != TrustNotChecked;
    if (fChecked)
    {
        DebugMsg(L"[WVT] fSetupExeIsSigned = %s\n", FormatFlag(fSetupExeIsSigned));
        if (fSetupExeIsSigned)
        {
            DebugMsg(L"[WVT] step2: silently call WinVerifyTrust on szPackage, ignoring return value\n");
            fChecked = VerifyFileTrust(szPackage, WTD_UI_NONE, &fPackageIsSigned, &pPackageSigner) != TrustNotChecked;
            if (fChecked)
            {
                DebugMsg(L"[WVT] fPackageIsSigned = %s\n", FormatFlag(fPackageIsSigned));
                // CertCompareCertificate matches issuer and serial number. When both files carry
                // the same signer, the final check shows UI only for a failure; otherwise it keeps
                // full UI.
                if (fPackageIsSigned && pSetupSigner && pPackageSigner &&
                    pfnCompare(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, pSetupSigner->pCertInfo,
                               pPackageSigner->pCertInfo))
                {
                    dwUIChoice = WTD_UI_NOGOOD;
                }
            }
        }
    }
    // When any silent check gave no verdict, nResult stays TrustNotChecked and no UI is shown.
    if (fChecked)
    {
        DebugMsg(dwUIChoice == WTD_UI_NOGOOD
                     ? L"[WVT] step3: last call to WinVerifyTrust showing UI only if something is wrong\n"
                     : L"[WVT] step3: last call to WinVerifyTrust using full UI\n");
        nResult = VerifyFileTrust(szPackage, dwUIChoice, nullptr, nullptr);
    }
    // The duplicated signers are freed on every path after the last check.
    if (pSetupSigner)
    {
        pfnFree(pSetupSigner);
    }
    if (pPackageSigner)
    {
        pfnFree(pPackageSigner);
    }
    return nResult;
}
