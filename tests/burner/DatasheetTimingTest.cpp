#include "BurnerFixture.h"
#include "TestNames.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

// The datasheet timing against the fixed one, and against the simulated chip
// that keeps time.
namespace
{
std::string Fixture(const std::string& strName)
{
    return std::string(KORVEX_FIXTURES_DIR) + "/" + strName;
}

// What a whole session leaves behind: on the chip, on the window, on the cable.
struct CSessionResult
{
    std::vector<std::uint8_t> chip;  // flash, lock, fuse low, fuse high
    Lines events;
    Instructions sent;
    unsigned long long nViolations = 0;
};

// Open the firmware, Auto, Lock 1, both fuses, on a new chip that keeps time
// at 1 MHz, through ports that cost nAccessNs a register access.
CSessionResult RunSession(const std::string& strFirmware, bool bDatasheet, long long nAccessNs)
{
    auto pBench = std::make_unique<CSimulatedBench>();
    CSimulatedBench& bench = *pBench;
    // The fixed timing's bit clock is no clock at all on the standard bench.
    if (bDatasheet)
        bench.m_chip.KeepTime(&bench.m_clock.Time(), 1000);
    bench.m_io.SetAccessCost(nAccessNs, &bench.m_clock.Time());
    CBurner& burner = bench.m_burner;
    burner.Link().m_bDatasheetTiming = bDatasheet;
    burner.Link().m_nTargetClockKhz = 1000;
    burner.LoadFlashFile(Fixture(strFirmware + ".hex"));
    burner.OnAuto();
    burner.WriteFuse(ConfigByte::Low, 0xE4);
    burner.WriteFuse(ConfigByte::High, 0xFA);
    burner.WriteLock(CBurner::LockMode::Lock1);

    CSessionResult result;
    result.chip.assign(bench.m_chip.Flash().begin(), bench.m_chip.Flash().end());
    result.chip.insert(result.chip.end(),
                       {bench.m_chip.LockByte(), bench.m_chip.FuseLow(), bench.m_chip.FuseHigh()});
    result.events = bench.m_panel.m_events;
    result.sent = bench.m_sent.m_sent;
    result.nViolations = bench.m_chip.ViolationCount();
    for (const CTimingViolation& violation : bench.m_chip.Violations())
        ADD_FAILURE() << DescribeTimingViolation(violation);
    return result;
}

class TimingProfileTest : public ::testing::TestWithParam<const char*>
{
};

// Only time changes: the chip, the texts, the boxes and the instructions are
// the same in both timings. The datasheet timing leaves a chip at 1 MHz
// without a single violation, on a port without cost and on one at ISA speed.
TEST_P(TimingProfileTest, BothTimingsLeaveTheSameChipAndSayTheSame)
{
    const CSessionResult fixed = RunSession(GetParam(), false, 0);
    ASSERT_EQ(fixed.events.back().substr(0, 5), "text:");
    for (const long long nAccessNs : {0LL, 500LL, 1000LL})
    {
        SCOPED_TRACE("port access " + std::to_string(nAccessNs) + " ns");
        const CSessionResult datasheet = RunSession(GetParam(), true, nAccessNs);
        EXPECT_EQ(datasheet.nViolations, 0u);
        EXPECT_TRUE(datasheet.chip == fixed.chip);
        EXPECT_EQ(datasheet.events, fixed.events);
        EXPECT_TRUE(datasheet.sent == fixed.sent);
    }
}

INSTANTIATE_TEST_SUITE_P(Firmware, TimingProfileTest, ::testing::Values("blink", "merged", "uart_table"),
                         [](const auto& info) { return NamePart(info.param); });

class DatasheetTimingTest : public BurnerTest
{
protected:
    DatasheetTimingTest()
    {
        m_burner.Link().m_bDatasheetTiming = true;
        m_burner.Link().m_nTargetClockKhz = 1000;
        m_chip.KeepTime(&m_bench.m_clock.Time(), 1000);
    }
};

// The chip's own times plus 10 %, to the nanosecond (the ATmega163's 16 ms
// page write is 17.6 ms, not 18); nothing after a load into the page buffer.
// The figures are the ATmega163 datasheet's: 20 ms from RESET to Programming
// Enable, 32 ms a chip erase, 16 ms a page, 2 ms a fuse or lock byte.
TEST_F(DatasheetTimingTest, WaitsAreTheChipsOwnWithTheMargin)
{
    struct
    {
        const char* pszName;
        std::function<void(CBurner&)> run;
        std::vector<long long> waits;
    } const cases[] = {
        {"Erase", [](CBurner& b) { b.OnErase(); }, {22'000'000, 35'200'000}},
        {"Program one page", [](CBurner& b) { b.OnProgram(); }, {22'000'000, 17'600'000}},
        {"Program two pages",
         [](CBurner& b) {
             const std::uint8_t abyWord[2] = {0x12, 0x34};
             b.Flash().StoreBytes(128, abyWord, 2);
             b.OnProgram();
         },
         {22'000'000, 17'600'000, 17'600'000}},
        {"Lock", [](CBurner& b) { b.WriteLock(CBurner::LockMode::Lock2); }, {22'000'000, 22'000'000, 2'200'000}},
        {"Fuse", [](CBurner& b) { b.WriteFuse(ConfigByte::Low, 0xE4); }, {22'000'000, 2'200'000, 2'200'000}},
    };
    SetPatternImage(127);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        m_bench.m_clock.Clear();
        c.run(m_burner);
        EXPECT_EQ(m_bench.m_clock.WaitsNs(), c.waits);
        for (const CTimingViolation& violation : m_chip.Violations())
            ADD_FAILURE() << DescribeTimingViolation(violation);
        m_chip.ClearViolations();
    }
}

