#include <algorithm>
#include "SimulatedBench.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace
{
using Instruction = std::array<std::uint8_t, 4>;
using Instructions = std::vector<Instruction>;

// Programming Enable and the three signature reads: all a refused chip gets.
const Instructions kEnableAndSignature{
    {0xAC, 0x53, 0x00, 0x00}, {0x30, 0x00, 0x00, 0x00}, {0x30, 0x00, 0x01, 0x00}, {0x30, 0x00, 0x02, 0x00}};

// What the chip received, in order.
Instructions Received(const CSimulatedChip& chip)
{
    Instructions instructions;
    for (const CSimulatedChip::TraceEntry& entry : chip.Trace())
        instructions.push_back(entry.abyReceived);
    return instructions;
}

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
        part.abySignature = {0x1E, 0x97, 0x7E};
        return part;
    }();
    ASSERT_EQ(FindPartBySignature(kUnknown.abySignature), nullptr);
    CSimulatedChip chip(kUnknown);
    m_bench.m_io.Connect(CSimulatedBench::kLpt1, &chip);
    m_bench.SetImage({0x12, 0x34}, 1);
    m_bench.m_burner.SetPart(nullptr, ChoiceSource::User);

    m_bench.m_burner.OnAuto();

    EXPECT_TRUE(m_bench.m_burner.m_bFailed);
    ASSERT_EQ(m_bench.m_panel.MessageBoxes().size(), 1u);
    EXPECT_NE(m_bench.m_panel.MessageBoxes()[0].find("1E 97 7E"), std::string::npos)
        << m_bench.m_panel.MessageBoxes()[0];
    EXPECT_EQ(Received(chip), kEnableAndSignature);
    EXPECT_EQ(chip.Flash()[0], 0xFF);
}

// Over ISP a signature two parts share names the one that speaks ISP: the
// LGT8F328P clone answers with the ATmega328P's signature through its
// bootloader only, so a chip that answered on the cable is the ATmega328P.
// The clone chosen is refused before the port is touched, and on the cable
// it is as silent as no chip.
TEST_F(PartsCablesTest, OverIspASharedSignatureIsThePartThatSpeaksIsp)
{
    CSimulatedChip original(*FindPart("ATmega328P"));
    m_bench.m_io.Connect(CSimulatedBench::kLpt1, &original);
    m_bench.SetImage({0x12, 0x34}, 1);
    m_bench.m_burner.SetPart(nullptr, ChoiceSource::User);
    m_bench.m_burner.OnAuto();
    EXPECT_FALSE(m_bench.m_burner.m_bFailed) << testing::PrintToString(m_bench.m_panel.MessageBoxes());
    EXPECT_EQ(original.Flash()[0], 0x12);
    EXPECT_STREQ(m_bench.m_burner.Link().m_pPart->pszName, "ATmega328P");

    original.ClearTrace();
    m_bench.m_panel.ClearEvents();
    m_bench.m_burner.SetPart(FindPart("LGT8F328P"), ChoiceSource::User);
    m_bench.m_burner.OnAuto();
    EXPECT_TRUE(m_bench.m_burner.m_bFailed);
    EXPECT_EQ(m_bench.m_panel.MessageBoxes(),
              std::vector<std::string>{
                  "Error! The LGT8F328P does not answer ISP: it is programmed through its serial bootloader (--port "
                  "arduino:DEVICE) or Logic Green's own SWD programmer, not ISP. Nothing was done to the chip."});
    EXPECT_TRUE(original.Trace().empty());

    CSimulatedChip clone(*FindPart("LGT8F328P"));
    m_bench.m_io.Connect(CSimulatedBench::kLpt1, &clone);
    m_bench.m_panel.ClearEvents();
    m_bench.m_burner.SetPart(nullptr, ChoiceSource::User);
    m_bench.m_burner.OnAuto();
    EXPECT_TRUE(m_bench.m_burner.m_bFailed);
    ASSERT_EQ(m_bench.m_panel.MessageBoxes().size(), 1u);
    EXPECT_TRUE(m_bench.m_panel.MessageBoxes()[0].starts_with("Error! Please check your CPU"))
        << m_bench.m_panel.MessageBoxes()[0];
    EXPECT_EQ(clone.Flash()[0], 0xFF);
}

