#include "BurnerFixture.h"

#include "Parts.h"

#include <memory>

// The whole lock byte on the simulated chip, which decodes the write and
// keeps lock bits programmed as silicon does (only an erase clears them).
struct LockByteCase
{
    const char* pszName;
    const char* pszPart;
    std::uint8_t byBefore;  // the chip's lock byte before the write
    std::uint8_t byValue;
    std::uint8_t bySent;  // on the wire: the unused bits as 1, as the peer's format has them
    bool bThroughFuseWrite;     // as the fuse bits dialog writes it
    std::uint8_t byAfter;       // as the chip reads it
    std::string strRefusal;     // part of the box; "" when it passes
};

class LockByteTest : public ::testing::TestWithParam<LockByteCase>
{
};

TEST_P(LockByteTest, WritesTheByteOrRefusesBeforeWriting)
{
    const LockByteCase& c = GetParam();
    const CPart& part = *FindPart(c.pszPart);
    const auto pBench = std::make_unique<CSimulatedBench>();
    CSimulatedBench& bench = *pBench;
    CSimulatedChip chip(part);
    chip.LockByte() = c.byBefore;
    bench.m_io.Connect(CSimulatedBench::kLpt1, &chip);
    bench.m_burner.SetPart(&part, ChoiceSource::User);
    bench.m_burner.Link().m_nDelayByte = 0;

    if (c.bThroughFuseWrite)
        bench.m_burner.WriteFuse(ConfigByte::Lock, c.byValue);
    else
        bench.m_burner.WriteLockByte(c.byValue);

    EXPECT_EQ(static_cast<std::uint8_t>(chip.LockByte() | ~ConfigLayout(part, ConfigByte::Lock).Used()), c.byAfter);
    bool bWriteSent = false;
    for (const CSimulatedChip::TraceEntry& entry : chip.Trace())
        bWriteSent |= entry.abyReceived == Instruction{0xAC, 0xE0, 0x00, c.bySent};
    EXPECT_EQ(bWriteSent, c.strRefusal.empty());
    EXPECT_EQ(bench.m_burner.m_bFailed, !c.strRefusal.empty());
    if (c.strRefusal.empty())
        EXPECT_EQ(bench.m_panel.m_strText, "Write Lock Bits. Passed.");
    else
    {
        const std::vector<std::string> boxes = bench.m_panel.MessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].find(c.strRefusal), std::string::npos) << boxes[0];
    }
    EXPECT_TRUE(bench.Released());
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, LockByteTest,
    ::testing::Values(
        // The Arduino cores' unlock and lock bytes; bits 7 and 6 are no part's.
        LockByteCase{"UnlockAfterErase", "ATmega328P", 0xFF, 0x3F, 0xFF, false, 0xFF, ""},
        LockByteCase{"BootSectionLocked", "ATmega328P", 0xFF, 0xCF, 0xCF, false, 0xCF, ""},
        LockByteCase{"BootSectionLockedHighBitsZero", "ATmega1284P", 0xFF, 0x0F, 0xCF, false, 0xCF, ""},
        LockByteCase{"ThroughTheFuseWrite", "ATmega2560", 0xFF, 0x2F, 0xEF, true, 0xEF, ""},
        LockByteCase{"MoreBitsOnALockedChip", "ATmega163", 0xCF, 0xCC, 0xCC, false, 0xCC, ""},
        LockByteCase{"ModeOnATiny", "ATtiny85", 0xFF, 0x3C, 0xFC, false, 0xFC, ""},
        LockByteCase{"UnprogramNeedsErase", "ATmega328P", 0xCF, 0x3F, 0xFF, false, 0xCF,
                     "writing 3F would unprogram BLB12, BLB11, and a lock bit goes back to 1 only with a chip erase"},
        LockByteCase{"BootBitsTheTinyLacks", "ATtiny85", 0xFF, 0x0F, 0xFF, false, 0xFF,
                     "programs BLB12, BLB11, which the ATtiny85 does not have (its lock bits: LB2, LB1)"},
        LockByteCase{"Lb2WithoutLb1", "ATmega8", 0xFF, 0xFD, 0xFD, false, 0xFF, "programs LB2 without LB1"}),
    [](const auto& info) { return std::string(info.param.pszName); });
