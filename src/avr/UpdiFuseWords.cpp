#include "UpdiFuseWords.h"

#include "HexText.h"

#include <bit>

namespace
{
const CUpdiFieldMeaning* Meaning(const CUpdiFuseField& field, std::uint8_t byFieldValue)
{
    for (const CUpdiFieldMeaning& meaning : field.meanings)
        if (byFieldValue >= meaning.byFrom && byFieldValue <= meaning.byTo)
            return &meaning;
    return nullptr;
}

// A section's end in words: "the first 2048 bytes (0x0000-0x07FF)". A value
// past the flash says so; the chip then takes the whole flash.
std::string SectionWords(const CUpdiPart& part, const CUpdiFuseField& field, std::uint8_t byValue)
{
    const unsigned nEnd = byValue * field.nBlockBytes;
    if (byValue == 0)
        return field.section == UpdiSection::Boot
                   ? "0: no boot section of its own, the whole flash is the boot section"
                   : "0: the application code section runs to the end of the flash, no application data section";
    const std::string strBlocks = std::to_string(byValue) + " x " + std::to_string(field.nBlockBytes) + " bytes: ";
    const std::string strPast = nEnd > part.nFlashBytes ? " (past the end of the " + std::to_string(part.nFlashBytes) +
                                                              "-byte flash)"
                                                        : std::string();
    if (field.section == UpdiSection::Boot)
        return strBlocks + "the boot section is the first " + std::to_string(nEnd) + " bytes (0x0000-" +
               HexValue(nEnd - 1, 4) + ")" + strPast;
    return strBlocks + "boot and application code end at " + HexValue(nEnd, 4) +
           (nEnd < part.nFlashBytes ? ", application data from there" : std::string()) + strPast;
}

const char* RiskWord(UpdiRisk risk)
{
    return risk == UpdiRisk::Unreachable ? "Refused" : "Warning";
}
}  // namespace

std::uint8_t UpdiFieldValue(const CUpdiFuseField& field, std::uint8_t byByte)
{
    return static_cast<std::uint8_t>((byByte & field.byMask) >> std::countr_zero(field.byMask));
}

std::uint8_t WithUpdiFieldValue(const CUpdiFuseField& field, std::uint8_t byByte, std::uint8_t byFieldValue)
{
    const auto byShifted = static_cast<std::uint8_t>(byFieldValue << std::countr_zero(field.byMask));
    return static_cast<std::uint8_t>((byByte & ~field.byMask) | (byShifted & field.byMask));
}

std::string UpdiFieldMeaning(const CUpdiPart& part, const CUpdiFuseField& field, std::uint8_t byFieldValue)
{
    if (field.section != UpdiSection::None)
        return SectionWords(part, field, byFieldValue);
    const CUpdiFieldMeaning* pMeaning = Meaning(field, byFieldValue);
    return pMeaning ? pMeaning->pszMeaning : "reserved";
}

std::vector<CUpdiFieldValue> DecodeUpdiFuse(const CUpdiPart& part, const CUpdiFuse& fuse, std::uint8_t byValue)
{
    std::vector<CUpdiFieldValue> fields;
    for (const CUpdiFuseField& field : fuse.fields)
    {
        const std::uint8_t byField = UpdiFieldValue(field, byValue);
        fields.push_back({field.pszName, BitsOf(byField, std::popcount(field.byMask)), byField,
                          UpdiFieldMeaning(part, field, byField)});
    }
    return fields;
}

std::string DescribeUpdiFuse(const CUpdiPart& part, const CUpdiFuse& fuse, std::uint8_t byValue)
{
    std::string str;
    for (const CUpdiFieldValue& field : DecodeUpdiFuse(part, fuse, byValue))
        str += field.strField + "=" + field.strBits + " " + field.strMeaning + "\n";
    return str;
}

std::vector<CUpdiFuseHazard> UpdiFuseHazards(const CUpdiPart& part, const CUpdiFuse& fuse, std::uint8_t byValue)
{
    std::vector<CUpdiFuseHazard> hazards;
    for (const CUpdiFuseField& field : fuse.fields)
    {
        const std::uint8_t byField = UpdiFieldValue(field, byValue);
        const std::string strBits = std::string(field.pszName) + "=" + BitsOf(byField, std::popcount(field.byMask)) +
                                    " (" + UpdiFieldMeaning(part, field, byField) + ")";
        if (field.section != UpdiSection::None)
        {
            // A section past the flash's end: the chip takes it as the whole
            // flash, which a bootloader's image rarely expects.
            if (byField * field.nBlockBytes > part.nFlashBytes)
                hazards.push_back({UpdiRisk::Risky, strBits,
                                   "the section runs past the end of the flash: the chip takes the whole flash "
                                   "for it",
                                   ""});
            continue;
        }
        const CUpdiFieldMeaning* pMeaning = Meaning(field, byField);
        if (!pMeaning || pMeaning->risk == UpdiRisk::None)
            continue;
        hazards.push_back({pMeaning->risk, strBits, pMeaning->pszConsequence ? pMeaning->pszConsequence : "",
                           pMeaning->risk == UpdiRisk::Unreachable ? part.pin.pszRecovery : ""});
    }
    return hazards;
}

UpdiRisk UpdiFuseVerdict(std::span<const CUpdiFuseHazard> hazards)
{
    UpdiRisk worst = UpdiRisk::None;
    for (const CUpdiFuseHazard& hazard : hazards)
        if (hazard.risk == UpdiRisk::Unreachable || (hazard.risk == UpdiRisk::Risky && worst == UpdiRisk::None))
            worst = hazard.risk;
    return worst;
}

std::string UpdiFuseWarning(const CUpdiPart& part, const CUpdiFuse& fuse, std::uint8_t byValue, bool bForce)
{
    const std::vector<CUpdiFuseHazard> hazards = UpdiFuseHazards(part, fuse, byValue);
    std::string str;
    for (const CUpdiFuseHazard& hazard : hazards)
    {
        const bool bRefused = hazard.risk == UpdiRisk::Unreachable;
        str += std::string(bRefused && bForce ? "Forced" : RiskWord(hazard.risk)) + ", " + fuse.pszName + " " +
               HexValue(byValue, 2).substr(2) + " on the " + part.pszName + ": " + hazard.strBits + ": " +
               hazard.strConsequence;
        if (bRefused)
            str += "; only " + hazard.strRecovery + " gives it back" +
                   (bForce ? std::string(". Written as --force asks.") : std::string(". Give --force to write it all the same."));
        else
            str += ".";
        str += "\n";
    }
    return str;
}