// The frame reads the signature after Programming Enable for every part, the
// ATmega163 included, and a chip of the part chosen (or any known part, with
// AUTO) goes on to the operation.
struct SignatureCase
{
    const char* pszChip;
    const char* pszChosen;  // nullptr: AUTO
};

class SignatureTest : public PartsCablesTest, public testing::WithParamInterface<SignatureCase>
{
};

TEST_P(SignatureTest, FrameReadsTheSignatureForEveryPart)
{
    const SignatureCase& param = GetParam();
    CSimulatedChip chip(*FindPart(param.pszChip));
    m_bench.m_io.Connect(CSimulatedBench::kLpt1, &chip);
    m_bench.m_burner.SetPart(param.pszChosen ? FindPart(param.pszChosen) : nullptr, ChoiceSource::User);

    m_bench.m_burner.OnErase();

    EXPECT_FALSE(m_bench.m_burner.m_bFailed) << testing::PrintToString(m_bench.m_panel.MessageBoxes());
    // Then the part's fuse bytes, which the operation reads again before it ends.
    Instructions expected = kEnableAndSignature;
    expected.insert(expected.end(), {{0x50, 0x00, 0x00, 0x00}, {0x58, 0x08, 0x00, 0x00}});
    if (chip.Part().bExtendedFuse)
        expected.push_back({0x50, 0x08, 0x00, 0x00});
    const Instructions received = Received(chip);
    ASSERT_GT(received.size(), expected.size());
    EXPECT_EQ(Instructions(received.begin(), received.begin() + static_cast<std::ptrdiff_t>(expected.size())),
              expected);
    EXPECT_NE(std::find(received.begin(), received.end(), Instruction{0xAC, 0x80, 0x00, 0x00}), received.end());
    EXPECT_EQ(m_bench.m_burner.Link().m_pPart, FindPart(param.pszChip));
}

INSTANTIATE_TEST_SUITE_P(Parts, SignatureTest,
                         testing::Values(SignatureCase{"ATmega163", "ATmega163"}, SignatureCase{"ATmega163", nullptr},
                                         SignatureCase{"ATtiny2313", "ATtiny2313"},
                                         SignatureCase{"ATmega32", nullptr}));

// A chip that is not the part chosen: every operation that writes or reads
// stops after the signature, with nothing written, and the message names both
// parts and where the choice came from.
struct MismatchCase
{
    const char* pszName;
    const char* pszChip;
    const char* pszChosen;
    ChoiceSource source;
    const char* pszMessage;
};

struct OperationCase
{
    const char* pszName;
    std::function<void(CSimulatedBench&)> fnRun;
};

const MismatchCase kMismatches[] = {
    {"Atmega163ChosenTiny2313OnTheCable", "ATtiny2313", "ATmega163", ChoiceSource::User,
     "Error! The chip says 1E 91 0A, ATtiny2313; you chose ATmega163. Nothing was written: choose the chip's part "
     "or AUTO."},
    {"Atmega163FromTheProfile", "ATtiny2313", "ATmega163", ChoiceSource::Profile,
     "Error! The chip says 1E 91 0A, ATtiny2313; the profile says ATmega163. Nothing was written: choose the chip's "
     "part or AUTO."},
    {"Atmega163ByDefaultMega328POnTheCable", "ATmega328P", "ATmega163", ChoiceSource::Default,
     "Error! The chip says 1E 95 0F, ATmega328P; no part was chosen, and the default is ATmega163. "
     "Nothing was written: choose the chip's part or AUTO."},
    {"Tiny2313ChosenAtmega163OnTheCable", "ATmega163", "ATtiny2313", ChoiceSource::User,
     "Error! The chip says 1E 94 02, ATmega163; you chose ATtiny2313. Nothing was written: choose the chip's part "
     "or AUTO."},
};

