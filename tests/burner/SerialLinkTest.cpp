/*
 * Pins down the serial link bit by bit: the order of bits on MOSI and MISO, the register accesses
 * each line change costs, the reset steps and the test of the chip's echo. A scripted target takes
 * the chip's place on the simulated port, so a test can choose any answer and read back what was
 * sent. SCK is bit 0 and RESET bit 1 of the data register, which the expected register values rely
 * on. ResetTarget() comes before ProgrammingEnable(), and ReleaseTarget() raises the lines again.
 */
#include "LinkFixture.h"
#include "ParallelLink.h"

#include "IspTarget.h"
#include "TestNames.h"

#include <vector>

namespace
{
// A target that shifts out a fixed script on MISO, one bit per SCK pulse,
// moving after each falling edge, and records MOSI at each rising edge.
class CScriptedTarget : public CIspTarget
{
public:
    explicit CScriptedTarget(const Bytes4& script) : m_script(script) {}

    // Edges are found by comparing with the last SCK level, so a call that leaves SCK as it was
    // neither records nor shifts. RESET is ignored: a reset does not rewind the script.
    void SetPins(bool bSck, bool bMosi, bool /*bReset*/) override
    {
        if (bSck && !m_bSck)
            m_mosi.push_back(bMosi);
        else if (!bSck && m_bSck)
            ++m_nBit;
        m_bSck = bSck;
    }
    bool GetMiso() const override
    {
        // The script starts over after 32 bits. Bit 9, for example, is in byte 1, shifted right by
        // 6, the second bit from the top.
        const int nBit = m_nBit % 32;
        return ((m_script[nBit / 8] >> (7 - nBit % 8)) & 1) != 0;
    }

