#include "ParallelPort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace
{
// A backend that records every access and answers reads from a table.
class CRecordingPortIo : public PortIo
{
public:
    struct Access
    {
        bool bOut;
        std::uint16_t wAddress;
        std::uint8_t byValue;
        bool operator==(const Access&) const = default;
    };

    std::uint8_t In(std::uint16_t wAddress) override
    {
        const std::uint8_t byValue = m_inputs.contains(wAddress) ? m_inputs[wAddress] : 0x00;
        m_accesses.push_back({false, wAddress, byValue});
        return byValue;
    }
    void Out(std::uint16_t wAddress, std::uint8_t byValue) override { m_accesses.push_back({true, wAddress, byValue}); }
    std::string Claim(std::uint16_t wBase) override
    {
        m_claims.push_back(wBase);
        return m_strClaimError;
    }
    void Release() override { ++m_nReleases; }

    std::map<std::uint16_t, std::uint8_t> m_inputs;
    std::vector<Access> m_accesses;
    std::vector<std::uint16_t> m_claims;
    int m_nReleases = 0;
    std::string m_strClaimError;
};

using Access = CRecordingPortIo::Access;

class ParallelPortTest : public ::testing::Test
{
protected:
    CRecordingPortIo m_io;
    CParallelPort m_port{m_io};
};

struct SetPortCase
{
    std::vector<int> ports;
    WORD wBase;
};

class SetPortTest : public ParallelPortTest, public ::testing::WithParamInterface<SetPortCase>
{
};

TEST_P(SetPortTest, LeavesTheBaseOfTheLastValidNumber)
{
    for (int nPort : GetParam().ports)
        m_port.SetPort(nPort);
    EXPECT_TRUE(m_port.HasBaseAddress());
    EXPECT_EQ(m_port.GetBaseAddress(), GetParam().wBase);
    m_port.ReadData();
    EXPECT_EQ(m_io.m_accesses.back().wAddress, GetParam().wBase);
}

INSTANTIATE_TEST_SUITE_P(Numbers, SetPortTest,
                         ::testing::Values(SetPortCase{{1}, 0x378}, SetPortCase{{2}, 0x278}, SetPortCase{{3}, 0x3BC},
                                           SetPortCase{{1, 2}, 0x278}, SetPortCase{{2, 0}, 0x278},
                                           SetPortCase{{3, 4}, 0x3BC}, SetPortCase{{1, -1}, 0x378}),
                         [](const ::testing::TestParamInfo<SetPortCase>& info) {
                             std::string strName = "Ports";
                             for (const int nPort : info.param.ports)
                                 strName += nPort < 0 ? "_minus" + std::to_string(-nPort) : "_" + std::to_string(nPort);
                             return strName;
                         });

TEST_F(ParallelPortTest, WithoutABaseNothingReachesThePort)
{
    m_port.SetPort(0);
    m_port.SetPort(4);
    EXPECT_FALSE(m_port.HasBaseAddress());
    EXPECT_EQ(m_port.ReadData(), 0xFF);
    EXPECT_EQ(m_port.ReadStatus(), 0xFF);
    EXPECT_EQ(m_port.ReadControl(), 0xFF);
    m_port.WriteData(0x00);
    m_port.WriteControl(0x00);
    EXPECT_TRUE(m_io.m_accesses.empty());

    EXPECT_FALSE(m_port.Claim().empty());
    EXPECT_TRUE(m_io.m_claims.empty());
}

// Each member form is one access at its register, with the hardware's inversions undone.
struct RegisterCase
{
    const char* pszName;
    std::function<int(CParallelPort&)> op;
    Access access;
    int nResult;  // what a read returns; -1 for a write
};

class RegisterTest : public ParallelPortTest, public ::testing::WithParamInterface<RegisterCase>
{
};

TEST_P(RegisterTest, OneAccessInPinLevelForm)
{
    const RegisterCase& c = GetParam();
    m_port.SetPort(1);
    if (!c.access.bOut)
        m_io.m_inputs[c.access.wAddress] = c.access.byValue;
    const int nResult = c.op(m_port);
    EXPECT_EQ(m_io.m_accesses, std::vector<Access>{c.access});
    if (c.nResult >= 0)
    {
        EXPECT_EQ(nResult, c.nResult);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lpt1, RegisterTest,
    ::testing::Values(
        RegisterCase{"ReadData", [](CParallelPort& p) { return p.ReadData(); }, {false, 0x378, 0x5A}, 0x5A},
        RegisterCase{"WriteData", [](CParallelPort& p) { return p.WriteData(0xA5); }, {true, 0x378, 0xA5}, -1},
        RegisterCase{"WriteDataKeepsLowByte", [](CParallelPort& p) { return p.WriteData(0x1FF); },
                     {true, 0x378, 0xFF}, -1},
        RegisterCase{"StatusBusyLowReadsHigh", [](CParallelPort& p) { return p.ReadStatus(); },
                     {false, 0x379, 0x40}, 0xC0},
        RegisterCase{"StatusBusyHighReadsLow", [](CParallelPort& p) { return p.ReadStatus(); },
                     {false, 0x379, 0xC0}, 0x40},
        RegisterCase{"WriteControlStrobeHigh", [](CParallelPort& p) { return p.WriteControl(0x01); },
                     {true, 0x37A, 0x0A}, -1},
        RegisterCase{"WriteControlUpperBitsPass", [](CParallelPort& p) { return p.WriteControl(0xF4); },
                     {true, 0x37A, 0xFF}, -1},
        RegisterCase{"ReadControl", [](CParallelPort& p) { return p.ReadControl(); }, {false, 0x37A, 0x0A}, 0x01}),
    [](const auto& info) { return std::string(info.param.pszName); });

TEST_F(ParallelPortTest, RegisterAddressesWrapAt64K)
{
    m_port.ReadStatus(0xFFFF);
    m_port.WriteControl(0xFFFF, 0x00);
    m_port.ReadControl(0xFFFE);
    EXPECT_EQ(m_io.m_accesses, (std::vector<Access>{{false, 0x0000, 0x00}, {true, 0x0001, 0x0B}, {false, 0x0000, 0x00}}));
}

TEST_F(ParallelPortTest, NestedClaimsReachTheBackendOnce)
{
    m_port.SetPort(2);
    EXPECT_EQ(m_port.Claim(), "");
    EXPECT_EQ(m_port.Claim(), "");
    EXPECT_EQ(m_io.m_claims, std::vector<std::uint16_t>{0x278});
    m_port.Release();
    EXPECT_EQ(m_io.m_nReleases, 0);
    m_port.Release();
    EXPECT_EQ(m_io.m_nReleases, 1);
    m_port.Release();
    EXPECT_EQ(m_io.m_nReleases, 1);
}

TEST_F(ParallelPortTest, RefusedClaimIsReportedAndTriedAgainNextTime)
{
    m_port.SetPort(3);
    m_io.m_strClaimError = "busy";
    EXPECT_EQ(m_port.Claim(), "busy");
    m_port.Release();
    EXPECT_EQ(m_io.m_nReleases, 0);

    m_io.m_strClaimError.clear();
    EXPECT_EQ(m_port.Claim(), "");
    EXPECT_EQ(m_io.m_claims, (std::vector<std::uint16_t>{0x3BC, 0x3BC}));
}
}  // namespace

namespace
{
// The port's lines as sequences of steps, played on LPT1 (0x378).
class CRecordingClock : public CPinClock
{
public:
    long long NowNs() override { return m_nNowNs; }
    void Spend(long long nNanoseconds) override
    {
        m_events.push_back("spend " + std::to_string(nNanoseconds));
        m_nNowNs += nNanoseconds;
    }
    void SpendUntil(long long nDeadlineNs) override
    {
        m_events.push_back("until " + std::to_string(nDeadlineNs));
        m_nNowNs = std::max(m_nNowNs, nDeadlineNs);
    }
    void CountDown(unsigned nPasses) override { m_events.push_back("count " + std::to_string(nPasses)); }
    void SleepMs(unsigned nMilliseconds) override { m_events.push_back("sleep " + std::to_string(nMilliseconds)); }
    void SleepNs(long long nNanoseconds) override { m_events.push_back("sleep ns " + std::to_string(nNanoseconds)); }

    long long m_nNowNs = 1000;
    std::vector<std::string> m_events;
};

struct SequenceCase
{
    const char* pszName;
    PinWrites writes;
    std::vector<std::pair<PinMask, PinMask>> steps;  // high, low
    PinMask sample;                                  // sampled by the last step
    std::uint8_t byStatusIn;                         // what the status register reads, as the port gives it
    std::vector<Access> accesses;
    std::vector<PinMask> samples;
};

class PinSequenceTest : public ParallelPortTest, public ::testing::WithParamInterface<SequenceCase>
{
};

TEST_P(PinSequenceTest, StepsBecomeTheRegisterAccessesInOrder)
{
    const SequenceCase& c = GetParam();
    m_port.SetPort(1);
    m_io.m_inputs[0x378] = 0x50;
    m_io.m_inputs[0x37A] = 0x04;  // pin-level 0x0F: the inverted bits read high
    m_io.m_inputs[0x379] = c.byStatusIn;
    CPinSequence sequence;
    sequence.Clear(c.writes);
    for (const auto& [high, low] : c.steps)
        sequence.Add(high, low);
    sequence.steps.back().sample = c.sample;
    CRecordingClock clock;

    m_port.Play(sequence, clock);

    EXPECT_EQ(m_io.m_accesses, c.accesses);
    EXPECT_EQ(sequence.samples, c.samples);
    EXPECT_TRUE(clock.m_events.empty());
}

constexpr PinMask Pins(std::initializer_list<int> pins)
{
    PinMask lines = 0;
    for (const int nPin : pins)
        lines |= LineBit(nPin);
    return lines;
}

INSTANTIATE_TEST_SUITE_P(
    Lpt1, PinSequenceTest,
    ::testing::Values(
        // Pin 2 is data bit 0, pin 3 bit 1: read, then the whole register back.
        SequenceCase{"ReadModifyWriteKeepsTheOtherBits", PinWrites::ReadModifyWrite, {{Pins({2}), Pins({3})}}, 0, 0,
                     {{false, 0x378, 0x50}, {true, 0x378, 0x51}}, {}},
        // Pin 1 is control bit 0, inverted by the port: pin-level 0x0F becomes 0x0E, written as 0x05.
        SequenceCase{"ControlLinesAreWrittenInverted", PinWrites::ReadModifyWrite, {{0, Pins({1})}}, 0, 0,
                     {{false, 0x37A, 0x04}, {true, 0x37A, 0x05}}, {}},
        // Lines of both registers in one step: data first, then control.
        SequenceCase{"DataBeforeControl", PinWrites::ReadModifyWrite, {{Pins({1, 4}), 0}}, 0, 0,
                     {{false, 0x378, 0x50}, {true, 0x378, 0x54}, {false, 0x37A, 0x04}, {true, 0x37A, 0x04}}, {}},
        // The copy is read once (data, control); a step that changes nothing writes nothing.
        SequenceCase{"ChangesOnlyWritesAChange",
                     PinWrites::ChangesOnly,
                     {{Pins({2}), 0}, {Pins({2}), 0}, {0, Pins({2})}},
                     0,
                     0,
                     {{false, 0x378, 0x50}, {false, 0x37A, 0x04}, {true, 0x378, 0x51}, {true, 0x378, 0x50}},
                     {}},
        // Pin 10 is status bit 6, pin 11 bit 7 (inverted): one read of the status register.
        SequenceCase{"SamplesReadTheirRegisterOnce", PinWrites::ReadModifyWrite, {{0, 0}}, Pins({10, 11}), 0x40,
                     {{false, 0x379, 0x40}}, {Pins({10, 11})}},
        SequenceCase{"SamplesAreOnlyTheLinesAskedFor", PinWrites::ReadModifyWrite, {{0, 0}}, Pins({10}), 0x38,
                     {{false, 0x379, 0x38}}, {0}}),
    [](const ::testing::TestParamInfo<SequenceCase>& info) { return info.param.pszName; });

// The waits of a step on the caller's clock: a Timed edge comes a phase after
// the last edge and its write time is learned; a held step spends its time;
// the count-down and the sleep come after the lines.
TEST_F(ParallelPortTest, StepsWaitOnTheCallersClock)
{
    m_port.SetPort(1);
    CPinSequence sequence;
    sequence.Clear(PinWrites::ChangesOnly);
    sequence.bNewFrame = true;
    sequence.Add(0, LineBit(2)).nHoldNs = 300;
    CPinStep& mark = sequence.Add(LineBit(3), 0);
    mark.edge = PinEdge::Mark;
    mark.nSleepMs = 20;
    CPinStep& timed = sequence.Add(LineBit(2), 0);
    timed.nAfterEdgeNs = 500;
    timed.edge = PinEdge::Timed;
    timed.nCountDown = 2;
    CRecordingClock clock;

    m_port.Play(sequence, clock);

    // The mark falls at 1300; the timed edge no sooner than 1800.
    EXPECT_EQ(clock.m_events, (std::vector<std::string>{"spend 300", "sleep 20", "until 1800", "count 2"}));
}
}  // namespace
