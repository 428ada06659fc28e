#include "Burner.h"
#include "Cable.h"
#include "Parts.h"
#include "Profile.h"
#include "ScopedEnvironment.h"
#include "Session.h"
#include "SilentPanel.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
// A profile of its own in a fresh folder, and none of the environment that
// would choose for the session.
class SessionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string strTemplate = (fs::temp_directory_path() / "korvex-session-XXXXXX").string();
        ASSERT_NE(mkdtemp(strTemplate.data()), nullptr);
        m_dir = strTemplate;
        m_env.Set("KORVEXBURNER_PROFILE", (m_dir / "korvexburner.ini").c_str());
        for (const char* pszName : {"KORVEXBURNER_PORT_ACCESS", "KORVEXBURNER_VIRTUAL_CLOCK", "KORVEXBURNER_SIM_PART",
                                    "KORVEXBURNER_SIM_CABLE", "KORVEXBURNER_SIM_CLOCK_KHZ",
                                    "KORVEXBURNER_SIM_ACCESS_NS"})
            m_env.Set(pszName, nullptr);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    void WriteProfile(const std::string& strLines) const
    {
        std::ofstream(m_dir / "korvexburner.ini") << "[KORVEXBURNER]\n" << strLines;
    }
    static std::vector<SessionSetting> SettingsOf(const std::vector<CSessionNote>& notes)
    {
        std::vector<SessionSetting> settings;
        for (const CSessionNote& note : notes)
            settings.push_back(note.setting);
        return settings;
    }

    fs::path m_dir;
    CScopedEnvironment m_env;
    CSilentPanel m_panel;
};

// A stored value not understood is a note of its own setting, unless the front
// end chose that setting; the choice wins, the default stands in otherwise.
struct TimingCase
{
    const char* pszName;
    std::optional<TimingProfile> timing;
    std::optional<unsigned> nClockKhz;
    std::vector<SessionSetting> notes;
    bool bDatasheet;
    unsigned nExpectedKhz;
};

class SessionTimingTest : public SessionTest, public ::testing::WithParamInterface<TimingCase>
{
};

TEST_P(SessionTimingTest, NotesOnlyWhatNoChoiceStandsIn)
{
    WriteProfile("TIMING=sometimes\nTARGET CLOCK KHZ=99999\n");
    CSessionChoices choices;
    choices.timing = GetParam().timing;
    choices.nTargetClockKhz = GetParam().nClockKhz;
    CSession session(choices);
    CBurner burner(session.Port(), session.Sleep(), m_panel);
    burner.SetLptChoice(&m_panel);
    const std::vector<CSessionNote> notes = session.ApplyTiming(burner);
    EXPECT_EQ(SettingsOf(notes), GetParam().notes);
    for (const CSessionNote& note : notes)
        EXPECT_NE(note.strText.find(note.setting == SessionSetting::Timing ? "\"sometimes\"" : "\"99999\""),
                  std::string::npos)
            << note.strText;
    EXPECT_EQ(burner.Link().m_bDatasheetTiming, GetParam().bDatasheet);
    EXPECT_EQ(burner.Link().m_nTargetClockKhz, GetParam().nExpectedKhz);
}

INSTANTIATE_TEST_SUITE_P(
    Choices, SessionTimingTest,
    ::testing::Values(
        TimingCase{"None", std::nullopt, std::nullopt, {SessionSetting::Timing, SessionSetting::TargetClock}, false,
                   1000},
        TimingCase{"Timing", TimingProfile::Datasheet, std::nullopt, {SessionSetting::TargetClock}, true, 1000},
        TimingCase{"Clock", std::nullopt, 4000u, {SessionSetting::Timing}, false, 4000},
        TimingCase{"Both", TimingProfile::Datasheet, 4000u, {}, true, 4000}),
    [](const auto& info) { return std::string(info.param.pszName); });

TEST_F(SessionTest, StoredPartAndCableThatNameNothingLeaveTheBurnerWithoutThem)
{
    WriteProfile("PART=ATmega999\nCABLE=string\n");
    CSession session;
    EXPECT_EQ(SettingsOf(session.UnusablePartSettings()),
              (std::vector<SessionSetting>{SessionSetting::Part, SessionSetting::Cable}));
    CBurner burner(session.Port(), session.Sleep(), m_panel);
    burner.SetLptChoice(&m_panel);
    EXPECT_EQ(SettingsOf(session.ApplyPart(burner)),
              (std::vector<SessionSetting>{SessionSetting::Part, SessionSetting::Cable}));
    EXPECT_EQ(burner.m_partSource, ChoiceSource::None);
    EXPECT_EQ(burner.Link().m_cableSource, ChoiceSource::None);

    // A choice stands in for the part; the cable is still missing.
    CSessionChoices choices;
    choices.part = FindPart("ATmega8");
    CSession chosen(choices);
    EXPECT_EQ(SettingsOf(chosen.UnusablePartSettings()), std::vector<SessionSetting>{SessionSetting::Cable});
    CBurner chosenBurner(chosen.Port(), chosen.Sleep(), m_panel);
    chosenBurner.SetLptChoice(&m_panel);
    chosen.ApplyPart(chosenBurner);
    EXPECT_EQ(chosenBurner.Link().m_pPart, FindPart("ATmega8"));
    EXPECT_EQ(chosenBurner.m_partSource, ChoiceSource::User);
    EXPECT_EQ(chosenBurner.Link().m_cableSource, ChoiceSource::None);
}

