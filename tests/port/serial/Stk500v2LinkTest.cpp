#include "EmulatedBoard.h"
#include "TestPattern.h"
#include "Parts.h"
#include "SerialDevice.h"
#include "SimulatedChip.h"
#include "Stk500v2Link.h"
#include "Stk500v2Protocol.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using Memory = CStk500v2Link::Memory;
using Heard = CStk500v2Link::Heard;

CStk500v2Link::CTiming QuickTiming()
{
    CStk500v2Link::CTiming timing;
    timing.nSignOnTries = 3;
    timing.nSignOnAnswerMs = 150;
    timing.nAnswerMs = 1000;
    return timing;
}


// The Mega's bootloader on a pseudo-terminal, our link on its port, the chip file behind it.
class CWiringOnBoard
{
public:
    CWiringOnBoard(const CPart& part, std::vector<std::string> astrArgs, unsigned nBaud = 115200)
        : m_part(part), m_strChip((m_folder.Path() / "chip.bin").string()),
          m_board([&] {
              astrArgs.insert(astrArgs.end(), {"--as", "wiring", "--part", part.pszName, "--chip", m_strChip});
              return astrArgs;
          }(), KORVEX_BOOT_EMUL),
          m_link(m_port, [](unsigned) {})
    {
        m_link.SetTiming(QuickTiming());
        m_link.SetFlashBytes(part.nFlashBytes);
        EXPECT_TRUE(m_port.Open(m_board.Path(), nBaud)) << m_port.Fault();
    }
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
    CStk500v2Link m_link;
};

// Messages as the peer (avrdude 7.1 -c wiring -vvvv) sent them: its sign-on,
// and the LOAD_ADDRESS of word 0x80 on the ATmega2560 with bit 31 set.
TEST(Stk500v2LinkTest, FramesMessagesAsThePeerDoes)
{
    const std::uint8_t abySignOn[] = {Stk500v2::kSignOn};
    EXPECT_EQ(CStk500v2Link::Frame(0x01, abySignOn), (std::vector<std::uint8_t>{0x1B, 0x01, 0x00, 0x01, 0x0E, 0x01, 0x14}));
    const std::uint8_t abyLoad[] = {Stk500v2::kLoadAddress, 0x80, 0x00, 0x00, 0x80};
    EXPECT_EQ(CStk500v2Link::Frame(0x0C, abyLoad),
              (std::vector<std::uint8_t>{0x1B, 0x0C, 0x00, 0x05, 0x0E, 0x06, 0x80, 0x00, 0x00, 0x80, 0x1A}));
    EXPECT_EQ(std::vector<std::uint8_t>(std::begin(Stk500v2::kEnterProgmodeBody), std::end(Stk500v2::kEnterProgmodeBody)),
              (std::vector<std::uint8_t>{0x10, 0xC8, 0x64, 0x19, 0x20, 0x00, 0x53, 0x03, 0xAC, 0x53, 0x00, 0x00}));
}

