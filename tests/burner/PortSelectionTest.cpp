#include "BurnerFixture.h"

#include <optional>

struct SelectCase
{
    const char* pszName;
    int nStored;
    int nSelectedBefore;  // 0: no port selected yet
    int nResult;
    Lines events;
    std::optional<WORD> wBase;
};

class SelectPortTest : public BurnerTest, public ::testing::WithParamInterface<SelectCase>
{
};

TEST_P(SelectPortTest, SelectsTheStoredPortAndFillsTheForm)
{
    const SelectCase& c = GetParam();
    CParallelPort& port = m_bench.m_lpt.Port();
    port.SetPort(c.nSelectedBefore);
    m_panel.m_nStoredPort = c.nStored;

    std::string strWhy;
    EXPECT_EQ(m_bench.m_lpt.Choose(strWhy) ? 1 : 0, c.nResult);

    EXPECT_EQ(m_panel.m_events, c.events);
    EXPECT_EQ(strWhy.empty(), c.nResult == 1 || c.nStored == 0) << strWhy;
    ASSERT_EQ(port.HasBaseAddress(), c.wBase.has_value());
    if (c.wBase)
    {
        EXPECT_EQ(port.GetBaseAddress(), *c.wBase);
    }
    EXPECT_EQ(m_bench.m_watch.m_nAccesses, 0u);
}

const std::string kNot123 = "box:The stored port number 4 is not 1, 2 or 3. Please choose Lpt1, Lpt2 or Lpt3.";

INSTANTIATE_TEST_SUITE_P(
    StoredPorts, SelectPortTest,
    ::testing::Values(SelectCase{"NoneStored", 0, 0, 0, {"lpt:0"}, std::nullopt},
                      SelectCase{"NoneStoredKeepsAnEarlierPortButEnds", 0, 2, 0, {"lpt:0"}, 0x278},
                      SelectCase{"Lpt1", 1, 0, 1, {"lpt:1"}, 0x378},
                      SelectCase{"Lpt2", 2, 0, 1, {"lpt:2"}, 0x278},
                      SelectCase{"Lpt3", 3, 1, 1, {"lpt:3"}, 0x3BC},
                      SelectCase{"OutOfRangeWithoutEarlierPort", 4, 0, 0, {"lpt:4"}, std::nullopt},
                      SelectCase{"OutOfRangeKeepsTheEarlierPort", 4, 2, 1, {"lpt:4"}, 0x278}),
    [](const auto& info) { return std::string(info.param.pszName); });

// Every device operation, ready to succeed: an image, fuse values, a lock mode.
struct Operation
{
    const char* pszName;
    std::function<int(CBurner&)> run;  // the handler's result, -1 for none
    int nResultWhenRefused;
    std::string strFailureText;  // the status text a refused operation leaves, if any
};

void Prepare(CBurner& burner, CRecordingPanel&)
{
    burner.Flash().m_nLastAddress = 255;
    burner.Flash().m_bImageLoaded = true;
}

const Operation kOperations[] = {
    {"Erase", [](CBurner& b) { return b.OnErase(), -1; }, -1, ""},
    {"Blank", [](CBurner& b) { return b.OnBlank(); }, 1, ""},
    {"Program", [](CBurner& b) { return b.OnProgram(), -1; }, -1, ""},
    {"Verify", [](CBurner& b) { return b.OnVerify(); }, 1, ""},
    {"Auto", [](CBurner& b) { return b.OnAuto(), -1; }, -1, ""},
    {"LockBit", [](CBurner& b) { return b.WriteLock(CBurner::LockMode::Lock1), -1; }, -1, ""},
    {"FuseLow", [](CBurner& b) { return b.WriteFuse(ConfigByte::Low, 0xE4), -1; }, -1, "Write Fuse Low Bits. Error!."},
    {"FuseHigh", [](CBurner& b) { return b.WriteFuse(ConfigByte::High, 0xF8), -1; }, -1,
     "Write Fuse High Bits. Error!."},
};

enum class Refusal { NoPortStored, PortNumberOutOfRange, ClaimFails };

std::string RefusalName(Refusal refusal)
{
    switch (refusal)
    {
    case Refusal::NoPortStored:
        return "NoPortStored";
    case Refusal::PortNumberOutOfRange:
        return "PortNumberOutOfRange";
    case Refusal::ClaimFails:
        return "ClaimFails";
    }
    return "Unknown";
}

class RefusedPortTest : public BurnerTest, public ::testing::WithParamInterface<std::tuple<Operation, Refusal>>
{
};

