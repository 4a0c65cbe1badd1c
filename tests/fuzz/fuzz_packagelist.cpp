// The package list over manifests of any content: numbered entries that
// name any key, fields of any text. Every package read is complete, and
// every layout file lies below the layout's root.
#include "manifest/packagelist.h"
#include "resources.h"
#include <cstdint>
#include <cstdlib>

namespace
{
const wchar_t* const c_rgszNames[] = {
    L"1",           L"2",           L"3",           L"4",          L"A_PRODNAME", L"A_INSTALL",
    L"A_ACTION",    L"A_PLATFORM",  L"A_INSTALLZIP", L"A_BASEURL", L"A_SHA256",   L"A_NOTIFY",
    L"B_PRODNAME",  L"B_INSTALL",   L"B_ACTION",    L"B_BASEURL",  L"B_DISKSPACE", L"EULA_SHA256"};
const wchar_t c_szBaseUrl[] = L"http://127.0.0.1/esd/en/tessal/installfiles";
const wchar_t c_szLayoutBase[] = L"http://127.0.0.1/esd/en/tessal";

bool EndsWith(LPCWSTR szText, LPCWSTR szEnd)
{
    size_t cchText = wcslen(szText);
    size_t cchEnd = wcslen(szEnd);
    return cchText >= cchEnd && wcscmp(szText + cchText - cchEnd, szEnd) == 0;
}

void CheckPackages(const CPackageInfo* pList)
{
    for (const CPackageInfo* p = pList; p; p = p->pNext)
    {
        if (!p->szKey || !p->szProductName || (p->nAction == ActionInstall && !p->szInstall) ||
            (p->szInstall && EndsWith(p->szInstall, L".zip") && !p->szInstallZip))
        {
            abort();
        }
        for (bool fInstalled : {false, true})
        {
            for (bool fWin64 : {false, true})
            {
                IsPackageDropped(p, fInstalled, fWin64);
                DescribePackageDecision(p, fInstalled, fWin64);
            }
        }
    }
}

// A layout file's name is a relative path that cannot climb out of the
// layout, and the list ends with the licence archive and the version file.
void CheckLayoutFiles(const CPackageInfo* pFiles)
{
    const CPackageInfo* pLast = nullptr;
    for (const CPackageInfo* p = pFiles; p; pLast = p, p = p->pNext)
    {
        LPCWSTR szName = p->szProductName;
        if (!szName || !szName[0] || szName[0] == L'\\' || szName[0] == L'/' || wcschr(szName, L':') ||
            wcsstr(szName, L"..\\") || EndsWith(szName, L"..") || !p->szBaseUrl)
        {
            abort();
        }
    }
    if (!pLast || wcscmp(pLast->szProductName, LAYOUT_VERSION_FILE) != 0)
    {
        abort();
    }
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pbData, size_t cbData)
{
    LoadResourceRecords(pbData, cbData, c_rgszNames, sizeof(c_rgszNames) / sizeof(c_rgszNames[0]));
    HINSTANCE hInstance = GetModuleHandleW(nullptr);
    CPackageInfo* pList = nullptr;
    if (ReadPackageList(hInstance, true, &pList) == ERROR_SUCCESS)
    {
        CheckPackages(pList);
    }
    DestroyPackageList(pList);
    if (BuildLayoutList(hInstance, c_szBaseUrl, c_szLayoutBase, &pList) == ERROR_SUCCESS)
    {
        CheckLayoutFiles(pList);
    }
    DestroyPackageList(pList);
    return 0;
}
