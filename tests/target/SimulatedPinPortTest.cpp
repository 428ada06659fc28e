#include "Cable.h"
#include "IspTarget.h"
#include "SimulatedPinPort.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// A target that remembers the pin levels it was given and answers MISO as told.
class CPinsSeen : public CIspTarget
{
public:
    void SetPins(bool bSck, bool bMosi, bool bReset) override { m_seen.push_back({bSck, bMosi, bReset}); }
    bool GetMiso() const override { return m_bMiso; }

    struct Levels
    {
        bool bSck, bMosi, bReset;
        bool operator==(const Levels&) const = default;
    };
    std::vector<Levels> m_seen;
    bool m_bMiso = false;
};

class CNoClock : public CPinClock
{
public:
    long long NowNs() override { return m_nNow; }
    void Spend(long long nNs) override { m_nNow += nNs; }
    void SpendUntil(long long nDeadlineNs) override { m_nNow = std::max(m_nNow, nDeadlineNs); }
    void CountDown(unsigned) override {}
    void SleepMs(unsigned nMs) override { m_nNow += 1000000LL * nMs; }
    void SleepNs(long long nNs) override { m_nNow += nNs; }
    long long m_nNow = 0;
};
}  // namespace

// Each cable of every kind that is not the parallel port: the chip's pins
// follow the lines of that cable and no other, and its MISO is read on the
// cable's MISO line while a sampled output reads back as driven.
TEST(SimulatedPinPortTest, TheChipHangsOnTheLinesOfItsCable)
{
    for (const CCable& cable : kCables)
    {
        if (cable.kind == PortKind::Parallel)
            continue;
        SCOPED_TRACE(cable.pszName);
        CPinsSeen chip;
        CSimulatedPinPort port(&chip, "");
        port.Wire(cable);
        ASSERT_EQ(port.Claim(), "");
        CNoClock clock;
        CPinSequence sequence;
        sequence.Clear(PinWrites::ChangesOnly);
        sequence.Add(cable.sck.Bit() | cable.reset.Bit(), 0);
        sequence.Add(cable.mosi.Bit(), cable.sck.Bit()).sample = cable.miso.Bit() | cable.mosi.Bit();
        sequence.Add(0, cable.reset.Bit());
        // A line no cable signal is on changes nothing the chip sees.
        sequence.Add(LineBit(31), 0).nHoldNs = 500;
        chip.m_bMiso = true;
        port.Play(sequence, clock);

        const std::vector<CPinsSeen::Levels> expected{
            {false, false, false}, {true, false, true}, {false, true, true}, {false, true, false}};
        EXPECT_EQ(chip.m_seen, expected);
        ASSERT_EQ(sequence.samples.size(), 1u);
        EXPECT_EQ(sequence.samples[0], cable.miso.Bit() | cable.mosi.Bit());
        EXPECT_EQ(clock.m_nNow, 500);
    }
}

TEST(SimulatedPinPortTest, WithoutAChipEveryClaimSaysWhy)
{
    CSimulatedPinPort port(nullptr, "The simulated chip's memory file cannot be read.");
    EXPECT_EQ(port.Claim(), "The simulated chip's memory file cannot be read.");
}
