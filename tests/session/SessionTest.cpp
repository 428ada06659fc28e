#include "ParallelPort.h"
#include "Burner.h"
#include "ChosenParallelPort.h"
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
#include <iterator>
#include <optional>
#include <string>
#include <utility>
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
                                    "KORVEXBURNER_SIM_ACCESS_NS", "KORVEXBURNER_SIM_XTAL_KHZ"})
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
    CChosenParallelPort burnerLpt(session.Port(), &m_panel);
    CBurner burner(burnerLpt, session.Sleep(), m_panel);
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
    CChosenParallelPort burnerLpt(session.Port(), &m_panel);
    CBurner burner(burnerLpt, session.Sleep(), m_panel);
    EXPECT_EQ(SettingsOf(session.ApplyPart(burner)),
              (std::vector<SessionSetting>{SessionSetting::Part, SessionSetting::Cable}));
    EXPECT_EQ(burner.m_partSource, ChoiceSource::None);
    EXPECT_EQ(burner.Link().m_cableSource, ChoiceSource::None);

    // A choice stands in for the part; the cable is still missing.
    CSessionChoices choices;
    choices.part = FindPart("ATmega8");
    CSession chosen(choices);
    EXPECT_EQ(SettingsOf(chosen.UnusablePartSettings()), std::vector<SessionSetting>{SessionSetting::Cable});
    CChosenParallelPort chosenBurnerLpt(chosen.Port(), &m_panel);
    CBurner chosenBurner(chosenBurnerLpt, chosen.Sleep(), m_panel);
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
        CChosenParallelPort burnerLpt(session.Port(), &m_panel);
        CBurner burner(burnerLpt, session.Sleep(), m_panel);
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
    CChosenParallelPort burnerLpt(next.Port(), &m_panel);
    CBurner burner(burnerLpt, next.Sleep(), m_panel);
    EXPECT_TRUE(next.ApplyPart(burner).empty());
    EXPECT_TRUE(next.ApplyTiming(burner).empty());
    EXPECT_EQ(burner.Link().m_pPart, FindPart("ATtiny85"));
    EXPECT_EQ(burner.m_partSource, ChoiceSource::Profile);
    EXPECT_EQ(burner.Link().m_pCable, Cable::Find("stk200"));
    EXPECT_TRUE(burner.Link().m_bDatasheetTiming);
    EXPECT_EQ(burner.Link().m_nTargetClockKhz, 8000u);
}

// A cable chosen for one kind of port goes under that kind's key: the next
// run on another kind of port takes its own, and CABLE stays the parallel
// port's. An adapter's cable that CABLE held from before moves to its key.
TEST_F(SessionTest, EachKindOfPortKeepsItsCable)
{
    WriteProfile("LPT PORT=1\nCABLE=arduino-ft232r\n");
    {
        CSession session;
        CChosenParallelPort burnerLpt(session.Port(), &m_panel);
        CBurner burner(burnerLpt, session.Sleep(), m_panel);
        session.ChooseCable(burner, *Cable::Find("dapa"));
        session.ChooseCable(burner, *Cable::Find("raspberrypi"));
    }
    CProfile profile(CProfile::DefaultPath());
    EXPECT_EQ(profile.GetProfileString(CProfile::kSection, CProfile::kCable, ""), "dapa");
    EXPECT_EQ(profile.GetProfileString(CProfile::kSection, CProfile::kFtdiCable, ""), "arduino-ft232r");
    EXPECT_EQ(profile.GetProfileString(CProfile::kSection, CProfile::kGpioCable, ""), "raspberrypi");
    for (const auto& [pszPort, pszCable] : {std::pair{"", "dapa"}, std::pair{"ftdi", "arduino-ft232r"},
                                            std::pair{"gpiochip0", "raspberrypi"}})
    {
        SCOPED_TRACE(pszPort);
        CSessionChoices choices;
        choices.strPinPort = pszPort;
        CSession session(choices);
        EXPECT_TRUE(session.UnusablePartSettings().empty());
        CChosenParallelPort burnerLpt(session.Port(), &m_panel);
        CBurner burner(burnerLpt, session.Sleep(), m_panel);
        EXPECT_TRUE(session.ApplyPart(burner).empty());
        EXPECT_TRUE(session.ApplyPort(burner).empty());
        EXPECT_STREQ(burner.Link().m_pCable->pszName, pszCable);
        // And the window's change of port takes the new kind's own.
        EXPECT_EQ(session.ChoosePinPort(burner, ""), "");
        EXPECT_STREQ(burner.Link().m_pCable->pszName, "dapa");
        EXPECT_EQ(session.ChoosePinPort(burner, "ftdi"), "");
        EXPECT_STREQ(burner.Link().m_pCable->pszName, "arduino-ft232r");
    }
}