const OperationCase kOperations[] = {
    {"Erase", [](CSimulatedBench& bench) { bench.m_burner.OnErase(); }},
    {"Blank", [](CSimulatedBench& bench) { bench.m_burner.OnBlank(); }},
    {"Program", [](CSimulatedBench& bench) { bench.m_burner.OnProgram(); }},
    {"Verify", [](CSimulatedBench& bench) { bench.m_burner.OnVerify(); }},
    {"Auto", [](CSimulatedBench& bench) { bench.m_burner.OnAuto(); }},
    {"Lock1",
     [](CSimulatedBench& bench) {
         bench.m_burner.WriteLock(CBurner::LockMode::Lock1);
     }},
    {"FuseLow",
     [](CSimulatedBench& bench) {
         bench.m_burner.WriteFuse(ConfigByte::Low, 0x00);
     }},
    {"FuseHigh",
     [](CSimulatedBench& bench) {
         bench.m_burner.WriteFuse(ConfigByte::High, 0x00);
     }},
};

class MismatchTest : public PartsCablesTest,
                     public testing::WithParamInterface<std::tuple<MismatchCase, OperationCase>>
{
};

TEST_P(MismatchTest, NothingIsWrittenToAChipOfAnotherPart)
{
    const auto& [mismatch, operation] = GetParam();
    CSimulatedChip chip(*FindPart(mismatch.pszChip));
    m_bench.m_io.Connect(CSimulatedBench::kLpt1, &chip);
    m_bench.m_burner.SetPart(FindPart(mismatch.pszChosen), mismatch.source);
    m_bench.SetImage({0x12, 0x34}, 1);
    const std::vector<std::uint8_t> flash(chip.Flash().begin(), chip.Flash().end());
    const std::array<std::uint8_t, 4> abyConfig{chip.LockByte(), chip.FuseLow(), chip.FuseHigh(), chip.FuseExt()};

    operation.fnRun(m_bench);

    EXPECT_TRUE(m_bench.m_burner.m_bFailed);
    EXPECT_EQ(m_bench.m_panel.MessageBoxes(), std::vector<std::string>{mismatch.pszMessage});
    EXPECT_EQ(Received(chip), kEnableAndSignature);
    EXPECT_EQ(std::vector<std::uint8_t>(chip.Flash().begin(), chip.Flash().end()), flash);
    EXPECT_EQ((std::array<std::uint8_t, 4>{chip.LockByte(), chip.FuseLow(), chip.FuseHigh(), chip.FuseExt()}),
              abyConfig);
    EXPECT_TRUE(m_bench.Released());
}

INSTANTIATE_TEST_SUITE_P(Parts, MismatchTest, testing::Combine(testing::ValuesIn(kMismatches),
                                                               testing::ValuesIn(kOperations)),
                         [](const testing::TestParamInfo<std::tuple<MismatchCase, OperationCase>>& info) {
                             return std::string(std::get<0>(info.param).pszName) + "_" +
                                    std::get<1>(info.param).pszName;
                         });

// When nothing answers, the message says what to check for the choices in
// force: first the ATmega163's own sentence, then the cable and where it was
// chosen, and in the datasheet timing the slowest chip clock the SCK serves.
// A signature of all ones or all zeros after an echo is no chip either, for
// AUTO too, not an unknown part.
const std::string kCheckCpu = "Error! Please check your CPU, power supply and printer port. ";
const std::string kOtherCable =
    "a chip wired for another cable is just as silent, so check that this is the cable on the port.";

struct SilenceCase
{
    const char* pszName;
    const char* pszCable;
    ChoiceSource cableSource;
    bool bDatasheet;
    unsigned nTargetClockKhz;
    std::optional<std::array<std::uint8_t, 3>> signature;  // nullopt: no echo at all
    bool bAuto;
    std::string strMessage;
};

