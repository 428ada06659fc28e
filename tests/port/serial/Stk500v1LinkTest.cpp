#include "EmulatedBoard.h"
#include "TestPattern.h"
#include "Parts.h"
#include "SerialDevice.h"
#include "SimulatedChip.h"
#include "Stk500v1Link.h"
#include "Stk500v1Protocol.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <array>
#include <numeric>
#include <vector>

namespace {

using Memory = CStk500v1Link::Memory;
using Peer = CStk500v1Link::Peer;
using Heard = CStk500v1Link::Heard;

// Few tries and short waits: the emulated board answers at once or never.
// The reset's waits are recorded, not slept.
CStk500v1Link::CTiming QuickTiming()
{
    CStk500v1Link::CTiming timing;
    timing.nSyncTries = 3;
    timing.nSyncAnswerMs = 150;
    timing.nAnswerMs = 1000;
    return timing;
}


// One board, our link on its port, and the chip file behind it.
class LinkOnBoard
{
public:
    LinkOnBoard(const CPart& part, Peer peer, std::vector<std::string> astrArgs, unsigned nBaud)
        : m_part(part), m_strChip((m_folder.Path() / "chip.bin").string()),
          m_board([&] {
              astrArgs.insert(astrArgs.end(), {"--part", part.pszName, "--chip", m_strChip, "--start-ms", "30"});
              return astrArgs;
          }()),
          m_link(m_port, peer, [this](unsigned nUs) { m_waits.push_back(nUs); })
    {
        m_link.SetTiming(QuickTiming());
        EXPECT_TRUE(m_port.Open(m_board.Path(), nBaud)) << m_port.Fault();
    }

    // The chip's memories as the board left them in its file.
    CSimulatedChip ChipFile()
    {
        m_port.Close();
        m_board.Stop();
        CSimulatedChip chip(m_part);
        std::string strError;
        EXPECT_TRUE(chip.LoadFile(m_strChip, strError)) << strError;
        return chip;
    }

