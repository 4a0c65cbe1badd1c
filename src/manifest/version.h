#pragma once
#include <string>
#include <string_view>

// The product's version file and the versions it is compared with. Plain
// functions of text: the version file comes from the network.

// A version is exactly four parts of decimal digits (a part may be empty).
bool ParseVersion(const wchar_t* szText, std::wstring rgParts[4]);
// The first part that differs decides.
bool IsVersionNewer(const std::wstring rgOnline[4], const std::wstring rgLocal[4]);
// The version in a version file's text: its first word, after the word's
// last "#". Empty when there is no "#".
std::wstring ExtractOnlineVersion(std::string_view strFile);

