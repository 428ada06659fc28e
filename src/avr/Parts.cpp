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

std::vector<const CPart*> PartsWithSignature(std::span<const std::uint8_t, 3> aby, std::span<const CPart> parts)
{
    std::vector<const CPart*> found;
    for (const CPart& part : parts)
        if (std::equal(aby.begin(), aby.end(), part.abySignature.begin()))
            found.push_back(&part);
    return found;
}

std::vector<const CPart*> PartsAnsweringIsp(std::span<const std::uint8_t, 3> aby, std::span<const CPart> parts)
{
    std::vector<const CPart*> found = PartsWithSignature(aby, parts);
    std::erase_if(found, [](const CPart* pPart) { return !pPart->bSpeaksIsp; });
    return found;
}

const CPart* FindPartBySignature(std::span<const std::uint8_t, 3> aby)
{
    const std::vector<const CPart*> found = PartsWithSignature(aby);
    return found.size() == 1 ? found.front() : nullptr;
}

std::string PartNames(const std::vector<const CPart*>& parts)
{
    std::string str;
    for (std::size_t n = 0; n < parts.size(); ++n)
        str += std::string(n == 0 ? "" : n + 1 == parts.size() ? " or " : ", ") + parts[n]->pszName;
    return str;
}
