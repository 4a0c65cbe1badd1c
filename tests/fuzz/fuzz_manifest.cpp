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

// Records of the input: a name of 1 to 15 letters chosen from the list
// above by one byte, a 16-bit byte count, then the value's raw bytes.
void LoadEntries(const uint8_t* pbData, size_t cbData)
{
    ResetResources();
    size_t i = 0;
    while (i + 3 <= cbData)
    {
        const wchar_t* szName = c_rgszNames[pbData[i] % (sizeof(c_rgszNames) / sizeof(c_rgszNames[0]))];
        size_t cbValue = static_cast<size_t>(pbData[i + 1] | (pbData[i + 2] << 8));
        i += 3;
        cbValue = cbValue < cbData - i ? cbValue : cbData - i;
        AddResource(szName, std::string(reinterpret_cast<const char*>(pbData + i), cbValue));
        i += cbValue;
    }
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pbData, size_t cbData)
{
    LoadEntries(pbData, cbData);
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