// The whole upload on the ATmega2560: sign-on, its parameters, the signature,
// the erase it refuses, pages below and past 64 KB and 128 KB in order (the
// bootloader erases pages in its own order), the EEPROM both ways; the chip's
// file says what reached the chip.
TEST(Stk500v2LinkTest, UploadsThroughTheMegaBootloader)
{
    const CPart& part = *FindPart("ATmega2560");
    CWiringOnBoard on(part, {"--window-ms", "3000"});
    CStk500v2Link& link = on.m_link;
    ASSERT_TRUE(link.SignOn()) << link.Fault();
    EXPECT_EQ(link.SignOnName(), "AVRISP_2");
    std::uint8_t byMajor = 0, byMinor = 0;
    ASSERT_TRUE(link.GetParameter(Stk500v2::kParamSoftwareMajor, byMajor)) << link.Fault();
    ASSERT_TRUE(link.GetParameter(Stk500v2::kParamSoftwareMinor, byMinor)) << link.Fault();
    EXPECT_EQ(byMajor, 2);
    EXPECT_EQ(byMinor, 0x0A);
    ASSERT_TRUE(link.EnterProgmode()) << link.Fault();
    std::array<std::uint8_t, 3> abySignature{};
    ASSERT_TRUE(link.ReadSignature(abySignature)) << link.Fault();
    EXPECT_EQ(abySignature, part.abySignature);
    EXPECT_FALSE(link.ChipErase());
    EXPECT_NE(link.Fault().find("nothing was erased"), std::string::npos) << link.Fault();

    const unsigned nPage = part.nPageBytes;
    const auto image = TestPattern(6 * nPage, 1);
    const std::vector<unsigned long> anAt{0, nPage, 0xFF00, 0x10000, 0x1FF00, 0x20000};
    for (std::size_t i = 0; i < anAt.size(); ++i)
        ASSERT_TRUE(link.WriteBlock(Memory::Flash, anAt[i], {image.data() + i * nPage, nPage})) << link.Fault();
    for (std::size_t i = 0; i < anAt.size(); ++i)
    {
        std::vector<std::uint8_t> back(nPage);
        ASSERT_TRUE(link.ReadBlock(Memory::Flash, anAt[i], back)) << link.Fault();
        EXPECT_TRUE(std::equal(back.begin(), back.end(), image.begin() + static_cast<long>(i * nPage)))
            << "flash at " << anAt[i];
    }
    const auto eeprom = TestPattern(40, 2);
    ASSERT_TRUE(link.WriteBlock(Memory::Eeprom, 100, eeprom)) << link.Fault();
    std::vector<std::uint8_t> eepromBack(eeprom.size());
    ASSERT_TRUE(link.ReadBlock(Memory::Eeprom, 100, eepromBack)) << link.Fault();
    EXPECT_EQ(eepromBack, eeprom);
    EXPECT_FALSE(link.ReadBlock(Memory::Eeprom, 101, eepromBack));
    EXPECT_FALSE(link.WriteBlock(Memory::Flash, 1, {image.data(), 2}));
    ASSERT_TRUE(link.LeaveProgmode()) << link.Fault();

    CSimulatedChip chip = on.ChipFile();
    for (std::size_t i = 0; i < anAt.size(); ++i)
        EXPECT_TRUE(std::equal(image.begin() + static_cast<long>(i * nPage),
                               image.begin() + static_cast<long>((i + 1) * nPage),
                               chip.Flash().begin() + static_cast<long>(anAt[i])))
            << "chip flash at " << anAt[i];
    EXPECT_TRUE(std::equal(eeprom.begin(), eeprom.end(), chip.Eeprom().begin() + 100));
    EXPECT_EQ(chip.Eeprom()[99], 0xFF);
}

// What the peer wrote (a chip file of its upload in run_peer_serial.sh is
// the other way round): a chip file written beforehand, read through the
// bootloader, flash and EEPROM.
TEST(Stk500v2LinkTest, ReadsAChipItDidNotWrite)
{
    const CPart& part = *FindPart("ATmega1284P");
    CTempFolder folder;
    const std::string strChip = (folder.Path() / "chip.bin").string();
    CSimulatedChip chip(part);
    const auto flash = TestPattern(part.nFlashBytes, 7);
    std::copy(flash.begin(), flash.end(), chip.Flash().begin());
    const auto eeprom = TestPattern(part.nEepromBytes, 8);
    std::copy(eeprom.begin(), eeprom.end(), chip.Eeprom().begin());
    std::string strError;
    ASSERT_TRUE(chip.SaveFile(strChip, strError)) << strError;
    CEmulatedBoard board({"--as", "wiring", "--part", part.pszName, "--chip", strChip}, KORVEX_BOOT_EMUL);
    CSerialDevice port;
    ASSERT_TRUE(port.Open(board.Path(), 115200)) << port.Fault();
    CStk500v2Link link(port, [](unsigned) {});
    link.SetTiming(QuickTiming());
    link.SetFlashBytes(part.nFlashBytes);
    ASSERT_TRUE(link.SignOn()) << link.Fault();
    ASSERT_TRUE(link.EnterProgmode()) << link.Fault();
    for (unsigned long nAt : {0UL, 0x10000UL, 0x1FF00UL})
    {
        std::vector<std::uint8_t> back(256);
        ASSERT_TRUE(link.ReadBlock(Memory::Flash, nAt, back)) << link.Fault();
        EXPECT_TRUE(std::equal(back.begin(), back.end(), flash.begin() + static_cast<long>(nAt))) << nAt;
    }
    std::vector<std::uint8_t> back(64);
    ASSERT_TRUE(link.ReadBlock(Memory::Eeprom, 2048, back)) << link.Fault();
    EXPECT_TRUE(std::equal(back.begin(), back.end(), eeprom.begin() + 2048));
    EXPECT_TRUE(link.LeaveProgmode()) << link.Fault();
}

