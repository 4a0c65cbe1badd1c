#include "resources.h"
#include <windows.h>
#include <map>

namespace
{
// Names compare without case, as the platform finds resources. A value is
// kept as the platform reads it: 16-bit units, here one wchar_t each, and
// the size in bytes that the file gives (an odd last byte included).
struct Entry
{
    std::wstring strUnits;
    DWORD cbSize;
};
std::map<std::wstring, Entry> g_resources;

std::wstring Key(LPCWSTR szName)
{
    std::wstring strKey;
    for (; *szName; ++szName)
    {
        strKey.push_back(static_cast<wchar_t>(towupper(*szName)));
    }
    return strKey;
}
}

void ResetResources()
{
    g_resources.clear();
}

void AddResource(const std::wstring& strName, const std::string& strBytes)
{
    Entry entry;
    for (size_t i = 0; i + 1 < strBytes.size(); i += 2)
    {
        entry.strUnits.push_back(static_cast<wchar_t>(static_cast<unsigned char>(strBytes[i]) |
                                                      (static_cast<unsigned char>(strBytes[i + 1]) << 8)));
    }
    entry.cbSize = static_cast<DWORD>(entry.strUnits.size() * sizeof(WCHAR) + strBytes.size() % 2);
    g_resources[Key(strName.c_str())] = entry;
}

void LoadResourceRecords(const uint8_t* pbData, size_t cbData, const wchar_t* const* rgszNames, size_t cNames)
{
    ResetResources();
    size_t i = 0;
    while (i + 3 <= cbData)
    {
        const wchar_t* szName = rgszNames[pbData[i] % cNames];
        size_t cbValue = static_cast<size_t>(pbData[i + 1] | (pbData[i + 2] << 8));
        i += 3;
        cbValue = cbValue < cbData - i ? cbValue : cbData - i;
        AddResource(szName, std::string(reinterpret_cast<const char*>(pbData + i), cbValue));
        i += cbValue;
    }
}

HRSRC FindResourceW(HMODULE, LPCWSTR name, LPCWSTR)
{
    auto it = g_resources.find(Key(name));
    return it == g_resources.end() ? nullptr : reinterpret_cast<HRSRC>(&*it);
}

HGLOBAL LoadResource(HMODULE, HRSRC resource)
{
    return resource;
}

LPVOID LockResource(HGLOBAL data)
{
    auto* pEntry = static_cast<std::pair<const std::wstring, Entry>*>(data);
    // The platform maps a resource read-only where it lies; an empty one
    // still has an address.
    return const_cast<wchar_t*>(pEntry->second.strUnits.c_str());
}

DWORD SizeofResource(HMODULE, HRSRC resource)
{
    return static_cast<std::pair<const std::wstring, Entry>*>(resource)->second.cbSize;
}

HMODULE GetModuleHandleW(LPCWSTR)
{
    return reinterpret_cast<HMODULE>(1);
}

DWORD GetEnvironmentVariableW(LPCWSTR, LPWSTR, DWORD)
{
    return 0;
}

void OutputDebugStringW(LPCWSTR)
{
}
