#pragma once
#include <windows.h>

// Whether the cost that the platform reports lets the setup fetch before
// it must: only an unrestricted connection that is not congested, roaming,
// or near or over a data limit. A cost the platform could not give
// (hrCost a failure) counts as metered.
bool IsCostUnrestricted(HRESULT hrCost, DWORD dwCost);

// The machine's current connection by that rule, asked of the platform's
// network list (COM must be initialized on the calling thread).
bool IsNetworkUnmetered();