    Bytes4 m_script;
    std::vector<bool> m_mosi;
    bool m_bSck = false;
    int m_nBit = 0;
};

class SerialLinkTest : public LinkTest
{
protected:
    // The port keeps driving the target through this pointer, so the target must outlive the
    // exchanges.
    void Attach(CScriptedTarget& target) { m_io.Connect(kLpt1, &target); }
};

TEST_F(SerialLinkTest, SendsAndReceivesEachByteMostSignificantBitFirst)
{
    CScriptedTarget target({0x53, 0x01, 0x80, 0xC3});
    Attach(target);
    EXPECT_EQ(Exchange({0xAC, 0x00, 0xFF, 0x01}), (Bytes4{0x53, 0x01, 0x80, 0xC3}));
    ASSERT_EQ(target.m_mosi.size(), 32u);
    EXPECT_EQ(std::vector<bool>(target.m_mosi.begin(), target.m_mosi.begin() + 8),
              (std::vector<bool>{1, 0, 1, 0, 1, 1, 0, 0}));
    // Index 23 ends the third byte, 0xFF, and index 31 the fourth, 0x01. Sent the other way round,
    // the single one of 0x01 would land at index 24.
    EXPECT_EQ(target.m_mosi[23], true);
    EXPECT_EQ(target.m_mosi[31], true);
}

TEST_F(SerialLinkTest, InstructionIsOneReadAndOneWriteALineChangeAndLeavesSckAndMosiLow)
{
    CScriptedTarget target({0x00, 0x00, 0x00, 0x00});
    Attach(target);
    const unsigned long long nBefore = m_io.AccessCount();
    Exchange(Isp::ProgrammingEnable);
    // 224 is 7 accesses for each of the 32 bits: a read and a write for each of three line changes
    // (MOSI, SCK up, SCK down), and one read to sample MISO.
    EXPECT_EQ(m_io.AccessCount() - nBefore, 224u);
    EXPECT_FALSE(Sck());
    EXPECT_FALSE(Mosi());
}

TEST_F(SerialLinkTest, LeavesTheBitsItDoesNotOwn)
{
    CScriptedTarget target({0x00, 0x00, 0x00, 0x00});
    Attach(target);
    m_link.m_port.WriteData(0xA4);
    m_link.m_port.WriteControl(0x5E);
    Exchange({0xFF, 0x00, 0xFF, 0x01});
    EXPECT_EQ(m_link.m_port.ReadData(), 0xA4);
    EXPECT_EQ(m_link.m_port.ReadControl(), 0x5F);
    m_link.ReleaseTarget();
    // Release sets SCK and RESET, bits 0 and 1, and keeps the upper six: 0xA4 becomes 0xA7.
    EXPECT_EQ(m_link.m_port.ReadData(), 0xA7);
}

// Each line operation changes its own bits and writes the others back as read.
struct LineCase
{
    const char* pszName;
    void (CSerialLink::*op)();
    int nDataBefore;
    int nControlBefore;
    int nDataAfter;
    int nControlAfter;
};

class LineOperationTest : public SerialLinkTest, public ::testing::WithParamInterface<LineCase>
{
};

TEST_P(LineOperationTest, ReadModifyWriteOfOneRegister)
{
    const LineCase& c = GetParam();
    m_link.m_port.WriteData(c.nDataBefore);
    m_link.m_port.WriteControl(c.nControlBefore);
    // Counted from here, so that the two preparing writes stay out of the difference.
    const unsigned long long nBefore = m_io.AccessCount();
    (m_link.*c.op)();
    EXPECT_EQ(m_io.AccessCount() - nBefore, 2u);
    EXPECT_EQ(m_link.m_port.ReadData(), c.nDataAfter);
    EXPECT_EQ(m_link.m_port.ReadControl(), c.nControlAfter);
}

// Starting values are picked so that a stray change shows. SckResetLow clears both bits in a
// single write, 0xFF to 0xFC, and so still costs two accesses.
INSTANTIATE_TEST_SUITE_P(
    Lines, LineOperationTest,
    ::testing::Values(LineCase{"SckLow", &CSerialLink::SetSckLow, 0xFF, 0x00, 0xFE, 0x00},
                      LineCase{"SckHigh", &CSerialLink::SetSckHigh, 0x00, 0xFF, 0x01, 0xFF},
                      LineCase{"ResetHigh", &CSerialLink::SetResetHigh, 0x50, 0x00, 0x52, 0x00},
                      LineCase{"SckResetLow", &CSerialLink::SetSckResetLow, 0xFF, 0xFF, 0xFC, 0xFF},
                      LineCase{"MosiHigh", &CSerialLink::SetMosiHigh, 0xFF, 0xA4, 0xFF, 0xA5}),
    [](const auto& info) { return std::string(info.param.pszName); });

struct ResetCase
{
    int nDataBefore;
    unsigned nDelayByte;
    // The data register at each of the four waits of ResetTarget().
    std::vector<int> afterEachStep;
    int nAfterRelease;
};

class ResetTargetTest : public SerialLinkTest, public ::testing::WithParamInterface<ResetCase>
{
};

// Records the data register at each wait, that is after each step.
class CStepClock : public CVirtualClock
{
public:
    CStepClock(CSimulatedPortIo& io, std::vector<int>& data) : m_io(io), m_data(data) {}
    void Sleep(unsigned nMilliseconds) override
    {
        m_data.push_back(m_io.RawData(0));
        // Passed on so that Waits() still records the duration.
        CVirtualClock::Sleep(nMilliseconds);
    }

private:
    CSimulatedPortIo& m_io;
    std::vector<int>& m_data;
};

// Needs a link of its own, since the clock that samples the register has to be given to its
// constructor.
TEST_P(ResetTargetTest, StepsTheDataRegisterAndWaitsEachStep)
{
    const ResetCase& c = GetParam();
    std::vector<int> data;
    CStepClock clock(m_io, data);
    CParallelLink link(m_io, clock, m_panel);
    link.m_port.SetPort(1);
    link.m_nDelayByte = c.nDelayByte;
    link.m_port.WriteData(c.nDataBefore);
    link.m_port.WriteControl(0x00);

    link.ResetTarget();
    EXPECT_EQ(data, c.afterEachStep);
    // Four equal waits of 200 ms times the delay byte: 10 gives 2000 ms each.
    EXPECT_EQ(clock.Waits(), std::vector<unsigned>(4, 200 * c.nDelayByte));
    EXPECT_FALSE(Mosi());  // not touched

    link.ReleaseTarget();
    EXPECT_EQ(m_io.RawData(kLpt1), c.nAfterRelease);
    EXPECT_TRUE(Mosi());
    // Still four: releasing the target adds no wait.
    EXPECT_EQ(clock.Waits().size(), 4u);
}

// The steps are SCK low, SCK and RESET low, RESET high, then both low again. From 0x01 that reads
// 0x00, 0x00, 0x02, 0x00, and release gives 0x03. Starting at 0xFF shows that the first step
// leaves RESET alone.
INSTANTIATE_TEST_SUITE_P(Registers, ResetTargetTest,
                         ::testing::Values(ResetCase{0xFF, 1, {0xFE, 0xFC, 0xFE, 0xFC}, 0xFF},
                                           ResetCase{0xF0, 10, {0xF0, 0xF0, 0xF2, 0xF0}, 0xF3},
                                           ResetCase{0x01, 3, {0x00, 0x00, 0x02, 0x00}, 0x03}),
                         [](const ::testing::TestParamInfo<ResetCase>& info) {
                             return "Data" + HexPart(static_cast<unsigned>(info.param.nDataBefore)) + "DelayByte" +
                                    std::to_string(info.param.nDelayByte);
                         });

struct EchoCase
{
    Bytes4 script;
    int nResult;
};

class EchoTest : public SerialLinkTest, public ::testing::WithParamInterface<EchoCase>
{
};

// A chip in step returns 0x53, the instruction's second byte, while the third is sent. On success
// SCK and RESET stay low, ready for the next instruction; on failure the link reports it and
// raises all three lines.
TEST_P(EchoTest, OnlyTheThirdByteDecides)
{
    CScriptedTarget target(GetParam().script);
    Attach(target);
    m_link.m_nDelayByte = 1;
    m_link.ResetTarget();
    EXPECT_EQ(m_link.ProgrammingEnable(), GetParam().nResult);
    if (GetParam().nResult == 1)
    {
        EXPECT_TRUE(m_panel.m_messages.empty());
        EXPECT_FALSE(Sck());
        EXPECT_FALSE(Reset());
    }
    else
    {
        EXPECT_EQ(m_panel.m_messages, std::vector<std::string>{kNoAnswerDefault});
        EXPECT_TRUE(Sck());
        EXPECT_TRUE(Reset());
        EXPECT_TRUE(Mosi());
    }
    EXPECT_EQ(m_clock.Waits().size(), 4u);  // one attempt: no further reset
}

// The refused answers include 0x53 in every place but the third, with 0x52 there, one bit off.
INSTANTIATE_TEST_SUITE_P(Answers, EchoTest,
                         ::testing::Values(EchoCase{{0x00, 0x00, 0x53, 0x00}, 1}, EchoCase{{0xFF, 0xFF, 0x53, 0xFF}, 1},
                                           EchoCase{{0x12, 0xAC, 0x53, 0x00}, 1},
                                           EchoCase{{0x00, 0xAC, 0x00, 0x53}, 0},
                                           EchoCase{{0x53, 0x53, 0x52, 0x53}, 0},
                                           EchoCase{{0xFF, 0xFF, 0xFF, 0xFF}, 0},
                                           EchoCase{{0x00, 0x00, 0x00, 0x00}, 0}),
                         [](const ::testing::TestParamInfo<EchoCase>& info) {
                             // Built from the four script bytes, which differ in every case, as
                             // test names within a suite must.
                             std::string strName = "Answer";
                             for (const auto by : info.param.script)
                                 strName += HexPart(by);
                             return strName;
                         });
}  // namespace
