#include "PinDriver.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace
{
constexpr Bytes4 kEnable{0xAC, 0x53, 0x00, 0x00};

class ChipProtocolTest : public ::testing::Test
{
protected:
    CSimulatedChip m_chip;
    CPinDriver m_pins{m_chip};
};

// How the lines move before Programming Enable decides whether the chip counts
// the instruction's edges from the right place.
struct SyncCase
{
    const char* pszName;
    std::function<void(CPinDriver&)> prepare;
    bool bEchoes;
};

class ChipSyncTest : public ::testing::TestWithParam<SyncCase>
{
};

TEST_P(ChipSyncTest, EchoesOnlyWhenResetFellWithSckLow)
{
    CSimulatedChip chip;
    CPinDriver pins(chip);
    GetParam().prepare(pins);
    const Bytes4 received = pins.Exchange(kEnable);
    EXPECT_EQ(received[2] == 0x53, GetParam().bEchoes);
    EXPECT_EQ(chip.ProgrammingEnabled(), GetParam().bEchoes);
    if (!GetParam().bEchoes)
    {
        // Out of step the chip does not answer at all, until a proper pulse.
        EXPECT_EQ(received, (Bytes4{0xFF, 0xFF, 0xFF, 0xFF}));
        EXPECT_TRUE(chip.Trace().empty());
        EXPECT_TRUE(pins.Enable());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ChipSyncTest,
    ::testing::Values(
        SyncCase{"PulseWithSckLow", [](CPinDriver& p) { p.ResetPulse(); }, true},
        SyncCase{"SckAndResetFallTogether",
                 [](CPinDriver& p) {
                     p.Set(true, true, true);
                     p.Set(false, false, false);
                 },
                 true},
        SyncCase{"ResetFellWhileSckHigh",
                 [](CPinDriver& p) {
                     p.Set(true, false, true);
                     p.Set(true, false, false);
                     p.Set(false, false, false);
                 },
                 false},
        SyncCase{"ResetHigh", [](CPinDriver& p) { p.Set(false, false, true); }, false}),
    [](const auto& info) { return std::string(info.param.pszName); });

TEST_F(ChipProtocolTest, EachSlotEchoesThePreviousByte)
{
    ASSERT_TRUE(m_pins.Enable());
    // 0x12 is no instruction: all four slots are plain echo.
    EXPECT_EQ(m_pins.Exchange({0x12, 0x34, 0x56, 0x78}), (Bytes4{0x00, 0x12, 0x34, 0x56}));
    EXPECT_EQ(m_pins.Exchange({0x9A, 0xBC, 0xDE, 0xF0})[0], 0x78);
}

TEST_F(ChipProtocolTest, MisoHoldsThroughTheHighPhaseAndMovesAfterTheFallingEdge)
{
    m_pins.ResetPulse();
    m_pins.ExchangeByte(0xAC);
    m_pins.ExchangeByte(0x53);
    int nEcho = 0;
    for (int nBit = 0; nBit < 8; ++nBit)
    {
        m_pins.Set(false, false, false);
        const bool bMiso = m_chip.GetMiso();
        nEcho = (nEcho << 1) | (bMiso ? 1 : 0);
        m_pins.Set(true, false, false);
        EXPECT_EQ(m_chip.GetMiso(), bMiso) << "bit " << nBit;
        m_pins.Set(false, false, false);
    }
    EXPECT_EQ(nEcho, 0x53);
}

TEST_F(ChipProtocolTest, InstructionsBeforeProgrammingEnableHaveNoEffect)
{
    m_pins.ResetPulse();
    const Bytes4 received = m_pins.Exchange(WriteEeprom(5, 0x00));
    EXPECT_EQ(m_chip.Eeprom()[5], 0xFF);
    // A read before the enable gives no data either, only the echo.
    EXPECT_EQ(m_pins.Exchange({0x30, 0x00, 0x00, 0x00})[3], 0x00);
    EXPECT_EQ(received[1], 0xC0);

    m_pins.Exchange(kEnable);
    m_pins.Exchange(WriteEeprom(5, 0x00));
    EXPECT_EQ(m_chip.Eeprom()[5], 0x00);
}

TEST_F(ChipProtocolTest, LeavingResetEndsProgrammingModeAndReleasesMiso)
{
    ASSERT_TRUE(m_pins.Enable());
    m_pins.Exchange({0x00, 0x00, 0x00, 0x00});  // a 0 bit waits on MISO
    ASSERT_FALSE(m_chip.GetMiso());
    m_pins.Release();
    EXPECT_FALSE(m_chip.ProgrammingEnabled());
    EXPECT_TRUE(m_chip.GetMiso());

    m_pins.ResetPulse();
    m_pins.Exchange(WriteEeprom(7, 0x00));
    EXPECT_EQ(m_chip.Eeprom()[7], 0xFF);
}

TEST_F(ChipProtocolTest, TraceHoldsEveryInstructionWithTheBytesSentBack)
{
    ASSERT_TRUE(m_pins.Enable());
    m_pins.Exchange({0x30, 0x00, 0x01, 0x00});
    m_pins.ExchangeByte(0x20);  // an incomplete instruction is not traced
    ASSERT_EQ(m_chip.Trace().size(), 2u);
    EXPECT_EQ(m_chip.Trace()[0].abyReceived, kEnable);
    EXPECT_EQ(m_chip.Trace()[0].abySent, (Bytes4{0xFF, 0xAC, 0x53, 0x00}));
    EXPECT_EQ(m_chip.Trace()[1].abyReceived, (Bytes4{0x30, 0x00, 0x01, 0x00}));
    EXPECT_EQ(m_chip.Trace()[1].abySent, (Bytes4{0x00, 0x30, 0x00, 0x94}));

    m_chip.SetTraceEnabled(false);
    m_pins.Exchange({0x00, 0x00, 0x00, 0x00});
    m_pins.Exchange({0x00, 0x00, 0x00, 0x00});
    EXPECT_EQ(m_chip.Trace().size(), 2u);
}

TEST_F(ChipProtocolTest, FullTraceDropsItsOlderHalf)
{
    m_chip.SetTraceLimit(4);
    ASSERT_TRUE(m_pins.Enable());
    for (std::uint8_t by = 1; by <= 4; ++by)
        m_pins.Exchange({0x00, 0x00, 0x00, by});
    ASSERT_EQ(m_chip.Trace().size(), 3u);
    EXPECT_EQ(m_chip.TraceDropped(), 2u);
    EXPECT_EQ(m_chip.Trace().front().abyReceived[3], 2);
    EXPECT_EQ(m_chip.Trace().back().abyReceived[3], 4);
}

// No chip on the cable: MISO stuck at one level, and nothing reaches a chip.
class ChipMisoFaultTest : public ::testing::TestWithParam<CSimulatedChip::MisoFault>
{
};

TEST_P(ChipMisoFaultTest, NothingAnswersAndNothingChanges)
{
    CSimulatedChip chip;
    CPinDriver pins(chip);
    chip.SetMisoFault(GetParam());
    const std::uint8_t byLevel = GetParam() == CSimulatedChip::MisoFault::StuckHigh ? 0xFF : 0x00;

    pins.ResetPulse();
    EXPECT_EQ(pins.Exchange(kEnable), (Bytes4{byLevel, byLevel, byLevel, byLevel}));
    pins.Exchange(WriteEeprom(0, 0x00));
    EXPECT_EQ(chip.Eeprom()[0], 0xFF);
    EXPECT_TRUE(chip.Trace().empty());
    pins.Release();
    EXPECT_EQ(chip.GetMiso(), byLevel != 0);

    chip.SetMisoFault(CSimulatedChip::MisoFault::None);
    EXPECT_TRUE(pins.Enable());
}

INSTANTIATE_TEST_SUITE_P(Levels, ChipMisoFaultTest,
                         ::testing::Values(CSimulatedChip::MisoFault::StuckHigh,
                                           CSimulatedChip::MisoFault::StuckLow),
                         [](const ::testing::TestParamInfo<CSimulatedChip::MisoFault>& info) {
                             return std::string(info.param == CSimulatedChip::MisoFault::StuckHigh ? "StuckHigh"
                                                                                                       : "StuckLow");
                         });

TEST_F(ChipProtocolTest, StopsAnsweringAfterTheGivenNumberOfInstructions)
{
    m_chip.StopAnsweringAfter(2);
    ASSERT_TRUE(m_pins.Enable());
    m_pins.Exchange(WriteEeprom(0, 0x11));
    EXPECT_EQ(m_chip.Eeprom()[0], 0x11);

    EXPECT_EQ(m_pins.Exchange(ReadEeprom(0)), (Bytes4{0xFF, 0xFF, 0xFF, 0xFF}));
    m_pins.Exchange(WriteEeprom(1, 0x22));
    EXPECT_EQ(m_chip.Eeprom()[1], 0xFF);
    // A new reset pulse does not bring it back.
    EXPECT_FALSE(m_pins.Enable());
    ASSERT_EQ(m_chip.Trace().size(), 5u);
    EXPECT_EQ(m_chip.Trace()[2].abySent, (Bytes4{0xFF, 0xFF, 0xFF, 0xFF}));

    m_chip.StopAnsweringAfter(-1);
    EXPECT_TRUE(m_pins.Enable());
}
}  // namespace
