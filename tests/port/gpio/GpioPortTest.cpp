// The GPIO chip's port on the libgpiod emulation, which ctest preloads.

#include "Cable.h"
#include "FtdiPort.h"
#include "GpioPort.h"
#include "CustomCable.h"
#include "GpioEmulation.h"
#include "GpioPort.h"
#include "IspInstructions.h"
#include "Parts.h"
#include "SerialLink.h"
#include "SilentPanel.h"
#include "Sleep.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include <dlfcn.h>

namespace
{
class GpioPortTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ::setenv("KORVEXBURNER_SIM_CHIP", KORVEX_GPIO_UNIT_CHIP, 0);
        m_pfnState = reinterpret_cast<KorvexGpioEmulStateFn>(::dlsym(RTLD_DEFAULT, KORVEX_GPIO_EMUL_STATE));
        ASSERT_TRUE(m_pfnState) << "the libgpiod emulation is not loaded: run this test through ctest, which preloads it";
    }
    void TearDown() override
    {
        ::unsetenv("KORVEX_GPIO_EMUL_FAULT");
        ::unsetenv("KORVEX_GPIO_EMUL_CABLE");
    }

    KorvexGpioEmulState State()
    {
        KorvexGpioEmulState state{};
        m_pfnState(&state);
        return state;
    }

    static void UseCable(CGpioPort& port, const CCable& cable)
    {
        port.SetLines(cable.sck.Bit() | cable.mosi.Bit() | cable.reset.Bit(), cable.miso.Bit());
    }

    KorvexGpioEmulStateFn m_pfnState = nullptr;
    CVirtualClock m_sleep;
    CSilentPanel m_panel;
};

// The signature through the chip's lines, on the Raspberry Pi header and on a
// home-made wiring past line 31. In the datasheet timing a bit is three calls:
// SCK up, MISO read, SCK down with the next bit's MOSI.
TEST_F(GpioPortTest, ReadsTheSignatureInThreeCallsABit)
{
    for (const char* pszCable : {"raspberrypi", "custom:sck=40,mosi=41,miso=53,reset=32"})
    {
        SCOPED_TRACE(pszCable);
        ::setenv("KORVEX_GPIO_EMUL_CABLE", pszCable, 1);
        std::unique_ptr<CCustomCable> pCustom;
        std::string strError;
        const CCable* pCable = Cable::Find(pszCable);
        if (!pCable)
        {
            ASSERT_TRUE(CCustomCable::Parse(pszCable, kGpioPortLines, pCustom, strError)) << strError;
            pCable = &pCustom->Cable();
        }
        CGpioPort port("gpiochip0");
        UseCable(port, *pCable);
        CSerialLink link(port, m_sleep, m_panel);
        link.m_pCable = pCable;
        link.SetDatasheetTiming(true);
        ASSERT_EQ(port.Claim(), "");
        link.ResetTarget();
        ASSERT_EQ(link.ProgrammingEnable(), 1);
        for (int i = 0; i < 3; ++i)
        {
            const BYTE abySend[4] = {Isp::kReadSignature, 0, static_cast<BYTE>(i), 0};
            BYTE abyReceive[4] = {};
            const unsigned long nBefore = State().nCalls;
            link.ExchangeInstruction(abySend, abyReceive);
            EXPECT_EQ(abyReceive[3], kAtmega163Part.abySignature[i]) << "signature byte " << i;
            // Each instruction here starts on the MOSI level the last one left.
            EXPECT_EQ(State().nCalls - nBefore, 32u * 3) << "signature byte " << i;
        }
        link.ReleaseTarget();
        EXPECT_EQ(port.Fault(), "");
        port.Release();
        EXPECT_FALSE(State().bOpen) << "the release closes the chip";
    }
}

// A request the chip refuses, for any of the lines: the claim says which and
// why, and gives the chip back with no line held.
TEST_F(GpioPortTest, ARefusedRequestGivesTheChipBack)
{
    struct Case
    {
        const char* pszFault;
        const char* pszCable;
        const char* pszSays;
    };
    const Case cases[] = {
        {"busy:11", "raspberrypi", "The output lines 10, 11, 25 of gpiochip0 cannot be had"},
        {"busy:25", "raspberrypi", "Another program (or a kernel driver) holds them"},
        {"busy", "raspberrypi", "The input line 9 of gpiochip0 cannot be had"},
        {"", "custom:sck=40,mosi=41,miso=42,reset=60", "Does gpiochip0 have these lines?"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.pszFault) + " on " + c.pszCable);
        ::setenv("KORVEX_GPIO_EMUL_FAULT", c.pszFault, 1);
        std::unique_ptr<CCustomCable> pCustom;
        std::string strError;
        const CCable* pCable = Cable::Find(c.pszCable);
        if (!pCable)
        {
            ASSERT_TRUE(CCustomCable::Parse(c.pszCable, kGpioPortLines, pCustom, strError)) << strError;
            pCable = &pCustom->Cable();
        }
        CGpioPort port("gpiochip0");
        UseCable(port, *pCable);
        const std::string strClaim = port.Claim();
        EXPECT_NE(strClaim.find(c.pszSays), std::string::npos) << strClaim;
        const KorvexGpioEmulState state = State();
        EXPECT_FALSE(state.bOpen) << "the chip is left open";
        EXPECT_EQ(state.nRequested, 0u);
        port.Release();
    }
}
}  // namespace
