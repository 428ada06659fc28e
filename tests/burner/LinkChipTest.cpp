/*
 * Runs the parallel link against a simulated chip on the simulated LPT1, so replies depend on the
 * state the chip is in. Programming Enable is the gate: the chip answers it only if RESET fell
 * while SCK was low, which ResetTarget brings about, and reads and writes follow from there.
 * LinkChipTest starts with its chip connected; the enable cases connect their own once the fault
 * or line levels are ready.
 */
#include "LinkFixture.h"

#include "SimulatedChip.h"

#include <algorithm>
#include <functional>
#include <string>

namespace
{
class LinkChipTest : public LinkTest
{
protected:
    LinkChipTest()
    {
        m_link.m_nDelayByte = 1;
        m_io.Connect(kLpt1, &m_chip);
    }

    CSimulatedChip m_chip;
};

TEST_F(LinkChipTest, ReadsTheSignatureAfterProgrammingEnable)
{
    m_link.ResetTarget();
    ASSERT_EQ(m_link.ProgrammingEnable(), 1);
    for (BYTE n = 0; n < 3; ++n)
        EXPECT_EQ(Exchange({0x30, 0x00, n, 0x00})[Isp::kReadIndex], kAtmega163Part.abySignature[n]);
}

TEST_F(LinkChipTest, WritesReachTheChipAndStayAfterRelease)
{
    m_link.ResetTarget();
    ASSERT_EQ(m_link.ProgrammingEnable(), 1);
    // The second and third bytes carry the address, so 01 and 23 name EEPROM cell 0x123. Looking
    // into the chip's own array after the release shows the 5A was stored, not merely echoed.
    Exchange({0xC0, 0x01, 0x23, 0x5A});
    EXPECT_EQ(Exchange({0xA0, 0x01, 0x23, 0x00})[Isp::kReadIndex], 0x5A);
    m_link.ReleaseTarget();
    EXPECT_FALSE(m_chip.ProgrammingEnabled());
    EXPECT_EQ(m_chip.Eeprom()[0x123], 0x5A);
}

// Programming Enable against the chip in the states a user meets.
struct EnableCase
{
    const char* pszName;
    std::function<void(CSimulatedChip&, CSimulatedPortIo&, CParallelLink&)> prepare;
    int nResult;
    Bytes4 received;  // by Programming Enable's exchange
};

// Built on LinkTest, not LinkChipTest: a chip already on the port would see the lines move before
// the case has set them.
class LinkEnableTest : public LinkTest, public ::testing::WithParamInterface<EnableCase>
{
};

// Sees the bytes the programmer received.
class CLastExchange : public CExchangeObserver
{
public:
    // Each exchange overwrites the one before, so what remains is the latest reply.
    void OnExchange(const BYTE*, const BYTE* pReceived) override { std::copy_n(pReceived, 4, m_received.begin()); }
    Bytes4 m_received{};
};

TEST_P(LinkEnableTest, AnswersOnlyAfterAProperReset)
{
    const EnableCase& c = GetParam();
    CSimulatedChip chip;
    CLastExchange last;
    m_link.SetExchangeObserver(&last);
    m_link.m_nDelayByte = 1;
    c.prepare(chip, m_io, m_link);

    EXPECT_EQ(m_link.ProgrammingEnable(), c.nResult);
    EXPECT_EQ(last.m_received, c.received);
    EXPECT_EQ(chip.ProgrammingEnabled(), c.nResult == 1);
    if (c.nResult == 1)
    {
        EXPECT_TRUE(m_panel.m_messages.empty());
    }
    else
    {
        // A failed enable speaks once and leaves all three lines high, which takes the chip out of
        // reset.
        EXPECT_EQ(m_panel.m_messages, std::vector<std::string>{kNoAnswerDefault});
        EXPECT_TRUE(Sck());
        EXPECT_TRUE(Reset());
        EXPECT_TRUE(Mosi());
    }
}

void ConnectAndReset(CSimulatedChip& chip, CSimulatedPortIo& io, CParallelLink& link)
{
    io.Connect(0, &chip);
    link.ResetTarget();
}

// A chip in step returns each byte one byte late: AC 53 00 00 comes back as FF AC 53 00, with 53
// in third place.
INSTANTIATE_TEST_SUITE_P(
    States, LinkEnableTest,
    ::testing::Values(
        EnableCase{"AfterResetTarget", ConnectAndReset, 1, {0xFF, 0xAC, 0x53, 0x00}},
        EnableCase{"MisoStuckHigh",
                   [](CSimulatedChip& chip, CSimulatedPortIo& io, CParallelLink& link) {
                       chip.SetMisoFault(CSimulatedChip::MisoFault::StuckHigh);
                       ConnectAndReset(chip, io, link);
                   },
                   0, {0xFF, 0xFF, 0xFF, 0xFF}},
        EnableCase{"MisoStuckLow",
                   [](CSimulatedChip& chip, CSimulatedPortIo& io, CParallelLink& link) {
                       chip.SetMisoFault(CSimulatedChip::MisoFault::StuckLow);
                       ConnectAndReset(chip, io, link);
                   },
                   0, {0x00, 0x00, 0x00, 0x00}},
        EnableCase{"NeverReset",
                   [](CSimulatedChip& chip, CSimulatedPortIo& io, CParallelLink& link) {
                       link.m_port.WriteData(0x03);  // SCK and RESET high: the chip runs
                       io.Connect(0, &chip);
                       link.SetSckLow();
                   },
                   0, {0xFF, 0xFF, 0xFF, 0xFF}},
        EnableCase{"ResetWhileSckHigh",
                   [](CSimulatedChip& chip, CSimulatedPortIo& io, CParallelLink& link) {
                       // RESET has to be high at the connection, or the chip would have no fall to
                       // see. Going from 03 to 01 then drops RESET alone, and lowering SCK
                       // afterwards comes too late.
                       link.m_port.WriteData(0x03);
                       io.Connect(0, &chip);
                       link.m_port.WriteData(0x01);
                       link.SetSckLow();
                   },
                   0, {0xFF, 0xFF, 0xFF, 0xFF}},
        EnableCase{"StoppedAnswering",
                   [](CSimulatedChip& chip, CSimulatedPortIo& io, CParallelLink& link) {
                       chip.StopAnsweringAfter(0);
                       ConnectAndReset(chip, io, link);
                   },
                   0, {0xFF, 0xFF, 0xFF, 0xFF}}),
    [](const auto& info) { return std::string(info.param.pszName); });

TEST_F(LinkChipTest, ResetTargetBringsAnOutOfStepChipBack)
{
    m_link.m_port.WriteData(0x03);
    m_link.m_port.WriteData(0x01);  // RESET falls while SCK is high
    ASSERT_FALSE(m_chip.InSync());
    // Lowering SCK does not mend the missed start; only the full reset below does.
    m_link.SetSckLow();
    EXPECT_EQ(m_link.ProgrammingEnable(), 0);
    m_link.ResetTarget();
    EXPECT_EQ(m_link.ProgrammingEnable(), 1);
}
}  // namespace