    const CPart& m_part;
    CTempFolder m_folder;
    std::string m_strChip;
    CEmulatedBoard m_board;
    CSerialDevice m_port;
    std::vector<unsigned> m_waits;
    CStk500v1Link m_link;
};

CStk500v1Device DeviceOf(const CPart& part)
{
    CStk500v1Device device;
    device.nFlashPageBytes = part.nPageBytes;
    device.nEepromBytes = part.nEepromBytes;
    device.nFlashBytes = part.nFlashBytes;
    return device;
}

// The whole ArduinoISP session: parameters, programming mode, the signature
// both ways, flash and EEPROM in blocks, a chip erase as an instruction; the
// chip's file says what really reached the chip.
TEST(Stk500v1LinkTest, ProgramsThroughTheArduinoIspSketch)
{
    const CPart& part = *FindPart("ATmega328P");
    LinkOnBoard on(part, Peer::ArduinoIsp, {"--as", "arduinoisp"}, 19200);
    CStk500v1Link& link = on.m_link;
    ASSERT_TRUE(link.Sync()) << link.Fault();
    EXPECT_EQ(link.LastHeard(), Heard::InSync);
    std::uint8_t byMajor = 0, byMinor = 0;
    ASSERT_TRUE(link.GetParameter(Stk500v1::kParmSoftwareMajor, byMajor)) << link.Fault();
    ASSERT_TRUE(link.GetParameter(Stk500v1::kParmSoftwareMinor, byMinor)) << link.Fault();
    EXPECT_EQ(byMajor, 1);
    EXPECT_EQ(byMinor, 18);
    ASSERT_TRUE(link.SetDevice(DeviceOf(part))) << link.Fault();
    ASSERT_TRUE(link.EnterProgmode()) << link.Fault();

    std::array<std::uint8_t, 3> abySignature{};
    ASSERT_TRUE(link.ReadSignature(abySignature)) << link.Fault();
    EXPECT_EQ(abySignature, part.abySignature);
    std::uint8_t byMiddle = 0;
    ASSERT_TRUE(link.Universal({0x30, 0x00, 0x01, 0x00}, byMiddle)) << link.Fault();
    EXPECT_EQ(byMiddle, part.abySignature[1]);

    std::uint8_t byIgnored = 0;
    ASSERT_TRUE(link.Universal({0xAC, 0x80, 0x00, 0x00}, byIgnored)) << link.Fault();
    // Two pages at the start, one in the middle, and the last.
    const unsigned nPage = part.nPageBytes;
    const auto flash = TestPattern(3 * nPage, 1);
    for (unsigned long nAt : {0UL, 1UL * nPage, part.nFlashBytes / 2UL, 1UL * part.nFlashBytes - nPage})
    {
        const std::span<const std::uint8_t> page(flash.data() + (nAt / nPage % 3) * nPage, nPage);
        ASSERT_TRUE(link.WriteBlock(Memory::Flash, nAt, page)) << link.Fault();
        std::vector<std::uint8_t> back(nPage);
        ASSERT_TRUE(link.ReadBlock(Memory::Flash, nAt, back)) << link.Fault();
        EXPECT_TRUE(std::equal(back.begin(), back.end(), page.begin())) << "flash at " << nAt;
    }
    const auto eeprom = TestPattern(64, 2);
    ASSERT_TRUE(link.WriteBlock(Memory::Eeprom, 100, eeprom)) << link.Fault();
    std::vector<std::uint8_t> eepromBack(eeprom.size());
    ASSERT_TRUE(link.ReadBlock(Memory::Eeprom, 100, eepromBack)) << link.Fault();
    EXPECT_EQ(eepromBack, eeprom);
    EXPECT_FALSE(link.WriteBlock(Memory::Eeprom, 101, eeprom));
    ASSERT_TRUE(link.LeaveProgmode()) << link.Fault();

    CSimulatedChip chip = on.ChipFile();
    EXPECT_TRUE(std::equal(flash.begin(), flash.begin() + 2 * nPage, chip.Flash().begin()));
    EXPECT_EQ(chip.Flash()[part.nFlashBytes / 2 - 1], 0xFF) << "the erase left the rest blank";
    EXPECT_TRUE(std::equal(eeprom.begin(), eeprom.end(), chip.Eeprom().begin() + 100));
    EXPECT_EQ(chip.Eeprom()[99], 0xFF);
}

// Past 128 KB the flash's upper half needs Load Extended Address before its
// pages: written there, it must land there and not in the lower half.
TEST(Stk500v1LinkTest, ReachesTheFlashPast128KilobytesThroughTheExtendedAddress)
{
    for (Peer peer : {Peer::ArduinoIsp, Peer::Bootloader})
    {
        SCOPED_TRACE(peer == Peer::ArduinoIsp ? "arduinoisp" : "bootloader");
        const CPart& part = *FindPart("ATmega2560");
        const bool bIsp = peer == Peer::ArduinoIsp;
        LinkOnBoard on(part, peer, {"--as", bIsp ? "arduinoisp" : "bootloader"}, bIsp ? 19200 : 115200);
        CStk500v1Link& link = on.m_link;
        ASSERT_TRUE(link.Sync()) << link.Fault();
        ASSERT_TRUE(link.SetDevice(DeviceOf(part))) << link.Fault();
        ASSERT_TRUE(link.EnterProgmode()) << link.Fault();
        const auto high = TestPattern(part.nPageBytes, 3);
        const auto low = TestPattern(part.nPageBytes, 4);
        const unsigned long nHigh = 0x3F000;  // in the second 64 K-word half
        ASSERT_TRUE(link.WriteBlock(Memory::Flash, nHigh, high)) << link.Fault();
        ASSERT_TRUE(link.WriteBlock(Memory::Flash, 0x1000, low)) << link.Fault();
        std::vector<std::uint8_t> back(part.nPageBytes);
        ASSERT_TRUE(link.ReadBlock(Memory::Flash, nHigh, back)) << link.Fault();
        EXPECT_EQ(back, high);
        ASSERT_TRUE(link.LeaveProgmode()) << link.Fault();
        CSimulatedChip chip = on.ChipFile();
        EXPECT_TRUE(std::equal(high.begin(), high.end(), chip.Flash().begin() + nHigh));
        EXPECT_TRUE(std::equal(low.begin(), low.end(), chip.Flash().begin() + 0x1000));
        EXPECT_EQ(chip.Flash()[nHigh - 0x20000], 0xFF) << "the high page went to the lower half too";
    }
}

// A bootloader: pages of flash, its signature a constant, UNIVERSAL answered
// and ignored (a fuse read gives 00 whatever the fuse is).
TEST(Stk500v1LinkTest, UploadsThroughTheBootloader)
{
    const CPart& part = *FindPart("ATmega328P");
    LinkOnBoard on(part, Peer::Bootloader, {"--as", "bootloader", "--signature", "1E950F"}, 115200);
    CStk500v1Link& link = on.m_link;
    ASSERT_TRUE(link.Sync()) << link.Fault();
    std::array<std::uint8_t, 3> abySignature{};
    ASSERT_TRUE(link.ReadSignature(abySignature)) << link.Fault();
    EXPECT_EQ(abySignature, (std::array<std::uint8_t, 3>{0x1E, 0x95, 0x0F}));
    std::uint8_t byFuse = 0xAA;
    ASSERT_TRUE(link.Universal({0x50, 0x00, 0x00, 0x00}, byFuse)) << link.Fault();
    EXPECT_EQ(byFuse, 0x00);
    const auto image = TestPattern(4 * part.nPageBytes, 5);
    for (unsigned nAt = 0; nAt < image.size(); nAt += part.nPageBytes)
        ASSERT_TRUE(link.WriteBlock(Memory::Flash, nAt, {image.data() + nAt, part.nPageBytes})) << link.Fault();
    std::vector<std::uint8_t> back(image.size());
    for (unsigned nAt = 0; nAt < image.size(); nAt += part.nPageBytes)
        ASSERT_TRUE(link.ReadBlock(Memory::Flash, nAt, {back.data() + nAt, part.nPageBytes})) << link.Fault();
    EXPECT_EQ(back, image);
    ASSERT_TRUE(link.LeaveProgmode()) << link.Fault();
    CSimulatedChip chip = on.ChipFile();
    EXPECT_TRUE(std::equal(image.begin(), image.end(), chip.Flash().begin()));
}

// The real ATmegaBOOT on simavr's core, in step with the wall clock at
// 57600 baud: our link uploads, reads back and leaves, as the IDE's upload
// does; its signature is the constant it was built with.
TEST(Stk500v1LinkTest, UploadsThroughTheRealAtmegaBoot)
{
    CEmulatedBoard board({}, KORVEX_BOOTLOADER_HARNESS);
    CSerialDevice port;
    ASSERT_TRUE(port.Open(board.Path(), 57600)) << port.Fault();
    CStk500v1Link link(port, Peer::Bootloader, [](unsigned) {});
    link.SetTiming(QuickTiming());
    ASSERT_TRUE(link.Sync()) << link.Fault();
    std::array<std::uint8_t, 3> abySignature{};
    ASSERT_TRUE(link.ReadSignature(abySignature)) << link.Fault();
    EXPECT_EQ(abySignature, (std::array<std::uint8_t, 3>{0x1E, 0x95, 0x0F}));
    ASSERT_TRUE(link.EnterProgmode()) << link.Fault();
    const auto image = TestPattern(2 * 128, 6);
    ASSERT_TRUE(link.WriteBlock(Memory::Flash, 0, {image.data(), 128})) << link.Fault();
    ASSERT_TRUE(link.WriteBlock(Memory::Flash, 128, {image.data() + 128, 128})) << link.Fault();
    std::vector<std::uint8_t> back(image.size());
    ASSERT_TRUE(link.ReadBlock(Memory::Flash, 0, back)) << link.Fault();
    EXPECT_EQ(back, image);
    EXPECT_TRUE(link.LeaveProgmode()) << link.Fault();
}

// Each way a sync fails as users meet it, told by what came back, with the
// advice that fits it first.
struct CNotInSyncCase
{
    const char* pszName;
    Peer peer;
    std::vector<std::string> astrArgs;
    unsigned nBaud;
    Heard heard;
    std::vector<const char*> apszSays;
};

class NotInSyncTest : public testing::TestWithParam<CNotInSyncCase>
{
};

TEST_P(NotInSyncTest, SaysWhatCameBackAndWhatToCheckFirst)
{
    const CNotInSyncCase& c = GetParam();
    LinkOnBoard on(*FindPart("ATmega328P"), c.peer, c.astrArgs, c.nBaud);
    CStk500v1Link& link = on.m_link;
    ASSERT_FALSE(link.Sync());
    EXPECT_EQ(link.LastHeard(), c.heard) << link.Fault();
    EXPECT_NE(link.Fault().find("Not in sync with "), std::string::npos) << link.Fault();
    for (const char* psz : c.apszSays)
        EXPECT_NE(link.Fault().find(psz), std::string::npos) << "missing \"" << psz << "\" in: " << link.Fault();
    // A pseudo-terminal has no DTR: a bootloader's link says it could not reset.
    if (c.peer == Peer::Bootloader)
    {
        EXPECT_FALSE(link.ResetLines());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Causes, NotInSyncTest,
    testing::Values(
        CNotInSyncCase{"IspSketchMissing", Peer::ArduinoIsp, {"--as", "arduinoisp", "--no-firmware"}, 19200,
                       Heard::Nothing, {"nothing came back", "Check first that this is the Arduino's port",
                                        "capacitor"}},
        CNotInSyncCase{"IspWrongBaud", Peer::ArduinoIsp, {"--as", "arduinoisp"}, 115200, Heard::WrongBytes,
                       {"the answer was F", "instead of 14 10", "Check first the baud", "19200"}},
        CNotInSyncCase{"IspOtherSketch", Peer::ArduinoIsp,
                       {"--as", "arduinoisp", "--no-firmware", "--app-text", "Hello from blink\r\n"}, 19200,
                       Heard::Text, {"\"Hello from blink", "not the ArduinoISP sketch", "upload the sketch"}},
        CNotInSyncCase{"BootloaderNotReset", Peer::Bootloader,
                       {"--as", "bootloader", "--no-reset", "--app-text", "temperature 21.5 C\r\n"}, 115200,
                       Heard::Text, {"\"temperature 21.5 C", "not its bootloader", "not reset",
                                     "press the board's reset button"}},
        CNotInSyncCase{"BootloaderMissing", Peer::Bootloader, {"--as", "bootloader", "--no-firmware"}, 115200,
                       Heard::Nothing, {"nothing came back", "has no DTR and RTS", "has a bootloader at all"}},
        // optiboot takes the first frame it cannot read as the end and starts
        // the application: at the wrong baud a silent sketch gives nothing.
        CNotInSyncCase{"BootloaderWrongBaud", Peer::Bootloader, {"--as", "bootloader"}, 57600, Heard::Nothing,
                       {"nothing came back", "the port and the baud", "115200"}}),
    [](const testing::TestParamInfo<CNotInSyncCase>& info) { return std::string(info.param.pszName); });

// A port with DTR and RTS, for the link's reset: the pseudo-terminal has
// none, so the lines' changes are recorded among the waits and the frames.
class CPortWithLines : public CSerialDevice
{
public:
    bool SetDtrRts(bool bAsserted) override
    {
        m_events.push_back(bAsserted ? "assert" : "release");
        return true;
    }
    bool Write(std::span<const std::uint8_t> aby) override
    {
        m_events.push_back("send " + std::to_string(aby.size()));
        return CSerialDevice::Write(aby);
    }
    std::vector<std::string> m_events;
};

// The reset a bootloader needs before every try (the capacitor discharged
// with the lines released, a short pulse, time for the bootloader to start);
// the ArduinoISP sketch is never reset by the link: the open did it.
TEST(Stk500v1LinkTest, ResetsABootloaderBeforeEveryTryAndNeverTheSketch)
{
    for (Peer peer : {Peer::Bootloader, Peer::ArduinoIsp})
    {
        CEmulatedBoard board({"--as", "arduinoisp", "--no-firmware"});
        CPortWithLines port;
        ASSERT_TRUE(port.Open(board.Path(), 19200)) << port.Fault();
        CStk500v1Link link(port, peer, [&](unsigned nUs) { port.m_events.push_back("wait " + std::to_string(nUs)); });
        link.SetTiming(QuickTiming());
        EXPECT_FALSE(link.Sync());
        EXPECT_TRUE(link.ResetLines());
        const std::vector<std::string> reset{"release", "wait 250000", "assert", "wait 100", "release", "wait 100000"};
        std::vector<std::string> expected;
        for (unsigned nTry = 0; nTry < QuickTiming().nSyncTries; ++nTry)
        {
            if (peer == Peer::Bootloader)
                expected.insert(expected.end(), reset.begin(), reset.end());
            expected.push_back("send 2");
        }
        EXPECT_EQ(port.m_events, expected);
    }
}

// The message's sorting of what came back, on bytes no emulation sends.
TEST(Stk500v1LinkTest, TellsTextFromBytesThatMakeNoSense)
{
    EXPECT_EQ(CStk500v1Link::Classify(""), Heard::Nothing);
    EXPECT_EQ(CStk500v1Link::Classify("ok\r\n"), Heard::Text);
    EXPECT_EQ(CStk500v1Link::Classify(std::string("\x15\x15\x15", 3)), Heard::WrongBytes);
    EXPECT_EQ(CStk500v1Link::Classify(std::string("\x00\xF8\x80Hi", 5)), Heard::WrongBytes);
    const std::string strNoSync = CStk500v1Link::NotInSyncText(Peer::ArduinoIsp, Heard::WrongBytes, "\x15\x15",
                                                               "/dev/ttyACM0", 19200, 10, true);
    EXPECT_NE(strNoSync.find("15 15 instead of 14 10"), std::string::npos) << strNoSync;
    EXPECT_NE(strNoSync.find("\"not in sync\""), std::string::npos) << strNoSync;
}

}  // namespace
