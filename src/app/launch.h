#pragma once
#include <windows.h>

// Starts the installed product from its folder under Program Files; the
// finish page's "Launch Now", once the wizard is gone.
void LaunchProduct();
// The product's folder for a native processor architecture; false when
// nothing should be started.
bool GetProductFolder(WORD wProcessorArchitecture, LPWSTR szFolder, size_t cchFolder);
