#include "Parts.h"

#include <algorithm>
#include <cctype>

namespace
{
bool SameName(std::string_view strA, std::string_view strB)
{
    return strA.size() == strB.size() && std::equal(strA.begin(), strA.end(), strB.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
}
}  // namespace

const CPart* FindPart(std::string_view strName)
{
    for (const CPart& part : kParts)
        if (SameName(part.pszName, strName))
            return &part;
    return nullptr;
}

const CPart* FindPartBySignature(std::span<const std::uint8_t, 3> aby)
{
    for (const CPart& part : kParts)
        if (std::equal(aby.begin(), aby.end(), part.abySignature.begin()))
            return &part;
    return nullptr;
}
