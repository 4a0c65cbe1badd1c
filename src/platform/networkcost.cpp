/*
 * Asks the platform's network list manager for the machine's connection cost and accepts only an
 * unrestricted connection that carries none of the limit flags.
 */
#include "platform/networkcost.h"
#include "platform/owners.h"
#include <netlistmgr.h>

bool IsCostUnrestricted(HRESULT hrCost, DWORD dwCost)
{
    const DWORD dwLimits = NLM_CONNECTION_COST_OVERDATALIMIT | NLM_CONNECTION_COST_CONGESTED |
                           NLM_CONNECTION_COST_ROAMING | NLM_CONNECTION_COST_APPROACHINGDATALIMIT;
    // An unknown cost lacks the unrestricted bit and fails; a flag such as roaming fails even when
    // the unrestricted bit is also set.
    return SUCCEEDED(hrCost) && (dwCost & NLM_CONNECTION_COST_UNRESTRICTED) && !(dwCost & dwLimits);
}

bool IsNetworkUnmetered()
{
    INetworkCostManager* pManager = nullptr;
    HRESULT hr = CoCreateInstance(__uuidof(NetworkListManager), nullptr, CLSCTX_ALL, __uuidof(INetworkCostManager),
                                  reinterpret_cast<void**>(&pManager));
    // The owner releases the interface. When creation fails it holds null, and the answer is
    // metered.
    CInterfaceOwner<INetworkCostManager> manager(SUCCEEDED(hr) ? pManager : nullptr);
    DWORD dwCost = NLM_CONNECTION_COST_UNKNOWN;
    if (manager.Get())
    {
        hr = manager.Get()->GetCost(&dwCost, nullptr);
    }
    return manager.Get() && IsCostUnrestricted(hr, dwCost);
}
