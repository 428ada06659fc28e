#include "Avr109Link.h"
#include "TestPattern.h"
#include "EmulatedBoard.h"
#include "Parts.h"
#include "SerialDevice.h"
#include "SimulatedChip.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using Memory = CAvr109Link::Memory;

CAvr109Link::CTiming QuickTiming()
{
    CAvr109Link::CTiming timing;
    timing.nVanishMs = 500;
    timing.nComeBackMs = 1000;
    return timing;
}


// A Leonardo-like board on a pseudo-terminal behind a link in a folder of its
// own (its "/dev"), the chip file holding 5A everywhere beforehand.
class CCaterinaOnBoard
{
public:
    CCaterinaOnBoard(const CPart& part, std::vector<std::string> astrArgs)
        : m_part(part), m_strChip((m_folder.Path() / "chip.bin").string()),
          m_strPort((m_folder.Path() / "ttyACM0").string()), m_board([&] {
              CSimulatedChip chip(part);
              std::fill(chip.Flash().begin(), chip.Flash().end(), 0x5A);
              std::string strError;
              EXPECT_TRUE(chip.SaveFile(m_strChip, strError)) << strError;
              astrArgs.insert(astrArgs.end(), {"--as", "caterina", "--part", part.pszName, "--chip", m_strChip,
                                               "--link", m_strPort, "--reenum-ms", "50"});
              return astrArgs;
          }(), KORVEX_BOOT_EMUL)
    {
    }
    std::string TestPattern() const { return (m_folder.Path() / "ttyACM*").string(); }
    std::string Folder(const char* pszName) const { return (m_folder.Path() / pszName).string(); }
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
    std::string m_strPort;
    CEmulatedBoard m_board;
    CSerialDevice m_port;
};

// The IDE's upload to a Leonardo: the touch, the port gone and back, who
// answers, the signature (sent last byte first), the erase of the
// application only, pages, the EEPROM, the exit; the chip's file says what
// reached the chip.
TEST(Avr109LinkTest, UploadsThroughCaterinaAfterTheTouch)
{
    const CPart& part = *FindPart("ATmega32U4");
    CCaterinaOnBoard on(part, {});
    CAvr109Link::CTouchResult touch;
    ASSERT_TRUE(CAvr109Link::Touch(on.m_strPort, {on.TestPattern()}, QuickTiming(), touch)) << touch.strError;
    EXPECT_EQ(touch.strBootPort, on.m_strPort);
    EXPECT_EQ(touch.strNote, "");
    ASSERT_TRUE(on.m_port.Open(touch.strBootPort, 57600)) << on.m_port.Fault();
    CAvr109Link link(on.m_port);
    link.SetTiming(QuickTiming());
    ASSERT_TRUE(link.Connect()) << link.Fault();
    EXPECT_EQ(link.ProgramId(), "CATERIN");
    EXPECT_EQ(link.Version(), "1.0");
    EXPECT_EQ(link.BlockBytes(), part.nPageBytes);
    std::array<std::uint8_t, 3> abySignature{};
    ASSERT_TRUE(link.ReadSignature(abySignature)) << link.Fault();
    EXPECT_EQ(abySignature, part.abySignature);
    ASSERT_TRUE(link.EnterProgmode()) << link.Fault();
    ASSERT_TRUE(link.ChipErase()) << link.Fault();

    const unsigned nPage = part.nPageBytes;
    const unsigned long nBoot = part.nFlashBytes - 4096;
    const auto image = TestPattern(3 * nPage, 1);
    const std::vector<unsigned long> anAt{0, nPage, nBoot - nPage};
    for (std::size_t i = 0; i < anAt.size(); ++i)
        ASSERT_TRUE(link.WriteBlock(Memory::Flash, anAt[i], {image.data() + i * nPage, nPage})) << link.Fault();
    for (std::size_t i = 0; i < anAt.size(); ++i)
    {
        std::vector<std::uint8_t> back(nPage);
        ASSERT_TRUE(link.ReadBlock(Memory::Flash, anAt[i], back)) << link.Fault();
        EXPECT_TRUE(std::equal(back.begin(), back.end(), image.begin() + static_cast<long>(i * nPage))) << anAt[i];
    }
    const auto eeprom = TestPattern(33, 2);
    ASSERT_TRUE(link.WriteBlock(Memory::Eeprom, 101, eeprom)) << link.Fault();
    std::vector<std::uint8_t> eepromBack(eeprom.size());
    ASSERT_TRUE(link.ReadBlock(Memory::Eeprom, 101, eepromBack)) << link.Fault();
    EXPECT_EQ(eepromBack, eeprom);
    EXPECT_FALSE(link.WriteBlock(Memory::Flash, 0, TestPattern(nPage + 2, 3)));
    ASSERT_TRUE(link.LeaveProgmode()) << link.Fault();
    ASSERT_TRUE(link.Exit()) << link.Fault();

    CSimulatedChip chip = on.ChipFile();
    for (std::size_t i = 0; i < anAt.size(); ++i)
        EXPECT_TRUE(std::equal(image.begin() + static_cast<long>(i * nPage),
                               image.begin() + static_cast<long>((i + 1) * nPage),
                               chip.Flash().begin() + static_cast<long>(anAt[i])))
            << "chip flash at " << anAt[i];
    EXPECT_EQ(chip.Flash()[2 * nPage], 0xFF) << "the erase left the application's page";
    EXPECT_EQ(chip.Flash()[nBoot], 0x5A) << "the erase took the bootloader's own section";
    EXPECT_TRUE(std::equal(eeprom.begin(), eeprom.end(), chip.Eeprom().begin() + 101));
}

