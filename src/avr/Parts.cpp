#include "Parts.h"

#include "Names.h"

#include <algorithm>

const CPart* FindPart(std::string_view strName)
{
    for (const CPart& part : kParts)
        if (Names::Same(part.pszName, strName))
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
