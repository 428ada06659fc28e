#include "UpdiParts.h"

#include "Names.h"

#include <algorithm>
#include <cstring>
#include <string>

const CUpdiPart* FindUpdiPart(std::string_view strName)
{
    for (const CUpdiPart& part : kUpdiParts)
        if (Names::Same(part.pszName, strName))
            return &part;
    return nullptr;
}

const CUpdiPart* FindUpdiPartBySignature(std::span<const std::uint8_t, 3> aby)
{
    for (const CUpdiPart& part : kUpdiParts)
        if (std::equal(aby.begin(), aby.end(), part.abySignature.begin()))
            return &part;
    return nullptr;
}

const CUpdiFuse* FindUpdiFuse(const CUpdiPart& part, std::string_view strName)
{
    for (const CUpdiFuse& fuse : part.fuses)
        if (Names::Same(fuse.pszName, strName))
            return &fuse;
    return nullptr;
}

std::array<std::uint8_t, 32> UpdiSib(const CUpdiPart& part)
{
    // Family (8), "P:n", "D:n", "-", the PDI oscillator "3M2", " (" and a
    // revision of our own; the rest NUL.
    const std::string strSib = std::string(part.pszSibFamily) + "P:" + static_cast<char>(part.nvm) + "D:" +
                               part.cDebugVersion + "-3M2 (01.00K00.0)";
    std::array<std::uint8_t, 32> aby{};
    std::memcpy(aby.data(), strSib.data(), std::min(strSib.size(), aby.size()));
    return aby;
}