// 'A' is a word address: the top page of 128 KB is reached, past it is refused.
TEST(Avr109LinkTest, ReachesTheFlashTo128Kilobytes)
{
    const CPart& part = *FindPart("ATmega1284P");
    CCaterinaOnBoard on(part, {});
    CAvr109Link::CTouchResult touch;
    ASSERT_TRUE(CAvr109Link::Touch(on.m_strPort, {on.TestPattern()}, QuickTiming(), touch)) << touch.strError;
    ASSERT_TRUE(on.m_port.Open(touch.strBootPort, 57600)) << on.m_port.Fault();
    CAvr109Link link(on.m_port);
    ASSERT_TRUE(link.Connect()) << link.Fault();
    const auto page = TestPattern(part.nPageBytes, 4);
    const unsigned long nTop = part.nFlashBytes - part.nPageBytes;
    ASSERT_TRUE(link.WriteBlock(Memory::Flash, nTop, page)) << link.Fault();
    EXPECT_FALSE(link.WriteBlock(Memory::Flash, part.nFlashBytes, page));
    EXPECT_NE(link.Fault().find("128 KB"), std::string::npos) << link.Fault();
    ASSERT_TRUE(link.Exit()) << link.Fault();
    CSimulatedChip chip = on.ChipFile();
    EXPECT_TRUE(std::equal(page.begin(), page.end(), chip.Flash().begin() + static_cast<long>(nTop)));
    EXPECT_EQ(chip.Flash()[nTop - 0x10000], 0x5A) << "the top page went to the lower half too";
}

// The bootloader's port is another when the old one is still held; a board
// that leaves and never comes back; a board without the bootloader, whose
// sketch answers after the touch.
TEST(Avr109LinkTest, SaysWhereTheBootloaderCameBackOrThatItDidNot)
{
    const CPart& part = *FindPart("ATmega32U4");
    {
        CTempFolder folder;
        const std::string strApp = (folder.Path() / "ttyACM0").string();
        const std::string strBoot = (folder.Path() / "ttyACM1").string();
        CEmulatedBoard board({"--as", "caterina", "--link", strApp, "--return-link", strBoot, "--reenum-ms", "50"},
                             KORVEX_BOOT_EMUL);
        CAvr109Link::CTouchResult touch;
        ASSERT_TRUE(CAvr109Link::Touch(strApp, {(folder.Path() / "ttyACM*").string()}, QuickTiming(), touch))
            << touch.strError;
        EXPECT_EQ(touch.strBootPort, strBoot);
        EXPECT_NE(touch.strNote.find("came back on " + strBoot + ", not on " + strApp), std::string::npos)
            << touch.strNote;
    }
    {
        CTempFolder folder;
        const std::string strApp = (folder.Path() / "ttyACM0").string();
        CEmulatedBoard board({"--as", "caterina", "--link", strApp, "--reenum-ms", "3000"}, KORVEX_BOOT_EMUL);
        CAvr109Link::CTiming timing = QuickTiming();
        timing.nComeBackMs = 200;
        CAvr109Link::CTouchResult touch;
        EXPECT_FALSE(CAvr109Link::Touch(strApp, {(folder.Path() / "ttyACM*").string()}, timing, touch));
        EXPECT_NE(touch.strError.find("no port came back within 200 ms"), std::string::npos) << touch.strError;
    }
    {
        CCaterinaOnBoard on(part, {"--no-firmware", "--app-text", "light 420\r\n"});
        CAvr109Link::CTouchResult touch;
        ASSERT_TRUE(CAvr109Link::Touch(on.m_strPort, {on.TestPattern()}, QuickTiming(), touch)) << touch.strError;
        ASSERT_TRUE(on.m_port.Open(touch.strBootPort, 57600)) << on.m_port.Fault();
        CAvr109Link link(on.m_port);
        link.SetTiming(QuickTiming());
        EXPECT_FALSE(link.Connect());
        EXPECT_NE(link.Fault().find("light 420"), std::string::npos) << link.Fault();
        EXPECT_NE(link.Fault().find("that is the sketch, not the bootloader"), std::string::npos) << link.Fault();
    }
}

}  // namespace
