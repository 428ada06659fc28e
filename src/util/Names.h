#pragma once

#include <algorithm>
#include <string>
#include <string_view>

// Names typed by a person (parts, cables, settings, file endings) match in any
// case. Only the ASCII letters fold: the names are ASCII, and the result must
// not depend on the locale the program runs in.
namespace Names
{
constexpr char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr char Upper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// strA and strB, compared in any case.
constexpr bool Same(std::string_view strA, std::string_view strB)
{
    return std::equal(strA.begin(), strA.end(), strB.begin(), strB.end(),
                      [](char a, char b) { return Lower(a) == Lower(b); });
}

inline std::string ToLower(std::string_view str)
{
    std::string strResult(str);
    std::transform(strResult.begin(), strResult.end(), strResult.begin(), Lower);
    return strResult;
}

inline std::string ToUpper(std::string_view str)
{
    std::string strResult(str);
    std::transform(strResult.begin(), strResult.end(), strResult.begin(), Upper);
    return strResult;
}
}  // namespace Names
