#include "Parts.h"

#include "Names.h"

#include <algorithm>

namespace
{
// Whether strName is one of the space-separated names of pszAliases.
bool IsAlias(std::string_view strAliases, std::string_view strName)
{
    while (!strAliases.empty())
    {
        const std::size_t nEnd = std::min(strAliases.find(' '), strAliases.size());
        if (nEnd > 0 && Names::Same(strAliases.substr(0, nEnd), strName))
            return true;
        strAliases.remove_prefix(std::min(nEnd + 1, strAliases.size()));
    }
    return false;
}
}  // namespace

const CPart* FindPart(std::string_view strName)
{
    for (const CPart& part : kParts)
        if (Names::Same(part.pszName, strName))
            return &part;
    for (const CPart& part : kParts)
        if (IsAlias(part.pszAliases, strName))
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
