// The manifest reader over entries of any content: values without their
// NUL, of odd sizes or long. Each value read is whole and never reaches
// past its entry.
#include "manifest/manifest.h"
#include "diag/heapstr.h"
#include "resources.h"
#include <cstdint>
#include <cstdlib>

namespace
{
const wchar_t* const c_rgszNames[] = {L"OPERATION", L"TESSALDB", L"BASEURL", L"MINIMUM_MSI", L"1", L"2",
                                      L"VC9_INSTALL", L"VC9_PROPERTIES", L"TESSAL_SHA256", L"SERVERORIGIN"};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pbData, size_t cbData)
{
    LoadResourceRecords(pbData, cbData, c_rgszNames, sizeof(c_rgszNames) / sizeof(c_rgszNames[0]));
    for (const wchar_t* szName : c_rgszNames)
    {
        LPWSTR szValue = nullptr;
        if (LoadManifestString(GetModuleHandleW(nullptr), szName, &szValue) == ERROR_SUCCESS)
        {
            // Two bytes a unit in the file, whatever wchar_t is here.
            HRSRC hEntry = FindResourceW(nullptr, szName, RT_MANIFEST_ENTRY);
            if (!szValue || wcslen(szValue) > SizeofResource(nullptr, hEntry) / sizeof(WCHAR))
            {
                abort();
            }
        }
        FreeString(szValue);
    }
    GetServerOrigin();
    IsDigestRequired();
    return 0;
}