const SilenceCase kSilences[] = {
    {"DefaultCable", "korvex", ChoiceSource::Default, false, 1000, std::nullopt, false,
     kCheckCpu + "The cable is korvex (our own cable: SCK pin 2, MOSI pin 1, MISO pin 10, RESET pin 3), the default; " +
         kOtherCable},
    {"CableChosen", "stk200", ChoiceSource::User, false, 1000, std::nullopt, false,
     kCheckCpu + "The cable is stk200 (STK200 dongle: SCK pin 6, MOSI pin 7, MISO pin 10, RESET pin 9), as you chose; " +
         kOtherCable},
    {"CableFromTheProfile", "dapa", ChoiceSource::Profile, false, 1000, std::nullopt, false,
     kCheckCpu + "The cable is dapa (DAPA cable: SCK pin 1, MOSI pin 2, MISO pin 11, RESET pin 16), as the profile "
                 "says; " + kOtherCable},
    // 2 cycles at 1000 kHz is 2000 ns, 2200 ns with the margin: a chip needs
    // more than 2 cycles in it, which a clock of 910 kHz still gives and 909 kHz not.
    {"DatasheetAt1MHz", "korvex", ChoiceSource::Default, true, 1000, std::nullopt, false,
     kCheckCpu + "The cable is korvex (our own cable: SCK pin 2, MOSI pin 1, MISO pin 10, RESET pin 3), the default; " +
         kOtherCable + " Under the datasheet timing for a target clock of 1000 kHz, a chip clocked below 910 "
                       "kHz misses the bits: check the chip's clock."},
    // At 12 MHz the chip needs 3 cycles (250 ns, 275 ns timed), a slower one 2,
    // which in whole nanoseconds rounded up stay below 275 down to 7300 kHz.
    {"DatasheetAt12MHz", "korvex", ChoiceSource::User, true, 12000, std::nullopt, false,
     kCheckCpu + "The cable is korvex (our own cable: SCK pin 2, MOSI pin 1, MISO pin 10, RESET pin 3), as you chose; " +
         kOtherCable + " Under the datasheet timing for a target clock of 12000 kHz, a chip clocked below 7300 "
                       "kHz misses the bits: check the chip's clock."},
    {"SignatureAllOnes", "korvex", ChoiceSource::Default, false, 1000, std::array<std::uint8_t, 3>{0xFF, 0xFF, 0xFF},
     false,
     kCheckCpu + "The signature reads FF FF FF: no chip answers. The cable is korvex (our own cable: SCK pin 2, MOSI "
                 "pin 1, MISO pin 10, RESET pin 3), the default; " + kOtherCable},
    {"SignatureAllZerosWithAuto", "korvex", ChoiceSource::Default, false, 1000,
     std::array<std::uint8_t, 3>{0x00, 0x00, 0x00}, true,
     kCheckCpu + "The signature reads 00 00 00: no chip answers. The cable is korvex (our own cable: SCK pin 2, MOSI "
                 "pin 1, MISO pin 10, RESET pin 3), the default; " + kOtherCable},
};

class SilenceTest : public PartsCablesTest, public testing::WithParamInterface<SilenceCase>
{
};

TEST_P(SilenceTest, NoAnswerSaysWhatToCheckForTheChoicesInForce)
{
    const SilenceCase& param = GetParam();
    CPart part = kAtmega163Part;
    if (param.signature)
        part.abySignature = *param.signature;
    CSimulatedChip chip(part);
    if (!param.signature)
        chip.SetMisoFault(CSimulatedChip::MisoFault::StuckHigh);
    m_bench.m_io.Connect(CSimulatedBench::kLpt1, &chip, *Cable::Find(param.pszCable));
    m_bench.m_burner.SetCable(*Cable::Find(param.pszCable), param.cableSource);
    m_bench.m_burner.SetPart(param.bAuto ? nullptr : &kAtmega163Part, ChoiceSource::Default);
    m_bench.m_burner.Link().m_bDatasheetTiming = param.bDatasheet;
    m_bench.m_burner.Link().m_nTargetClockKhz = param.nTargetClockKhz;

    m_bench.m_burner.OnErase();

    EXPECT_TRUE(m_bench.m_burner.m_bFailed);
    EXPECT_EQ(m_bench.m_panel.MessageBoxes(), std::vector<std::string>{param.strMessage});
    EXPECT_EQ(chip.Flash()[0], 0xFF);
}

INSTANTIATE_TEST_SUITE_P(Choices, SilenceTest, testing::ValuesIn(kSilences),
                         [](const testing::TestParamInfo<SilenceCase>& info) { return info.param.pszName; });