TEST_P(RefusedPortTest, EndsTheOperationWithoutPortAccess)
{
    const auto& [operation, refusal] = GetParam();
    Prepare(m_burner, m_panel);
    Lines boxes;
    switch (refusal)
    {
    case Refusal::NoPortStored:
        m_panel.m_nStoredPort = 0;
        break;
    case Refusal::PortNumberOutOfRange:
        m_panel.m_nStoredPort = 4;
        boxes = {kNot123.substr(4)};
        break;
    case Refusal::ClaimFails:
        m_bench.m_watch.m_strClaimError = "/dev/parport0: Permission denied. Add yourself to the group lp.";
        boxes = {m_bench.m_watch.m_strClaimError};
        break;
    }

    EXPECT_EQ(operation.run(m_burner), operation.nResultWhenRefused);

    EXPECT_EQ(m_panel.MessageBoxes(), boxes);
    EXPECT_EQ(m_bench.m_watch.m_nAccesses, 0u);
    EXPECT_FALSE(m_bench.m_watch.m_bHeld);
    EXPECT_TRUE(m_bench.m_clock.Waits().empty());
    EXPECT_TRUE(m_chip.Trace().empty());
    if (operation.strFailureText.empty())
    {
        EXPECT_EQ(m_panel.m_strText, "");
    }
    else
    {
        EXPECT_EQ(m_panel.m_strText, operation.strFailureText);
        EXPECT_TRUE(m_panel.BarFull());
    }
    EXPECT_TRUE(m_burner.m_bFailed);
}

INSTANTIATE_TEST_SUITE_P(Operations, RefusedPortTest,
                         ::testing::Combine(::testing::ValuesIn(kOperations),
                                            ::testing::Values(Refusal::NoPortStored, Refusal::PortNumberOutOfRange,
                                                              Refusal::ClaimFails)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).pszName) + "_" +
                                    RefusalName(std::get<1>(info.param));
                         });

class NoChipTest
    : public BurnerTest,
      public ::testing::WithParamInterface<std::tuple<Operation, CSimulatedChip::MisoFault>>
{
};

TEST_P(NoChipTest, ShowsTheNoAnswerMessageOnceAndReleasesTheTarget)
{
    const auto& [operation, fault] = GetParam();
    Prepare(m_burner, m_panel);
    m_chip.SetMisoFault(fault);
    bool bHeldAtBox = false;
    m_panel.m_onEvent = [this, &bHeldAtBox](const std::string& strEvent) {
        if (strEvent.rfind("box:", 0) == 0)
            bHeldAtBox = m_bench.m_watch.m_bHeld;
    };

    EXPECT_EQ(operation.run(m_burner), operation.nResultWhenRefused);

    EXPECT_EQ(m_panel.MessageBoxes(), Lines{kNoAnswer});
    EXPECT_EQ(m_bench.m_sent.m_sent, Instructions{kEnable});
    EXPECT_TRUE(m_bench.Released());
    EXPECT_TRUE(bHeldAtBox);
    EXPECT_FALSE(m_bench.m_watch.m_bHeld);
    EXPECT_EQ(m_bench.m_watch.m_nClaims, 1);
    EXPECT_EQ(m_panel.m_strText, operation.strFailureText);
    EXPECT_TRUE(m_burner.m_bFailed);
}

INSTANTIATE_TEST_SUITE_P(Operations, NoChipTest,
                         ::testing::Combine(::testing::ValuesIn(kOperations),
                                            ::testing::Values(CSimulatedChip::MisoFault::StuckHigh,
                                                              CSimulatedChip::MisoFault::StuckLow)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).pszName) +
                                    (std::get<1>(info.param) == CSimulatedChip::MisoFault::StuckHigh
                                         ? "_MisoHigh"
                                         : "_MisoLow");
                         });

TEST_F(BurnerTest, EachOperationUsesThePortStoredAtItsStart)
{
    m_bench.m_io.Connect(CSimulatedBench::kLpt1, nullptr);
    m_bench.m_io.Connect(1, &m_chip);

    m_burner.OnErase();
    EXPECT_EQ(m_panel.MessageBoxes(), Lines{kNoAnswer});
    EXPECT_EQ(m_bench.m_watch.m_wClaimedBase, 0x378);

    m_panel.ClearEvents();
    m_panel.m_nStoredPort = 2;
    m_burner.OnErase();
    EXPECT_TRUE(m_panel.MessageBoxes().empty());
    EXPECT_EQ(m_panel.m_strText, "Erase Ok");
    EXPECT_EQ(m_bench.m_watch.m_wClaimedBase, 0x278);
    EXPECT_FALSE(m_burner.m_bFailed) << "a new operation starts without the last one's failure";
}
