#include "ChipReader.h"
#include "SimulatedBench.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

// Past 128 KB the instructions' 16 bits of word address reach half the flash:
// Load Extended Address (4D 00 ee 00) selects the half, once before the first
// access to each and whenever it changes.
namespace
{
using Instruction = std::array<std::uint8_t, 4>;

std::vector<Instruction> ExtendedAddressLoads(const std::vector<Instruction>& sent)
{
    std::vector<Instruction> loads;
    std::copy_if(sent.begin(), sent.end(), std::back_inserter(loads),
                 [](const Instruction& instruction) { return instruction[0] == 0x4D; });
    return loads;
}

class FlashHalfTest : public testing::TestWithParam<const char*>
{
protected:
    std::unique_ptr<CSimulatedBench> m_pBench = std::make_unique<CSimulatedBench>();
    CSimulatedBench& m_bench = *m_pBench;
    const CPart& m_part = *FindPart(GetParam());
    CSimulatedChip m_chip{m_part};

    void SetUp() override
    {
        m_bench.m_io.Connect(CSimulatedBench::kLpt1, &m_chip);
        m_bench.m_burner.SetPart(&m_part, ChoiceSource::User);
        m_bench.m_burner.Link().m_nDelayByte = 0;
    }
};

// A read of the whole flash gets each half's own bytes: the words 0 and
// 0x10000 share their 16 address bits and differ. A part of 128 KB or less
// never gets the instruction.
TEST_P(FlashHalfTest, ReadOfTheWholeFlashSelectsEachHalfOnce)
{
    const bool bTwoHalves = m_part.FlashWords() > 0x10000;
    m_chip.Flash()[0] = 0x12;
    m_chip.Flash()[m_part.nFlashBytes / 2] = 0x34;
    m_chip.Flash()[m_part.nFlashBytes - 1] = 0x56;
    auto pFlash = std::make_unique<CChipReader::FlashImage>();
    CChipReader reader(m_bench.m_burner, m_bench.m_panel);
    ASSERT_EQ(reader.ReadFlash(*pFlash), 1);

    EXPECT_EQ((*pFlash)[0], 0x12);
    EXPECT_EQ((*pFlash)[m_part.nFlashBytes / 2], 0x34);
    EXPECT_EQ((*pFlash)[m_part.nFlashBytes - 1], 0x56);
    const std::vector<Instruction> expected =
        bTwoHalves ? std::vector<Instruction>{{0x4D, 0x00, 0x00, 0x00}, {0x4D, 0x00, 0x01, 0x00}}
                   : std::vector<Instruction>{};
    EXPECT_EQ(ExtendedAddressLoads(m_bench.m_sent.m_sent), expected);
}

// The blank check reads the upper half too: a byte programmed at its very
// end makes the chip not blank.
TEST_P(FlashHalfTest, BlankCheckSeesTheUpperHalf)
{
    m_chip.Flash()[m_part.nFlashBytes - 1] = 0x00;
    m_bench.m_burner.OnBlank();
    EXPECT_TRUE(m_bench.m_burner.m_bFailed);
}

// The window runs one operation after another on the same burner. Each
// operation resets the chip, and a reset clears the chip's extended address:
// a Program that starts in the upper half after a read that ended there must
// select that half again, or its pages land 128 KB too low.
TEST_P(FlashHalfTest, ProgramInTheUpperHalfAfterAnotherOperationWritesThere)
{
    auto pFlash = std::make_unique<CChipReader::FlashImage>();
    CChipReader reader(m_bench.m_burner, m_bench.m_panel);
    ASSERT_EQ(reader.ReadFlash(*pFlash), 1);

    const std::uint32_t nUpper = m_part.nFlashBytes / 2;
    const std::uint8_t abyData[4] = {0x12, 0x34, 0x56, 0x78};
    CFlashImage& image = m_bench.m_burner.Flash();
    image.ClearImage();
    ASSERT_EQ(image.StoreBytes(nUpper, abyData, sizeof abyData), 1);
    m_bench.m_burner.OnProgram();
    ASSERT_FALSE(m_bench.m_burner.m_bFailed);

    for (std::uint32_t i = 0; i < sizeof abyData; ++i)
    {
        EXPECT_EQ(m_chip.Flash()[nUpper + i], abyData[i]) << "upper half, byte " << i;
        if (nUpper >= 0x20000)
        {
            EXPECT_EQ(m_chip.Flash()[nUpper - 0x20000 + i], 0xFF) << "128 KB lower, byte " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Parts, FlashHalfTest, testing::Values("ATmega2560", "ATmega1284P"));
}  // namespace
