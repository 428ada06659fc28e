#include "ChipFacts.h"
#include "FuseBits.h"
#include "Parts.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

// The simulated chip keeps its own copy of each datasheet's fuse facts, so
// that a slip in the programmer's rows is not shared by the chip that checks
// them. Every part has its copy, and the two agree where both state a fact.
namespace
{
std::optional<CFuseBitPlace> Place(const ChipFacts::CFuseBit& bit)
{
    if (bit.byMask == 0)
        return std::nullopt;
    int nBit = 0;
    while (((bit.byMask >> nBit) & 1) == 0)
        ++nBit;
    return CFuseBitPlace{bit.nByte == 0 ? ConfigByte::Low : bit.nByte == 1 ? ConfigByte::High : ConfigByte::Ext, nBit};
}

std::string Text(const std::optional<CFuseBitPlace>& place)
{
    return place ? std::string(ConfigByteName(place->which)) + " bit " + std::to_string(place->nBit) : "none";
}

TEST(ChipFactsTest, EveryPartHasTheChipsOwnFactsAndTheyAgreeWithItsRow)
{
    for (const CPart& part : kParts)
    {
        const ChipFacts::CChipFacts* pFacts = ChipFacts::Find(part.pszName);
        ASSERT_NE(pFacts, nullptr) << part.pszName << ": the simulated chip does not know it";
        EXPECT_EQ(pFacts->nEepromPage, part.nEepromPageBytes) << part.pszName;
        // The ATmega163's SPIEN reads as 1 over the cable: neither side has it there.
        const std::pair<const char*, const ChipFacts::CFuseBit*> kBits[] = {
            {"EESAVE", &pFacts->eesave}, {"RSTDISBL", &pFacts->rstdisbl}, {"DWEN", &pFacts->dwen}};
        for (const auto& [pszBit, pBit] : kBits)
        {
            const std::optional<CFuseBitPlace> ours = FindFuseBit(part, pszBit);
            const std::optional<CFuseBitPlace> chip = Place(*pBit);
            EXPECT_TRUE(ours.has_value() == chip.has_value() &&
                        (!ours || (ours->which == chip->which && ours->nBit == chip->nBit)))
                << part.pszName << ": " << pszBit << ": the row's " << Text(ours) << ", the chip's " << Text(chip);
        }
        if ((part.low.bySerialFixed & ~part.low.byReadsOne) != 0 || (part.high.bySerialFixed & ~part.high.byReadsOne) != 0)
        {
            const std::optional<CFuseBitPlace> chip = Place(pFacts->spien);
            EXPECT_EQ(Text(chip), Text(FindFuseBit(part, "SPIEN"))) << part.pszName;
        }
        EXPECT_EQ(pFacts->bLockInSecondByte, part.lockWrite == LockWriteForm::SecondByte) << part.pszName;
        const CConfigBit* pCkdiv8 = FindBit(part, ConfigByte::Low, "CKDIV8");
        EXPECT_EQ(pFacts->byCkdiv8, pCkdiv8 ? 1 << pCkdiv8->nBit : 0) << part.pszName;
    }
}
}  // namespace
