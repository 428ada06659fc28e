// The datasheet timing through the ppdev backend, on the ppdev emulation with
// a chip that keeps time on the steady clock: real waits, real port costs.

#include "Burner.h"
#include "ChosenParallelPort.h"
#include "PpdevPortIo.h"
#include "SilentPanel.h"
#include "Sleep.h"
#include "emul/ParportEmulation.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include <dlfcn.h>

namespace
{
// Keeps the last text and box.
class CLastPanel : public CSilentPanel
{
public:
    void MessageBox(const std::string& strText) override { m_strBox = strText; }
    void SetWindowText(const std::string& strText) override { m_strText = strText; }

    std::string m_strBox;
    std::string m_strText;
};

class PpdevTimingTest : public ::testing::TestWithParam<long long>
{
};

// Zero violations at 1 MHz whatever a register access costs, from none to an
// ISA port's 1 us.
TEST_P(PpdevTimingTest, DatasheetTimingMeetsA1MHzChip)
{
    ::setenv("KORVEXBURNER_SIM_CHIP", KORVEX_PPDEV_UNIT_CHIP, 0);
    const auto pfnReset = reinterpret_cast<KorvexPpdevEmulResetFn>(::dlsym(RTLD_DEFAULT, KORVEX_PPDEV_EMUL_RESET));
    const auto pfnTiming =
        reinterpret_cast<KorvexPpdevEmulTimingFn>(::dlsym(RTLD_DEFAULT, KORVEX_PPDEV_EMUL_SET_TIMING));
    const auto pfnViolations =
        reinterpret_cast<KorvexPpdevEmulViolationsFn>(::dlsym(RTLD_DEFAULT, KORVEX_PPDEV_EMUL_VIOLATIONS));
    ASSERT_TRUE(pfnReset && pfnTiming && pfnViolations)
        << "the ppdev emulation is not loaded: run this test through ctest, which preloads it";
    pfnReset();
    pfnTiming(GetParam(), 1000);

    CPpdevPortIo io;
    CRealSleep sleep;
    CLastPanel panel;
    CChosenParallelPort lpt(io, &panel);
    auto pBurner = std::make_unique<CBurner>(lpt, sleep, panel);
    pBurner->Link().m_bDatasheetTiming = true;
    pBurner->Link().m_nTargetClockKhz = 1000;
    ASSERT_EQ(pBurner->Flash().LoadHexFile(std::string(KORVEX_FIXTURES_DIR) + "/blink.hex"), 1);
    pBurner->OnErase();
    pBurner->OnProgram();
    EXPECT_EQ(pBurner->OnVerify(), 1);
    EXPECT_EQ(panel.m_strText, "Verfify Ok");
    EXPECT_EQ(panel.m_strBox, "");

    unsigned long long nViolations = 0;
    long long nShortestNs = 0;
    pfnViolations(&nViolations, &nShortestNs);
    EXPECT_EQ(nViolations, 0u);
    pfnTiming(0, 0);
}

INSTANTIATE_TEST_SUITE_P(AccessCost, PpdevTimingTest, ::testing::Values(0, 500, 1000),
                         [](const ::testing::TestParamInfo<long long>& info) {
                             return std::to_string(info.param) + "ns";
                         });
}  // namespace