// What a menu chooses reaches the burner at once and the next session through the profile.
TEST_F(SessionTest, ChoicesGoIntoTheBurnerAndTheProfile)
{
    {
        CSession session;
        CBurner burner(session.Port(), session.Sleep(), m_panel);
        burner.SetLptChoice(&m_panel);
        session.ChoosePart(burner, FindPart("ATtiny85"));
        session.ChooseCable(burner, *Cable::Find("stk200"));
        session.ChooseDatasheetTiming(burner, true);
        session.ChooseTargetClock(burner, 8000);
        EXPECT_EQ(burner.Link().m_pPart, FindPart("ATtiny85"));
        EXPECT_EQ(burner.Link().m_pCable, Cable::Find("stk200"));
        EXPECT_TRUE(burner.Link().m_bDatasheetTiming);
        EXPECT_EQ(burner.Link().m_nTargetClockKhz, 8000u);
    }
    CSession next;
    CBurner burner(next.Port(), next.Sleep(), m_panel);
    burner.SetLptChoice(&m_panel);
    EXPECT_TRUE(next.ApplyPart(burner).empty());
    EXPECT_TRUE(next.ApplyTiming(burner).empty());
    EXPECT_EQ(burner.Link().m_pPart, FindPart("ATtiny85"));
    EXPECT_EQ(burner.m_partSource, ChoiceSource::Profile);
    EXPECT_EQ(burner.Link().m_pCable, Cable::Find("stk200"));
    EXPECT_TRUE(burner.Link().m_bDatasheetTiming);
    EXPECT_EQ(burner.Link().m_nTargetClockKhz, 8000u);
}

// The virtual clock is the simulated chip's only: the bit clock then runs
// without its count-down. On a real port it is a note and the waits are real.
TEST_F(SessionTest, VirtualClockOnlyWithTheSimulatedChip)
{
    m_env.Set("KORVEXBURNER_VIRTUAL_CLOCK", "1");
    WriteProfile("DELAY BIT=3\nDELAY BYTE=4\n");
    for (const PortAccess access : {PortAccess::Simulated, PortAccess::Direct})
    {
        SCOPED_TRACE(PortAccessName(access));
        CSessionChoices choices;
        choices.access = access;
        if (access == PortAccess::Simulated)
            choices.strSimChip = (m_dir / "chip.bin").string();
        CSession session(choices);
        CSessionNote note;
        ASSERT_TRUE(session.ResolveAccess(note));
        session.OpenPort(note);  // direct access may be missing from this build: no chip either way
        std::vector<CSessionNote> notes;
        session.ChooseClock(notes);
        const bool bSimulated = access == PortAccess::Simulated;
        EXPECT_EQ(session.UsesVirtualClock(), bSimulated);
        EXPECT_EQ(SettingsOf(notes),
                  bSimulated ? std::vector<SessionSetting>{} : std::vector<SessionSetting>{SessionSetting::VirtualClock});
        EXPECT_EQ(&session.Sleep() == &session.VirtualClock(), bSimulated);
        CBurner burner(session.Port(), session.Sleep(), m_panel);
        burner.SetLptChoice(&m_panel);
        session.ApplyDelays(burner);
        EXPECT_EQ(burner.Link().m_nDelayBit, bSimulated ? 0u : 3u);
        EXPECT_EQ(burner.Link().m_nDelayByte, 4u);
    }
}

// A port access that names nothing: every claim of the port says why.
TEST_F(SessionTest, UnknownPortAccessMakesAnUnreachablePort)
{
    WriteProfile("PORT ACCESS=carrier pigeon\n");
    CSession session;
    CSessionNote note;
    EXPECT_FALSE(session.ResolveAccess(note));
    EXPECT_EQ(note.setting, SessionSetting::PortAccess);
    EXPECT_NE(note.strText.find("\"carrier pigeon\""), std::string::npos) << note.strText;
    EXPECT_EQ(session.Port().Claim(0x378), note.strText);
    EXPECT_EQ(session.Chip(), nullptr);
}
}  // namespace
