#pragma once
#include <windows.h>

constexpr WCHAR RESTART_COMMAND_LINE[] = L"/rsar";

// The platform's restart registration, looked up in Kernel32 for the
// duration of one page switch; either function may be missing.
class CRestartRegistration
{
public:
    CRestartRegistration();
    CRestartRegistration(const CRestartRegistration&) = delete;
    CRestartRegistration& operator=(const CRestartRegistration&) = delete;

    // szCommandLine: what the restarted setup gets; "/rsar" by default.
    void Register(LPCWSTR szCommandLine = RESTART_COMMAND_LINE);
    void Unregister();

    using PFN_REGISTER = HRESULT(WINAPI*)(PCWSTR, DWORD);
    using PFN_UNREGISTER = HRESULT(WINAPI*)();

private:
    PFN_REGISTER m_pfnRegister;
    PFN_UNREGISTER m_pfnUnregister;
};