// The virtual clock is the simulated port's only, whatever its kind: the bit
// clock's count-down then takes no time, while the delays stay the user's (the
// window shows them). On a real port it is a note and the waits are real.
TEST_F(SessionTest, VirtualClockOnlyWithTheSimulatedChip)
{
    m_env.Set("KORVEXBURNER_VIRTUAL_CLOCK", "1");
    WriteProfile("DELAY BIT=3\nDELAY BYTE=4\n");
    const std::pair<PortAccess, const char*> kPorts[] = {
        {PortAccess::Simulated, nullptr}, {PortAccess::Direct, nullptr},
        {PortAccess::Simulated, "ftdi"}, {PortAccess::Simulated, "gpiochip0"}};
    for (const auto& [access, pszPinPort] : kPorts)
    {
        SCOPED_TRACE(std::string(PortAccessName(access)) + " " + (pszPinPort ? pszPinPort : ""));
        CSessionChoices choices;
        choices.access = access;
        if (access == PortAccess::Simulated)
            choices.strSimChip = (m_dir / "chip.bin").string();
        if (pszPinPort)
            choices.strPinPort = pszPinPort;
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
        EXPECT_EQ(session.Sleep().SkipsCountDown(), bSimulated);
        CChosenParallelPort burnerLpt(session.Port(), &m_panel);
        CBurner burner(burnerLpt, session.Sleep(), m_panel);
        session.ApplyDelays(burner);
        EXPECT_EQ(burner.Link().m_nDelayBit, 3u);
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
// One start for both front ends: the profile and the choices made in its
// place give the burner its delays, port and cable, and the notes say what
// could not be used. The simulated access throughout, so that every case
// reaches a port.
struct StartCase
{
    const char* pszName;
    const char* pszProfile;
    void (*fnChoose)(CSessionChoices&);  // nullptr: nothing chosen
    unsigned nDelayBit;
    unsigned nDelayByte;
    int nLptPort;
    const char* pszPinPort;
    const char* pszCable;
    std::vector<SessionSetting> notes;
};

class SessionStartTest : public SessionTest, public ::testing::WithParamInterface<StartCase>
{
};

TEST_P(SessionStartTest, SettlesTheRunFromTheProfileAndTheChoices)
{
    const StartCase& param = GetParam();
    WriteProfile(param.pszProfile);
    CSessionChoices choices;
    if (param.fnChoose)
        param.fnChoose(choices);
    choices.access = PortAccess::Simulated;
    choices.strSimChip = (m_dir / "chip.bin").string();
    CSession session(choices);
    const std::vector<CSessionNote> notes = session.Start(m_panel);
    EXPECT_EQ(SettingsOf(notes), param.notes);
    for (const CSessionNote& note : notes)
        EXPECT_FALSE(note.strText.empty());
    const CBurner& burner = session.Burner();
    EXPECT_EQ(burner.Link().m_nDelayBit, param.nDelayBit);
    EXPECT_EQ(burner.Link().m_nDelayByte, param.nDelayByte);
    EXPECT_EQ(session.LptPort(), param.nLptPort);
    EXPECT_EQ(session.PinPort(), param.pszPinPort);
    // The parallel port's number is set at once; a port of pins has none.
    EXPECT_EQ(session.LptPortInUse().HasBaseAddress(), param.nLptPort != 0 && session.PinPort().empty());
    EXPECT_STREQ(burner.Link().m_pCable->pszName, param.pszCable);
    // The profile is read, never written, by a start.
    std::ifstream file(m_dir / "korvexburner.ini");
    const std::string strProfile{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    EXPECT_EQ(strProfile, std::string("[KORVEXBURNER]\n") + param.pszProfile);
}

using S = SessionSetting;
INSTANTIATE_TEST_SUITE_P(
    Cases, SessionStartTest,
    ::testing::Values(
        // Nothing stored: delays of 1, and no parallel port yet (the front end asks).
        StartCase{"Empty", "", nullptr, 1, 1, 0, "", "korvex", {S::LptPort}},
        // 0 is "not stored"; beyond 1..10 the nearest end.
        StartCase{"DelaysBounded", "DELAY BIT=0\nDELAY BYTE=25\nLPT PORT=2\n", nullptr, 1, 10, 2, "", "korvex", {}},
        StartCase{"DelayChosen", "DELAY BIT=3\nDELAY BYTE=4\nLPT PORT=2\n",
                  [](CSessionChoices& c) { c.nDelayBit = 7u; c.nLptPort = 3; }, 7, 4, 3, "", "korvex", {}},
        // A port of pins needs no LPT number and takes its kind's cable (with
        // the simulated access it is the simulated chip's, wired as that cable).
        StartCase{"StoredPinPort", "PIN PORT=gpiochip3\n", nullptr, 1, 1, 0, "gpiochip3", "raspberrypi",
                  {}},
        StartCase{"LptNumberChosenOverPinPort", "PIN PORT=gpiochip3\n",
                  [](CSessionChoices& c) { c.nLptPort = 1; }, 1, 1, 1, "", "korvex", {}},
        StartCase{"PinPortChosen", "LPT PORT=1\n", [](CSessionChoices& c) { c.strPinPort = "ftdi"; }, 1, 1, 1, "ftdi",
                  "ft232r", {}},
        StartCase{"StoredPinPortNamesNothing", "PIN PORT=usb0\n", nullptr, 1, 1, 0, "", "korvex",
                  {S::PinPort, S::LptPort}},
        // Each kind of port keeps its own cable: CABLE is the parallel port's,
        // and one kind's never stands in the way of another's.
        StartCase{"ParallelCableLeavesTheAdapterItsOwn", "PIN PORT=ftdi\nCABLE=stk200\n", nullptr, 1, 1, 0, "ftdi",
                  "ft232r", {}},
        StartCase{"AdapterCableKey", "PIN PORT=ftdi\nCABLE=stk200\nFTDI CABLE=arduino-ft232r\n", nullptr, 1, 1, 0,
                  "ftdi", "arduino-ft232r", {}},
        StartCase{"ParallelPortBesideAdapterCables", "LPT PORT=1\nCABLE=dapa\nFTDI CABLE=arduino-ft232r\n", nullptr, 1,
                  1, 1, "", "dapa", {}},
        StartCase{"GpioCableKey", "PIN PORT=gpiochip0\nGPIO CABLE=custom:sck=11,mosi=10,miso=9,reset=25\n", nullptr,
                  1, 1, 0, "gpiochip0", "custom:sck=11,mosi=10,miso=9,reset=25", {}},
        // An adapter's cable in CABLE, as profiles hold it from before the
        // adapters had keys: the adapter's, and no bar to the parallel port.
        StartCase{"OldAdapterCableOnTheAdapter", "PIN PORT=ftdi\nCABLE=arduino-ft232r\n", nullptr, 1, 1, 0, "ftdi",
                  "arduino-ft232r", {}},
        StartCase{"OldAdapterCableOnTheParallelPort", "LPT PORT=1\nCABLE=arduino-ft232r\n", nullptr, 1, 1, 1, "",
                  "korvex", {}},
        StartCase{"OldAdapterCableOnAnotherAdapter", "PIN PORT=gpiochip0\nCABLE=arduino-ft232r\n", nullptr, 1, 1, 0,
                  "gpiochip0", "raspberrypi", {}},
        StartCase{"OwnWiringOnThePinPort", "PIN PORT=gpiochip0\n",
                  [](CSessionChoices& c) { c.strCableText = "custom:sck=11,mosi=10,miso=9,reset=25"; }, 1, 1, 0,
                  "gpiochip0", "custom:sck=11,mosi=10,miso=9,reset=25", {}},
        StartCase{"OwnWiringBeyondTheLines", "LPT PORT=1\n",
                  [](CSessionChoices& c) { c.strCableText = "custom:sck=40,mosi=1,miso=10,reset=16"; }, 1, 1, 1, "",
                  "korvex", {S::PinPort}},
        // Each step says its own: the timing's note comes before the port's.
        StartCase{"NotesInOrder", "TIMING=sometimes\nPIN PORT=usb0\nLPT PORT=1\n", nullptr, 1, 1, 1, "", "korvex",
                  {S::Timing, S::PinPort}}),
    [](const auto& info) { return std::string(info.param.pszName); });
}  // namespace