// After an erase, fuse or lock write a part with a busy flag is asked until it
// is ready, in place of the timed wait; a data polling part keeps the timed
// wait, as there is no page byte to poll. Either way the chip at 1 MHz sees
// no instruction while it is busy.
TEST_F(DatasheetTimingTest, EraseFuseAndLockWritesPollTheBusyFlagWhereThePartHasIt)
{
    struct
    {
        const char* pszName;
        const char* pszPart;
        std::function<void(CBurner&)> run;
        Instruction write;  // its first three bytes
        std::function<bool(CSimulatedChip&)> written;
        bool bPolls;
    } const cases[] = {
        {"Erase", "ATmega328P", [](CBurner& b) { b.OnErase(); }, {0xAC, 0x80, 0x00, 0x00},
         [](CSimulatedChip& c) { return c.Flash()[0] == 0xFF; }, true},
        {"Fuse low", "ATtiny85", [](CBurner& b) { b.WriteFuse(ConfigByte::Low, 0xE4); },
         {0xAC, 0xA0, 0x00, 0xE4}, [](CSimulatedChip& c) { return c.FuseLow() == 0xE4; }, true},
        {"Fuse extended", "ATtiny2313", [](CBurner& b) { b.WriteFuse(ConfigByte::Ext, 0x00); },
         {0xAC, 0xA4, 0x00, 0x00}, [](CSimulatedChip& c) { return c.FuseExt() == 0xFE; }, true},
        {"Lock", "ATmega328P", [](CBurner& b) { b.WriteLock(CBurner::LockMode::Lock1); }, {0xAC, 0xE0, 0x00, 0xFE},
         [](CSimulatedChip& c) { return c.LockByte() == 0xFE; }, true},
        {"Erase, data polling", "ATmega8", [](CBurner& b) { b.OnErase(); }, {0xAC, 0x80, 0x00, 0x00},
         [](CSimulatedChip& c) { return c.Flash()[0] == 0xFF; }, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        const CPart& part = *FindPart(c.pszPart);
        CSimulatedChip chip(part);
        chip.KeepTime(&m_bench.m_clock.Time(), 1000);
        chip.Flash()[0] = 0x00;
        m_bench.m_io.Connect(CSimulatedBench::kLpt1, &chip);
        m_burner.SetPart(&part, ChoiceSource::User);
        m_bench.m_sent.m_sent.clear();
        m_bench.m_clock.Clear();

        c.run(m_burner);

        EXPECT_TRUE(m_panel.MessageBoxes().empty()) << testing::PrintToString(m_panel.MessageBoxes());
        EXPECT_TRUE(c.written(chip));
        const std::vector<Instruction>& sent = m_bench.m_sent.m_sent;
        const auto it = std::find(sent.begin(), sent.end(), c.write);
        ASSERT_NE(it, sent.end());
        const auto nPolls = std::count(it + 1, sent.end(), Instruction{0xF0, 0x00, 0x00, 0x00});
        if (c.bPolls)
        {
            ASSERT_NE(it + 1, sent.end());
            EXPECT_EQ(*(it + 1), (Instruction{0xF0, 0x00, 0x00, 0x00}));
            EXPECT_GT(nPolls, 1) << "the chip is ready at once";
            EXPECT_EQ(std::count(sent.begin(), sent.end(), Instruction{0xF0, 0x00, 0x00, 0x00}), nPolls);
        }
        else
        {
            EXPECT_EQ(nPolls, 0);
            ASSERT_FALSE(m_bench.m_clock.WaitsNs().empty());
            EXPECT_EQ(m_bench.m_clock.WaitsNs().back(), 11'000'000) << "the ATmega8's 10 ms chip erase and its margin";
        }
        for (const CTimingViolation& violation : chip.Violations())
            ADD_FAILURE() << DescribeTimingViolation(violation);
        m_bench.m_io.Connect(CSimulatedBench::kLpt1, &m_chip);
    }
}

// A bit costs its two SCK writes and the MISO read, and a MOSI write only
// when the bit differs from the one before.
TEST_F(DatasheetTimingTest, WritesOnlyTheLinesThatChange)
{
    m_bench.m_lpt.Port().SetPort(1);
    m_burner.Link().ResetTarget();
    ASSERT_EQ(m_burner.Link().ProgrammingEnable(), 1);
    for (const Instruction& instruction : {Instruction{0x20, 0x00, 0x00, 0x00}, Instruction{0x40, 0x01, 0x55, 0xAA}})
    {
        int nMosiChanges = 0;
        bool bMosi = m_bench.Mosi();
        for (const std::uint8_t by : instruction)
            for (int nBit = 7; nBit >= 0; --nBit)
            {
                const bool bNext = ((by >> nBit) & 1) != 0;
                nMosiChanges += bNext != bMosi;
                bMosi = bNext;
            }
        const unsigned long long nBefore = m_bench.m_watch.m_nAccesses;
        BYTE abyReceive[4] = {};
        m_burner.Link().ExchangeInstruction(instruction.data(), abyReceive);
        EXPECT_EQ(m_bench.m_watch.m_nAccesses - nBefore, 32u * 3 + static_cast<unsigned>(nMosiChanges));
    }
    EXPECT_EQ(m_chip.ViolationCount(), 0u);
}

// The fixed timing on the same chip: with a count-down pass as short as on a
// fast processor and a port that costs nothing, the chip misses pulses and the
// programmer finds no chip. This is what the datasheet timing guards against.
TEST_F(BurnerTest, FixedTimingTooFastForA1MHzChipIsSeen)
{
    m_chip.KeepTime(&m_bench.m_clock.Time(), 1000);
    m_bench.m_clock.SetPassNs(1600);
    m_burner.Link().m_nDelayBit = 1;
    m_burner.OnErase();
    EXPECT_EQ(m_panel.m_events.back(), "box:" + kNoAnswer);
    ASSERT_GT(m_chip.ViolationCount(), 0u);
    EXPECT_EQ(m_chip.Violations().front().kind, CTimingViolation::Kind::SckHigh);
    EXPECT_EQ(m_chip.ShortestSckPhaseNs(), 1600);

    // Twice the passes clear the chip's 2 us.
    m_chip.ClearViolations();
    m_burner.Link().m_nDelayBit = 2;
    m_burner.OnErase();
    EXPECT_EQ(m_panel.m_strText, "Erase Ok");
    EXPECT_EQ(m_chip.ViolationCount(), 0u);
}
}  // namespace
