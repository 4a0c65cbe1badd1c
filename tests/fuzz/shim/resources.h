#pragma once
// The manifest target's view of the setup's resources: string-named
// entries of the manifest's type, each with its raw bytes.
#include <cstddef>
#include <cstdint>
#include <string>

void ResetResources();
void AddResource(const std::wstring& strName, const std::string& strBytes);
// Loads the entries that a fuzzer's input describes, in records: a name
// chosen from rgszNames by one byte, a 16-bit byte count, then the value's
// raw bytes (cut where the input ends).
void LoadResourceRecords(const uint8_t* pbData, size_t cbData, const wchar_t* const* rgszNames, size_t cNames);
