/*
 * Loads msi.dll through LoadSystemLibrary on demand and binds the entry points that the class
 * keeps as members; other exports are looked up by name through GetExport. Load, Unload and the
 * destructor keep the module handle and the pointers in step.
 */
#include "platform/msiservice.h"
#include "platform/syslib.h"

CHECK_EXPORT_TYPE(CMsiLibrary::PFN_MSI_SET_INTERNAL_UI, MsiSetInternalUI);
CHECK_EXPORT_TYPE(CMsiLibrary::PFN_MSI_SET_EXTERNAL_UI_W, MsiSetExternalUIW);
CHECK_EXPORT_TYPE(CMsiLibrary::PFN_MSI_INSTALL_PRODUCT_W, MsiInstallProductW);
CHECK_EXPORT_TYPE(CMsiLibrary::PFN_MSI_QUERY_PRODUCT_STATE_W, MsiQueryProductStateW);
CHECK_EXPORT_TYPE(CMsiLibrary::PFN_MSI_ENABLE_LOG_W, MsiEnableLogW);

namespace
{
template <typename T>
T CastExport(FARPROC pfn)
{
    // Goes through void* instead of casting one function pointer type straight to another.
    return reinterpret_cast<T>(reinterpret_cast<void*>(pfn));
}
}

DWORD CMsiLibrary::Load()
{
    // A second Load keeps the module that is already loaded.
    if (m_hModule)
    {
        return ERROR_SUCCESS;
    }
    m_hModule = LoadSystemLibrary(L"msi.dll");
    if (!m_hModule)
    {
        DWORD dwError = GetLastError();
        // A failure that leaves no last error still reports one, so callers never see success
        // without a module.
        return dwError ? dwError : ERROR_MOD_NOT_FOUND;
    }
    // A missing export leaves its pointer null without failing Load; HasInstallEntryPoints or the
    // pointer itself has to be checked before use.
    pfnSetInternalUI = CastExport<PFN_MSI_SET_INTERNAL_UI>(GetExport("MsiSetInternalUI"));
    pfnSetExternalUIW = CastExport<PFN_MSI_SET_EXTERNAL_UI_W>(GetExport("MsiSetExternalUIW"));
    pfnInstallProductW = CastExport<PFN_MSI_INSTALL_PRODUCT_W>(GetExport("MsiInstallProductW"));
    pfnQueryProductStateW = CastExport<PFN_MSI_QUERY_PRODUCT_STATE_W>(GetExport("MsiQueryProductStateW"));
    pfnEnableLogW = CastExport<PFN_MSI_ENABLE_LOG_W>(GetExport("MsiEnableLogW"));
    return ERROR_SUCCESS;
}

void CMsiLibrary::Unload()
{
    if (m_hModule)
    {
        FreeLibrary(m_hModule);
        m_hModule = nullptr;
    }
    // Cleared even after the module is freed, so no pointer into the unloaded library stays
    // callable.
    pfnSetInternalUI = nullptr;
    pfnSetExternalUIW = nullptr;
    pfnInstallProductW = nullptr;
    pfnQueryProductStateW = nullptr;
    pfnEnableLogW = nullptr;
}

FARPROC CMsiLibrary::GetExport(LPCSTR szName) const
{
    return m_hModule ? GetProcAddress(m_hModule, szName) : nullptr;
}

bool CMsiLibrary::HasInstallEntryPoints() const
{
    static const char* const c_rgszRequired[] = {
        "MsiSetInternalUI",      "MsiSetExternalUIW",    "MsiInstallProductW", "MsiApplyPatchW",
        "MsiReinstallProductW",  "MsiQueryProductStateW", "MsiDatabaseOpenViewW", "MsiViewExecute",
        "MsiViewFetch",          "MsiRecordGetStringW",  "MsiCloseHandle",
    };
    if (!m_hModule)
    {
        return false;
    }
    // Checked by name, not through the member pointers, so the list also covers exports the class
    // does not keep.
    for (const char* szName : c_rgszRequired)
    {
        if (!GetExport(szName))
        {
            return false;
        }
    }
    return true;
}
