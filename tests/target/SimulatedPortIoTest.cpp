#include "ParallelPort.h"
#include "SimulatedPortIo.h"
#include "IspTarget.h"
#include "TimeSource.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace
{
// A chip that only remembers the levels it was given.
class CPinProbe : public CIspTarget
{
public:
    void SetPins(bool bSck, bool bMosi, bool bReset) override
    {
        m_bSck = bSck;
        m_bMosi = bMosi;
        m_bReset = bReset;
    }
    bool GetMiso() const override { return m_bMiso; }

    bool m_bSck = false;
    bool m_bMosi = false;
    bool m_bReset = false;
    bool m_bMiso = true;
};

class SimulatedPortTest : public ::testing::TestWithParam<int>
{
protected:
    void SetUp() override { m_port.SetPort(GetParam() + 1); }

    CSimulatedPortIo m_io;
    CParallelPort m_port{m_io};
};

TEST_P(SimulatedPortTest, DataAndControlReadBackWhatWasWritten)
{
    for (int nValue : {0x00, 0x01, 0x5A, 0xA5, 0xFF})
    {
        m_port.WriteData(nValue);
        m_port.WriteControl(nValue);
        EXPECT_EQ(m_port.ReadData(), nValue);
        EXPECT_EQ(m_port.ReadControl(), nValue);
        EXPECT_EQ(m_io.ControlPins(GetParam()), nValue & 0x0F);
    }
    m_port.WriteControl(0x01);
    EXPECT_EQ(m_io.RawControl(GetParam()), 0x0A);
    EXPECT_EQ(m_io.ControlPins(GetParam()), 0x01);  // pin 1 high; pins 14, 16 and 17 low
}

TEST_P(SimulatedPortTest, StatusCarriesTheInputPinLevels)
{
    const WORD wStatus = static_cast<WORD>(m_port.GetBaseAddress() + 1);
    for (std::uint8_t byPins : {0x00, 0x40, 0x80, 0xC0, 0xF8, 0x28})
    {
        m_io.SetStatusPins(GetParam(), byPins);
        EXPECT_EQ(m_port.ReadStatus() & 0xF8, byPins);
        EXPECT_EQ(m_io.In(wStatus), (byPins ^ 0x80) | 0x07);
    }
    // Writes to the status register go nowhere.
    m_io.Out(wStatus, 0x00);
    EXPECT_EQ(m_port.ReadStatus() & 0xF8, 0x28);
}

TEST_P(SimulatedPortTest, CableCarriesTheFourLines)
{
    CPinProbe chip;
    m_io.Connect(GetParam(), &chip);

    m_port.WriteData(0x01);
    m_port.WriteControl(0x00);
    EXPECT_TRUE(chip.m_bSck);
    EXPECT_FALSE(chip.m_bReset);
    EXPECT_FALSE(chip.m_bMosi);
    m_port.WriteData(0xFE);
    EXPECT_FALSE(chip.m_bSck);
    EXPECT_TRUE(chip.m_bReset);
    m_port.WriteControl(0x01);
    EXPECT_TRUE(chip.m_bMosi);
    m_port.WriteControl(0xFE);
    EXPECT_FALSE(chip.m_bMosi);

    chip.m_bMiso = false;
    EXPECT_EQ(m_port.ReadStatus() & 0x40, 0x00);
    chip.m_bMiso = true;
    EXPECT_EQ(m_port.ReadStatus() & 0x40, 0x40);
}

INSTANTIATE_TEST_SUITE_P(Lpt, SimulatedPortTest, ::testing::Values(0, 1, 2),
                         [](const ::testing::TestParamInfo<int>& info) { return "Lpt" + std::to_string(info.param + 1); });

TEST(SimulatedPortIo, PortsAreIndependent)
{
    CSimulatedPortIo io;
    CPinProbe chip;
    io.Connect(1, &chip);
    chip.m_bMiso = false;

    CParallelPort lpt1(io);
    lpt1.SetPort(1);
    lpt1.WriteData(0x03);
    EXPECT_FALSE(chip.m_bSck);
    EXPECT_EQ(lpt1.ReadStatus() & 0x40, 0x40);  // nothing drives LPT1's nAck: the pull-up wins
    EXPECT_EQ(io.RawData(1), 0x00);
}

TEST(SimulatedPortIo, AddressesWithoutAPortFloat)
{
    CSimulatedPortIo io;
    for (std::uint16_t wAddress : {0x000, 0x377, 0x37B, 0x3BF, 0xFFFF})
    {
        io.Out(wAddress, 0x00);
        EXPECT_EQ(io.In(wAddress), 0xFF) << wAddress;
    }
}

TEST(SimulatedPortIo, ClaimsOnlyThePortsItHas)
{
    CSimulatedPortIo io;
    for (std::uint16_t wBase : {0x378, 0x278, 0x3BC})
    {
        EXPECT_EQ(io.Claim(wBase), "");
        EXPECT_TRUE(io.IsClaimed());
        io.Release();
        EXPECT_FALSE(io.IsClaimed());
    }
    const std::string strError = io.Claim(0x379);
    EXPECT_NE(strError.find("0x379"), std::string::npos) << strError;
    EXPECT_FALSE(io.IsClaimed());
}
// A port access takes its cost on the clock, and a write changes the lines at
// the end of it, as an ISA port cycle latches its data at its end.
TEST(SimulatedPortCost, EveryAccessTakesItsCostAndWritesActAtTheEnd)
{
    struct CTimedProbe : CPinProbe
    {
        explicit CTimedProbe(CTimeSource& time) : m_time(time) {}
        void SetPins(bool bSck, bool bMosi, bool bReset) override
        {
            CPinProbe::SetPins(bSck, bMosi, bReset);
            m_nChangedNs = m_time.NowNs();
        }
        CTimeSource& m_time;
        long long m_nChangedNs = -1;
    };
    CVirtualTime time;
    CTimedProbe probe(time);
    CSimulatedPortIo io;
    io.Connect(0, &probe);
    io.SetAccessCost(1000, &time);
    io.Out(0x378, 0x01);
    EXPECT_EQ(probe.m_nChangedNs, 1000);
    EXPECT_TRUE(probe.m_bSck);
    io.In(0x379);
    io.In(0x37A);
    EXPECT_EQ(time.NowNs(), 3000);
    io.SetAccessCost(0, &time);
    io.Out(0x378, 0x00);
    EXPECT_EQ(probe.m_nChangedNs, 3000);
}
}  // namespace