// A profile value that named nothing leaves the part or the cable unknown:
// every operation refuses before the port is touched, until one is chosen.
TEST_F(PartsCablesTest, NothingReachesThePortWhileThePartOrCableIsUnknown)
{
    m_bench.SetImage({0x12, 0x34}, 1);
    m_bench.m_burner.SetPart(nullptr, ChoiceSource::None);
    m_bench.m_burner.OnProgram();
    m_bench.m_burner.SetPart(&kAtmega163Part, ChoiceSource::User);
    m_bench.m_burner.SetNoCable();
    m_bench.m_burner.OnErase();

    EXPECT_EQ(m_bench.m_panel.MessageBoxes(),
              (std::vector<std::string>{
                  "Error! No part is chosen: the profile names none. Choose the chip's part in the Part menu; "
                  "nothing is done to the chip until then.",
                  "Error! No cable is chosen: the profile names none. Choose the cable in the Cable menu; nothing "
                  "is done to the chip until then."}));
    EXPECT_TRUE(m_bench.m_burner.m_bRefusedForChoice);
    EXPECT_EQ(m_bench.m_watch.m_nClaims, 0);
    EXPECT_EQ(m_bench.m_watch.m_nAccesses, 0u);

    m_bench.m_burner.SetCable(kOurCable, ChoiceSource::User);
    m_bench.m_burner.OnProgram();
    EXPECT_FALSE(m_bench.m_burner.m_bFailed) << testing::PrintToString(m_bench.m_panel.MessageBoxes());
    EXPECT_FALSE(m_bench.m_burner.m_bRefusedForChoice);
    EXPECT_EQ(m_bench.m_chip.Flash()[0], 0x12);
}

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
    m_bench.m_burner.SetCable(cable, ChoiceSource::User);
    // Pins 4 and 5 start high, as an STK200 buffer idles disabled.
    m_bench.m_io.Out(CParallelPort::kLptBase[0], 0x0C);
    std::vector<std::uint8_t> owned;
    m_bench.m_clock.m_onSleep = [&](unsigned) {
        owned.push_back(static_cast<std::uint8_t>(m_bench.m_io.RawData(CSimulatedBench::kLpt1) & 0x0F));
    };
    const std::uint8_t byMask = static_cast<std::uint8_t>(Lpt::Mask(Cable::Lines(cable.power), Lpt::Register::Data) |
                                                          Lpt::Mask(Cable::Lines(cable.enable), Lpt::Register::Data));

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

// A HEX file whose data lie past the largest flash is refused as it loads,
// naming the part in use and its flash; before AUTO has met a chip it speaks
// of the largest flash.
struct HexPastFlashCase
{
    const char* pszName;
    const char* pszPart;  // nullptr: AUTO
    const char* pszFlash;
};

class HexPastFlashTest : public PartsCablesTest, public testing::WithParamInterface<HexPastFlashCase>
{
};

TEST_P(HexPastFlashTest, RecordPastTheLargestFlashNamesThePart)
{
    const HexPastFlashCase& param = GetParam();
    m_bench.m_burner.SetPart(param.pszPart ? FindPart(param.pszPart) : nullptr, ChoiceSource::User);
    const std::string strText = ":020000040004F6\n:0100000042BD\n:00000001FF\n";
    std::copy(strText.begin(), strText.end(), m_bench.m_burner.Flash().m_buffer);
    m_bench.m_burner.Flash().m_nFileLength = static_cast<std::uint32_t>(strText.size());
    m_bench.m_burner.Flash().ClearImage();

    EXPECT_EQ(m_bench.m_burner.Flash().ParseHexFile(), 0);

    EXPECT_EQ(m_bench.m_panel.MessageBoxes(),
              std::vector<std::string>{std::string("Error! The Hex File does not fit ") + param.pszFlash +
                                       ": in line 2 the data record at 40000 with 1 byte reaches address 40000, "
                                       "past 3FFFF, the end of the largest flash (256 KB) this loader holds.\n"
                                       "Check that this is the right file."});
}

INSTANTIATE_TEST_SUITE_P(
    Parts, HexPastFlashTest,
    testing::Values(HexPastFlashCase{"Atmega163", "ATmega163", "the 16 KB flash of the ATmega163"},
                    HexPastFlashCase{"Atmega2560", "ATmega2560", "the 256 KB flash of the ATmega2560"},
                    HexPastFlashCase{"AutoBeforeAChip", nullptr, "the flash of any part here (256 KB at most)"}),
    [](const testing::TestParamInfo<HexPastFlashCase>& info) { return std::string(info.param.pszName); });
