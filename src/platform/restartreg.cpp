/*
 * Binds the platform's restart registration and its withdrawal in Kernel32 at run time, and lets
 * non-null overrides in g_overrides replace either function when an object is built. Each call is
 * skipped, and not logged, when its function is missing.
 */
#include "platform/restartreg.h"
#include "diag/trace.h"
#include "platform/overrides.h"
#include "platform/owners.h"
#include "platform/syslib.h"

CHECK_EXPORT_TYPE(CRestartRegistration::PFN_REGISTER, RegisterApplicationRestart);
CHECK_EXPORT_TYPE(CRestartRegistration::PFN_UNREGISTER, UnregisterApplicationRestart);

namespace
{
CSystemFunction<CRestartRegistration::PFN_REGISTER> g_register(L"Kernel32.dll", "RegisterApplicationRestart");
CSystemFunction<CRestartRegistration::PFN_UNREGISTER> g_unregister(L"Kernel32.dll", "UnregisterApplicationRestart");
}

// A function that is found is kept by its CSystemFunction for every later object; the overrides
// are read again for each object.
CRestartRegistration::CRestartRegistration() : m_pfnRegister(g_register.Get()), m_pfnUnregister(g_unregister.Get())
{
    if (g_overrides.pfnRegisterApplicationRestart)
    {
        m_pfnRegister = g_overrides.pfnRegisterApplicationRestart;
    }
    if (g_overrides.pfnUnregisterApplicationRestart)
    {
        m_pfnUnregister = g_overrides.pfnUnregisterApplicationRestart;
    }
}

void CRestartRegistration::Register(LPCWSTR szCommandLine)
{
    if (m_pfnRegister)
    {
        DebugMsg(L"[Info] Registered for a restart with \"%s\"\n", szCommandLine);
        // RESTART_NO_CRASH keeps the platform from restarting the setup after an unhandled crash;
        // the returned HRESULT is not looked at.
        m_pfnRegister(szCommandLine, RESTART_NO_CRASH);
    }
}

void CRestartRegistration::Unregister()
{
    if (m_pfnUnregister)
    {
        DebugMsg(L"[Info] The restart registration is withdrawn\n");
        m_pfnUnregister();
    }
}