// The Mega's bootloader erases pages in its own order: a session's first
// write erases page 0, whichever page it writes. A page written out of that
// order keeps the old bits its bytes do not clear; page 0 loses what it had.
TEST(Stk500v2LinkTest, BootloaderErasesPagesInItsOwnOrder)
{
    const CPart& part = *FindPart("ATmega2560");
    CTempFolder folder;
    const std::string strChip = (folder.Path() / "chip.bin").string();
    CSimulatedChip old(part);
    std::fill(old.Flash().begin(), old.Flash().end(), 0x5A);
    std::string strError;
    ASSERT_TRUE(old.SaveFile(strChip, strError)) << strError;
    CEmulatedBoard board({"--as", "wiring", "--part", part.pszName, "--chip", strChip}, KORVEX_BOOT_EMUL);
    CSerialDevice port;
    ASSERT_TRUE(port.Open(board.Path(), 115200)) << port.Fault();
    CStk500v2Link link(port, [](unsigned) {});
    link.SetTiming(QuickTiming());
    link.SetFlashBytes(part.nFlashBytes);
    ASSERT_TRUE(link.SignOn()) << link.Fault();
    const auto page = TestPattern(part.nPageBytes, 9);
    ASSERT_TRUE(link.WriteBlock(Memory::Flash, 0x10000, page)) << link.Fault();
    std::vector<std::uint8_t> back(part.nPageBytes), first(part.nPageBytes);
    ASSERT_TRUE(link.ReadBlock(Memory::Flash, 0x10000, back)) << link.Fault();
    ASSERT_TRUE(link.ReadBlock(Memory::Flash, 0, first)) << link.Fault();
    for (std::size_t i = 0; i < page.size(); ++i)
        ASSERT_EQ(back[i], page[i] & 0x5A) << i;
    EXPECT_EQ(first, std::vector<std::uint8_t>(part.nPageBytes, 0xFF));
}

// Each way the sign-on fails as users meet it, told by what came back.
struct CNoSignOnCase
{
    const char* pszName;
    std::vector<std::string> astrArgs;
    unsigned nBaud;
    Heard heard;
    std::vector<const char*> apszSays;
};

class NoSignOnTest : public testing::TestWithParam<CNoSignOnCase>
{
};

TEST_P(NoSignOnTest, SaysWhatCameBackAndWhatToCheckFirst)
{
    const CNoSignOnCase& c = GetParam();
    CWiringOnBoard on(*FindPart("ATmega2560"), c.astrArgs, c.nBaud);
    CStk500v2Link& link = on.m_link;
    ASSERT_FALSE(link.SignOn());
    EXPECT_EQ(link.LastHeard(), c.heard) << link.Fault();
    EXPECT_NE(link.Fault().find("No sign-on from the STK500 v2 bootloader"), std::string::npos) << link.Fault();
    for (const char* psz : c.apszSays)
        EXPECT_NE(link.Fault().find(psz), std::string::npos) << "missing \"" << psz << "\" in: " << link.Fault();
}

INSTANTIATE_TEST_SUITE_P(
    Causes, NoSignOnTest,
    testing::Values(
        CNoSignOnCase{"Missing", {"--no-firmware"}, 115200, Heard::Nothing,
                      {"nothing came back", "has no DTR and RTS", "has a bootloader at all"}},
        CNoSignOnCase{"Sketch", {"--no-firmware", "--app-text", "sensor 17\r\n"}, 115200, Heard::Text,
                      {"\"sensor 17", "not its bootloader"}},
        // The bootloader hears no message start at the wrong baud, and keeps silent.
        CNoSignOnCase{"WrongBaud", {}, 57600, Heard::Nothing, {"nothing came back", "115200"}}),
    [](const testing::TestParamInfo<CNoSignOnCase>& info) { return std::string(info.param.pszName); });

// Bytes that start no message (another device, a serial monitor's echo).
TEST(Stk500v2LinkTest, SaysWhichBytesCameInsteadOfAMessage)
{
    const std::string str = CStk500v2Link::NoSignOnText(Heard::WrongBytes, std::string("\x14\x10\x00", 3),
                                                        "/dev/ttyACM0", 115200, 5, true);
    EXPECT_NE(str.find("the answer was 14 10 00, not a message that starts with 1B"), std::string::npos) << str;
    EXPECT_NE(str.find("STK500 v1: arduino"), std::string::npos) << str;
}

}  // namespace
