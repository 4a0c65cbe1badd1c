#pragma once
// The manifest target's view of the setup's resources: string-named
// entries of the manifest's type, each with its raw bytes.
#include <string>

void ResetResources();
void AddResource(const std::wstring& strName, const std::string& strBytes);
