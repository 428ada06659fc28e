#include "LockBits.h"

#include "ConfigTables.h"
#include "FuseBits.h"
#include "IspInstructions.h"

#include <span>

namespace
{
// What a programmed boot lock field does, in a summary's words.
struct CBootLockWords
{
    const char* pszField;
    const char* pszLocked;
};
constexpr CBootLockWords kBootLockWords[] = {
    {"BLB1", "boot section locked"},
    {"BLB0", "application section locked"},
};

// Every lock bit any part names: the six of the parts with a boot section.
constexpr std::uint8_t NamedLockBits()
{
    unsigned nBits = 0;
    for (const CConfigBit& bit : ConfigTables::kLock6)
        nBits |= 1u << bit.nBit;
    return static_cast<std::uint8_t>(nBits);
}

// "mode 3" of "mode 3: SPM may not write ...".
std::string ModeOf(const std::string& strMeaning)
{
    const std::size_t nColon = strMeaning.find(':');
    return nColon == std::string::npos ? strMeaning : strMeaning.substr(0, nColon);
}
}  // namespace

namespace LockBits
{
std::uint8_t Missing(const CPart& part, std::uint8_t byValue)
{
    return static_cast<std::uint8_t>(~byValue & NamedLockBits() & ~UsedBits(part, ConfigByte::Lock));
}

std::uint8_t ToUnprogram(const CPart& part, std::uint8_t byNow, std::uint8_t byValue)
{
    return static_cast<std::uint8_t>(~byNow & byValue & UsedBits(part, ConfigByte::Lock));
}

bool ReservedMode(std::uint8_t byValue)
{
    return (byValue & Isp::kLockBits) == 0x01;
}

std::string BitNames(const CPart& part, std::uint8_t byMask)
{
    std::string strNames;
    for (int nBit = 7; nBit >= 0; --nBit)
    {
        if (!((byMask >> nBit) & 1))
            continue;
        // The part's own name for the bit, else the name the parts with a
        // boot section give it (a bit the part lacks).
        const CConfigBit* pNamed = nullptr;
        for (const std::span<const CConfigBit> bits : {ConfigLayout(part, ConfigByte::Lock).bits,
                                                        std::span<const CConfigBit>(ConfigTables::kLock6)})
            for (const CConfigBit& bit : bits)
                if (!pNamed && bit.nBit == nBit)
                    pNamed = &bit;
        strNames += (strNames.empty() ? "" : ", ") + (pNamed ? std::string(pNamed->pszName) : "bit " + std::to_string(nBit));
    }
    return strNames;
}

std::string BootLockSummary(const CPart& part, std::uint8_t byLock)
{
    std::string strSummary;
    for (const CFieldValue& field : DecodeByte(part, ConfigByte::Lock, byLock))
        for (const CBootLockWords& words : kBootLockWords)
            if (field.strField == words.pszField && field.strBits.find('0') != std::string::npos)
                strSummary += "; " + field.strLabel + " = " + field.strBits + ": " + words.pszLocked + " (" +
                              ModeOf(field.strMeaning) + ")";
    return strSummary;
}
}  // namespace LockBits
