#pragma once
// How the targets turn a fuzzer's bytes into the setup's text: pairs of
// bytes are 16-bit units (little-endian), each one wchar_t, whatever the
// host's width of wchar_t; a NUL unit ends the text, as on the platform.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline std::wstring ToUnits(const uint8_t* pbData, size_t cbData)
{
    std::wstring strText;
    for (size_t i = 0; i + 1 < cbData; i += 2)
    {
        wchar_t chUnit = static_cast<wchar_t>(pbData[i] | (pbData[i + 1] << 8));
        if (chUnit == L'\0')
        {
            break;
        }
        strText.push_back(chUnit);
    }
    return strText;
}

inline std::vector<std::wstring> SplitLines(const std::wstring& strText)
{
    std::vector<std::wstring> lines(1);
    for (wchar_t ch : strText)
    {
        if (ch == L'\n')
        {
            lines.emplace_back();
        }
        else
        {
            lines.back().push_back(ch);
        }
    }
    return lines;
}
