#include "SimulatedBench.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
using Instruction = std::array<std::uint8_t, 4>;

class PartsCablesTest : public testing::Test
{
protected:
    std::unique_ptr<CSimulatedBench> m_pBench = std::make_unique<CSimulatedBench>();
    CSimulatedBench& m_bench = *m_pBench;
};

// AUTO takes only a part of the table: a chip with another signature is
// refused with the signature it gave, before anything is written.
TEST_F(PartsCablesTest, AutoRefusesASignatureOfNoKnownPart)
{
    static constexpr CPart kUnknown = [] {
        CPart part = kParts[1];
        part.abySignature = {0x1E, 0x97, 0x05};
        return part;
    }();
    CSimulatedAtmega163 chip(kUnknown);
    m_bench.m_io.Connect(CSimulatedBench::kLpt1, &chip);
    m_bench.SetImage({0x12, 0x34}, 1);
    m_bench.m_burner.SetPart(nullptr);

    m_bench.m_burner.OnAuto();

    EXPECT_TRUE(m_bench.m_burner.m_bFailed);
    ASSERT_EQ(m_bench.m_panel.MessageBoxes().size(), 1u);
    EXPECT_NE(m_bench.m_panel.MessageBoxes()[0].find("1E 97 05"), std::string::npos)
        << m_bench.m_panel.MessageBoxes()[0];
    std::vector<Instruction> instructions;
    for (const CSimulatedAtmega163::TraceEntry& entry : chip.Trace())
        instructions.push_back(entry.abyReceived);
    EXPECT_EQ(instructions, (std::vector<Instruction>{{0xAC, 0x53, 0x00, 0x00},
                                                      {0x30, 0x00, 0x00, 0x00},
                                                      {0x30, 0x00, 0x01, 0x00},
                                                      {0x30, 0x00, 0x02, 0x00}}));
    EXPECT_EQ(chip.Flash()[0], 0xFF);
}

// A part the profile names and the chip's own signature: AUTO and the named
// part go on to the operation; the ATmega163 named reads no signature.
struct SignatureCase
{
    const char* pszChip;
    const char* pszProfile;  // nullptr: AUTO
    bool bSignatureRead;
};

class SignatureTest : public PartsCablesTest, public testing::WithParamInterface<SignatureCase>
{
};

TEST_P(SignatureTest, FrameReadsTheSignatureUnlessTheAtmega163IsNamed)
{
    const SignatureCase& param = GetParam();
    CSimulatedAtmega163 chip(*FindPart(param.pszChip));
    m_bench.m_io.Connect(CSimulatedBench::kLpt1, &chip);
    m_bench.m_burner.SetPart(param.pszProfile ? FindPart(param.pszProfile) : nullptr);

    m_bench.m_burner.OnErase();

    EXPECT_FALSE(m_bench.m_burner.m_bFailed) << testing::PrintToString(m_bench.m_panel.MessageBoxes());
    std::vector<std::uint8_t> firsts;
    for (const CSimulatedAtmega163::TraceEntry& entry : chip.Trace())
        firsts.push_back(entry.abyReceived[0]);
    EXPECT_EQ(firsts, param.bSignatureRead ? (std::vector<std::uint8_t>{0xAC, 0x30, 0x30, 0x30, 0xAC})
                                           : (std::vector<std::uint8_t>{0xAC, 0xAC}));
    EXPECT_EQ(m_bench.m_burner.m_pPart, FindPart(param.pszChip));
}

INSTANTIATE_TEST_SUITE_P(Parts, SignatureTest,
                         testing::Values(SignatureCase{"ATmega163", "ATmega163", false},
                                         SignatureCase{"ATmega163", nullptr, true},
                                         SignatureCase{"ATtiny2313", "ATtiny2313", true},
                                         SignatureCase{"ATmega32", nullptr, true}));

// The cable's power pins are high and its enable pins low while the
// programmer owns the port, and back to idle after; the lines of our own cable
// are all the link touches.
struct SupplyCase
{
    const char* pszCable;
    std::uint8_t byOwned;  // data register bits 0-3 (pins 2-5) while the port is owned
    std::uint8_t byIdle;   // and after its release
};

class SupplyTest : public PartsCablesTest, public testing::WithParamInterface<SupplyCase>
{
};

TEST_P(SupplyTest, PowerAndEnablePinsFollowTheClaim)
{
    const SupplyCase& param = GetParam();
    const CCable& cable = *Cable::Find(param.pszCable);
    m_bench.m_io.Connect(CSimulatedBench::kLpt1, &m_bench.m_chip, cable);
    m_bench.m_burner.m_pCable = &cable;
    // Pins 4 and 5 start high, as an STK200 buffer idles disabled.
    m_bench.m_io.Out(CParallelPort::kLptBase[0], 0x0C);
    std::vector<std::uint8_t> owned;
    m_bench.m_clock.m_onSleep = [&](unsigned) {
        owned.push_back(static_cast<std::uint8_t>(m_bench.m_io.RawData(CSimulatedBench::kLpt1) & 0x0F));
    };
    const std::uint8_t byMask = static_cast<std::uint8_t>(Cable::Mask(cable.power, Cable::Register::Data) |
                                                          Cable::Mask(cable.enable, Cable::Register::Data));

    m_bench.m_burner.OnErase();

    EXPECT_FALSE(m_bench.m_burner.m_bFailed) << testing::PrintToString(m_bench.m_panel.MessageBoxes());
    ASSERT_FALSE(owned.empty());
    for (const std::uint8_t byOwned : owned)
        EXPECT_EQ(byOwned & byMask, param.byOwned);
    EXPECT_EQ(m_bench.m_io.RawData(CSimulatedBench::kLpt1) & byMask, param.byIdle);
}

INSTANTIATE_TEST_SUITE_P(Cables, SupplyTest,
                         testing::Values(SupplyCase{"stk200", 0x00, 0x0C}, SupplyCase{"dapa", 0x02, 0x00},
                                         SupplyCase{"bsd", 0x0F, 0x00}));
}  // namespace
