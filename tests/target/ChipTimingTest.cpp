#include "PinDriver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The chip's sense of time, on a virtual clock: each case drives the pins with
// phases and waits of its own and looks at what the chip heard and counted.
namespace
{
constexpr Bytes4 kEnable{0xAC, 0x53, 0x00, 0x00};
constexpr long long kMs = 1'000'000;
using Kind = CTimingViolation::Kind;

// The programmer's side with time: every phase as long as asked.
class CTimedPins : public CPinDriver
{
public:
    CTimedPins(CSimulatedChip& chip, unsigned nClockKhz) : CPinDriver(chip) { chip.KeepTime(&m_time, nClockKhz); }

    void Wait(long long nNs) { m_time.Spend(nNs); }
    // Reset, the chip's 20 ms, Programming Enable; true on the echo.
    bool Enable()
    {
        ResetPulse();
        Wait(20 * kMs);
        return Exchange(kEnable)[2] == 0x53;
    }

    long long m_nLowNs = 2200;
    long long m_nHighNs = 2200;
    CVirtualTime m_time;

private:
    void Pause(EPhase phase) override
    {
        Wait(phase == EPhase::SckLow ? m_nLowNs : phase == EPhase::SckHigh ? m_nHighNs : 10'000);
    }
};

std::vector<Kind> Kinds(const CSimulatedChip& chip)
{
    std::vector<Kind> kinds;
    for (const CTimingViolation& violation : chip.Violations())
        kinds.push_back(violation.kind);
    return kinds;
}

// SCK phases against the chip clock: more than 2 cycles below 12 MHz, 3 from there.
struct PhaseCase
{
    const char* pszName;
    unsigned nClockKhz;
    long long nLowNs;
    long long nHighNs;
    bool bEchoes;
    std::vector<Kind> firstKinds;  // the first violations, in order
};

class ChipSckPhaseTest : public ::testing::TestWithParam<PhaseCase>
{
};

TEST_P(ChipSckPhaseTest, ShortPhaseLosesThePulse)
{
    const PhaseCase& c = GetParam();
    CSimulatedChip chip;
    CTimedPins pins(chip, c.nClockKhz);
    pins.m_nLowNs = c.nLowNs;
    pins.m_nHighNs = c.nHighNs;
    EXPECT_EQ(pins.Enable(), c.bEchoes);
    EXPECT_EQ(chip.ProgrammingEnabled(), c.bEchoes);
    const std::vector<Kind> kinds = Kinds(chip);
    ASSERT_GE(kinds.size(), c.firstKinds.size());
    EXPECT_EQ(std::vector<Kind>(kinds.begin(), kinds.begin() + static_cast<std::ptrdiff_t>(c.firstKinds.size())),
              c.firstKinds);
    EXPECT_EQ(chip.ViolationCount(), kinds.size());
    EXPECT_EQ(chip.ShortestSckPhaseNs(), std::min(c.nLowNs, c.nHighNs));
    if (!kinds.empty())
    {
        // Early in the instruction, at its time on the clock; the first low
        // phase runs from the reset and is long.
        const CTimingViolation& first = chip.Violations().front();
        EXPECT_EQ(first.nBytes, 0);
        EXPECT_EQ(first.nBit, first.kind == Kind::SckLow ? 1 : 0);
        EXPECT_EQ(first.nGotNs, std::min(c.nLowNs, c.nHighNs));
        EXPECT_GT(first.nTimeNs, 20 * kMs);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Clock, ChipSckPhaseTest,
    ::testing::Values(PhaseCase{"Factory1MHzWithMargin", 1000, 2200, 2200, true, {}},
                      PhaseCase{"HighPhaseOfTwoCycles", 1000, 2200, 2000, false, {Kind::SckHigh}},
                      PhaseCase{"LowPhaseOfTwoCycles", 1000, 2000, 2200, false, {Kind::SckLow}},
                      PhaseCase{"BothShort", 1000, 1600, 1600, false, {Kind::SckHigh, Kind::SckLow}},
                      PhaseCase{"At8MHzJustOverTwoCycles", 8000, 251, 251, true, {}},
                      PhaseCase{"At12MHzThreeCyclesNeeded", 12000, 200, 200, false, {Kind::SckHigh, Kind::SckLow}},
                      PhaseCase{"At12MHzOverThreeCycles", 12000, 251, 251, true, {}}),
    [](const ::testing::TestParamInfo<PhaseCase>& info) { return std::string(info.param.pszName); });

class ChipTimingTest : public ::testing::Test
{
protected:
    CSimulatedChip m_chip;
    CTimedPins m_pins{m_chip, 1000};
};

TEST_F(ChipTimingTest, ChipWithoutClockChecksNothing)
{
    CSimulatedChip chip;
    CPinDriver pins(chip);
    ASSERT_TRUE(pins.Enable());
    pins.Exchange(LoadPage(0, 0x12));
    pins.Exchange(WritePage(0));
    EXPECT_EQ(pins.Read(0x20, 0, 0), 0x12);
    EXPECT_FALSE(chip.KeepsTime());
    EXPECT_EQ(chip.ViolationCount(), 0u);
}

TEST_F(ChipTimingTest, EnableSoonerThan20msAfterResetIsNotHeard)
{
    m_pins.ResetPulse();
    m_pins.Wait(19 * kMs);
    EXPECT_EQ(m_pins.Exchange(kEnable), (Bytes4{0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_FALSE(m_chip.ProgrammingEnabled());
    ASSERT_EQ(Kinds(m_chip), std::vector<Kind>{Kind::EnableTooEarly});
    const CTimingViolation& violation = m_chip.Violations().front();
    EXPECT_EQ(violation.abyInstruction, kEnable);
    EXPECT_EQ(violation.nBytes, 4);
    EXPECT_EQ(violation.nNeedNs, 20 * kMs);
    EXPECT_GE(violation.nGotNs, 19 * kMs);
    EXPECT_LT(violation.nGotNs, 20 * kMs);

    // The next try, once 20 ms have passed since RESET fell, is heard.
    m_pins.Wait(kMs);
    EXPECT_EQ(m_pins.Exchange(kEnable)[2], 0x53);
    EXPECT_EQ(m_chip.ViolationCount(), 1u);
}

TEST_F(ChipTimingTest, LoadDuringPageWriteIsLostAndReadGivesFF)
{
    ASSERT_TRUE(m_pins.Enable());
    m_pins.Exchange(LoadPage(0, 0x12));
    m_pins.Exchange(WritePage(0));
    // 1 ms into the 16 ms write: the load is lost, the read answers 0xFF.
    m_pins.Wait(kMs);
    m_pins.Exchange(LoadPage(2, 0x34));
    EXPECT_EQ(m_pins.Exchange(ReadFlash(0))[3], 0xFF);
    m_pins.Wait(16 * kMs);
    EXPECT_EQ(m_pins.Exchange(ReadFlash(0))[3], 0x12);
    m_pins.Exchange(WritePage(0));
    m_pins.Wait(16 * kMs);
    EXPECT_EQ(m_pins.Exchange(ReadFlash(2))[3], 0xFF) << "the lost load must not reach the page";
    EXPECT_EQ(m_chip.Flash()[2], 0xFF);

    ASSERT_EQ(Kinds(m_chip), (std::vector<Kind>{Kind::Busy, Kind::Busy}));
    const CTimingViolation& lost = m_chip.Violations()[0];
    EXPECT_EQ(lost.abyInstruction, LoadPage(2, 0x34));
    EXPECT_EQ(lost.nNeedNs, 16 * kMs);
    EXPECT_GT(lost.nGotNs, kMs);
    EXPECT_LT(lost.nGotNs, 2 * kMs);
    EXPECT_EQ(m_chip.Violations()[1].abyInstruction, ReadFlash(0));
}

// Each write keeps the chip busy for its own time: the same instruction just
// before that time is ignored, just after it is done.
struct WriteCase
{
    const char* pszName;
    Bytes4 write;
    long long nBusyNs;
    Bytes4 next;      // an instruction that writes
    int nCheckIndex;  // where the chip file shows whether it was done: 0 flash, 1 fuse low, 2 lock
    std::uint8_t byDone;
};

class ChipWriteTimeTest : public ::testing::TestWithParam<WriteCase>
{
};

TEST_P(ChipWriteTimeTest, NextWriteIgnoredUntilTheWriteEnds)
{
    const WriteCase& c = GetParam();
    for (const bool bWaitLongEnough : {false, true})
    {
        SCOPED_TRACE(bWaitLongEnough ? "after the write time" : "within the write time");
        CSimulatedChip chip;
        CTimedPins pins(chip, 1000);
        ASSERT_TRUE(pins.Enable());
        pins.Exchange(c.write);
        // The next instruction takes about 0.15 ms of SCK pulses itself.
        pins.Wait(bWaitLongEnough ? c.nBusyNs : c.nBusyNs - kMs / 2);
        pins.Exchange(c.next);
        pins.Wait(40 * kMs);
        const std::uint8_t byCell = c.nCheckIndex == 0 ? chip.Flash()[0] : c.nCheckIndex == 1 ? chip.FuseLow()
                                                                                              : chip.LockByte();
        EXPECT_EQ(byCell == c.byDone, bWaitLongEnough);
        EXPECT_EQ(chip.ViolationCount(), bWaitLongEnough ? 0u : 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Writes, ChipWriteTimeTest,
    ::testing::Values(WriteCase{"ChipErase32ms", kChipErase, 32 * kMs, WriteFuseLow(0xE4), 1, 0xF4},
                      WriteCase{"FuseWrite2ms", WriteFuseHigh(0xFA), 2 * kMs, WriteFuseLow(0xE4), 1, 0xF4},
                      WriteCase{"LockWrite2ms", WriteLock(0xFE), 2 * kMs, WriteLock(0xFC), 2, 0xFC},
                      WriteCase{"EepromWrite4ms", WriteEeprom(0, 0x55), 4 * kMs, WriteLock(0xFC), 2, 0xFC}),
    [](const ::testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.pszName); });
}  // namespace
