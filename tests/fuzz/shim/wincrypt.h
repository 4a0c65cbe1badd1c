#pragma once
// The signer certificate's type, which a declaration the fuzzed code
// includes names; nothing here verifies a signature.
typedef const struct _CERT_CONTEXT* PCCERT_CONTEXT;
#define TRUST_E_PROVIDER_UNKNOWN ((HRESULT)0x800B0001)
#define TRUST_E_SUBJECT_NOT_TRUSTED ((HRESULT)0x800B0004)
