#include "UpdiLink.h"
#include "TestPattern.h"
#include "UpdiSerial.h"

#include "TempFolder.h"
#include "UpdiEmulator.h"

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Our UPDI link against the simulated chip behind the SerialUPDI adapter
// emulation (korvex_updi_emul) on a pseudo-terminal: what it writes is read
// from the chip's memory file, and each fault of the wire is a fault the
// emulation can play.
namespace
{
// A part's places, as the UPDI parts' rows give them (checked there
// against the peer); the memory file holds flash, EEPROM, user row, fuses, lock.
struct CPartMap
{
    const char* pszPart;
    std::array<std::uint8_t, 3> abySignature;
    std::uint32_t nFlashBase;
    unsigned nFlashBytes;
    unsigned nPage;
    unsigned nEepromBytes;
    unsigned nEepromPage;
    unsigned nUserRowBytes;
    const char* pszSib;
};
constexpr CPartMap kTiny1614{"ATtiny1614", {0x1E, 0x94, 0x22}, 0x8000, 16384, 64, 256, 32, 32, "tinyAVR P:0"};
constexpr CPartMap kMega4809{"ATmega4809", {0x1E, 0x96, 0x51}, 0x4000, 49152, 128, 256, 64, 64, "megaAVR P:0"};
constexpr std::uint32_t kEeprom = 0x1400;
constexpr std::uint32_t kUserRow = 0x1300;
constexpr std::uint32_t kFuses = 0x1280;
constexpr std::uint32_t kLock = 0x128A;
constexpr std::uint32_t kSignature = 0x1100;
constexpr unsigned kFuseSpan = 9;


class UpdiLinkTest : public ::testing::TestWithParam<CPartMap>
{
protected:
    CTempFolder m_folder;
    std::string ChipFile() const { return (m_folder.Path() / "chip.bin").string(); }
};
}  // namespace

TEST_P(UpdiLinkTest, ProgramsEveryMemoryAndReadsItBack)
{
    const CPartMap& part = GetParam();
    CEmulatedAdapter adapter(part.pszPart, ChipFile());
    ASSERT_FALSE(adapter.Pty().empty());
    CUpdiSerial serial([](unsigned) {});
    std::string strError;
    ASSERT_TRUE(serial.Open(adapter.Pty(), 115200, strError)) << strError;
    CUpdiLink link(serial);
    ASSERT_TRUE(link.Connect()) << link.Error();
    std::array<std::uint8_t, 32> abySib{};
    ASSERT_TRUE(link.ReadSib(abySib)) << link.Error();
    EXPECT_EQ(std::string(abySib.begin(), abySib.begin() + 11), part.pszSib);
    ASSERT_TRUE(link.EnterProgramming()) << link.Error();
    std::array<std::uint8_t, 3> abySignature{};
    ASSERT_TRUE(link.LoadBlock(kSignature, abySignature)) << link.Error();
    EXPECT_EQ(abySignature, part.abySignature);

    ASSERT_TRUE(link.ChipErase()) << link.Error();
    // The first page, and the last, which ends the flash.
    const std::vector<std::uint8_t> abyFirst = TestPattern(part.nPage, 1);
    const std::vector<std::uint8_t> abyLast = TestPattern(part.nPage, 2);
    const std::uint32_t nLast = part.nFlashBase + part.nFlashBytes - part.nPage;
    ASSERT_TRUE(link.WriteFlashPage(part.nFlashBase, abyFirst)) << link.Error();
    ASSERT_TRUE(link.WriteFlashPage(nLast, abyLast)) << link.Error();
    const std::vector<std::uint8_t> abyEeprom = TestPattern(part.nEepromPage, 3);
    ASSERT_TRUE(link.WriteEepromPage(kEeprom + part.nEepromPage, abyEeprom)) << link.Error();
    const std::vector<std::uint8_t> abyUserRow = TestPattern(part.nUserRowBytes, 4);
    ASSERT_TRUE(link.WriteEepromPage(kUserRow, abyUserRow)) << link.Error();
    ASSERT_TRUE(link.WriteFuse(kFuses + 1, 0x24)) << link.Error();

    std::vector<std::uint8_t> abyRead(part.nPage);
    ASSERT_TRUE(link.LoadBlock(nLast, abyRead)) << link.Error();
    EXPECT_EQ(abyRead, abyLast);
    std::uint8_t byFuse = 0;
    ASSERT_TRUE(link.Load(kFuses + 1, byFuse)) << link.Error();
    EXPECT_EQ(byFuse, 0x24);
    ASSERT_TRUE(link.Leave()) << link.Error();

    const std::vector<std::uint8_t> abyChip = adapter.Stop();
    ASSERT_EQ(abyChip.size(), part.nFlashBytes + part.nEepromBytes + part.nUserRowBytes + kFuseSpan + 1);
    EXPECT_TRUE(std::equal(abyFirst.begin(), abyFirst.end(), abyChip.begin()));
    EXPECT_TRUE(std::equal(abyLast.begin(), abyLast.end(), abyChip.begin() + part.nFlashBytes - part.nPage));
    EXPECT_EQ(abyChip[part.nPage], 0xFF) << "the page after the first stays erased";
    const auto itEeprom = abyChip.begin() + part.nFlashBytes;
    EXPECT_TRUE(std::equal(abyEeprom.begin(), abyEeprom.end(), itEeprom + part.nEepromPage));
    EXPECT_EQ(itEeprom[0], 0xFF);
    const auto itUserRow = itEeprom + part.nEepromBytes;
    EXPECT_TRUE(std::equal(abyUserRow.begin(), abyUserRow.end(), itUserRow));
    EXPECT_EQ(itUserRow[part.nUserRowBytes + 1], 0x24);
}

TEST_P(UpdiLinkTest, ARunOfPagesGoesOnFromWhereThePointerStopped)
{
    // Pages one after another load their buffers from where the last page's
    // increments left the pointer; a read elsewhere between them moves it,
    // and the next page must set it again. No write time is known here: the
    // link finds each page's end by the controller's busy flag alone, and a
    // page command sent while the last one writes is refused: at 460800 baud
    // a page goes out in less than its write time.
    const CPartMap& part = GetParam();
    CEmulatedAdapter adapter(part.pszPart, ChipFile());
    ASSERT_FALSE(adapter.Pty().empty());
    CUpdiSerial serial([](unsigned) {});
    std::string strError;
    ASSERT_TRUE(serial.Open(adapter.Pty(), 460800, strError)) << strError;
    CUpdiLink link(serial);
    ASSERT_TRUE(link.Connect()) << link.Error();
    ASSERT_TRUE(link.EnterProgramming()) << link.Error();
    ASSERT_TRUE(link.ChipErase()) << link.Error();
    const unsigned nPages = 5;
    const std::vector<std::uint8_t> abyImage = TestPattern(nPages * part.nPage, 5);
    for (unsigned n = 0; n < nPages; ++n)
    {
        const std::span<const std::uint8_t> page(abyImage.data() + n * part.nPage, part.nPage);
        ASSERT_TRUE(link.WriteFlashPage(part.nFlashBase + n * part.nPage, page)) << link.Error();
        if (n == 2)
        {
            std::array<std::uint8_t, 3> abySignature{};
            ASSERT_TRUE(link.LoadBlock(kSignature, abySignature)) << link.Error();
            EXPECT_EQ(abySignature, part.abySignature);
        }
    }
    // Read back in blocks of 256 that go on from one another, past the run.
    std::vector<std::uint8_t> abyRead(abyImage.size() + part.nPage);
    ASSERT_TRUE(link.LoadBlock(part.nFlashBase, abyRead)) << link.Error();
    EXPECT_TRUE(std::equal(abyImage.begin(), abyImage.end(), abyRead.begin()));
    EXPECT_EQ(abyRead.back(), 0xFF);
    ASSERT_TRUE(link.Leave()) << link.Error();
    const std::vector<std::uint8_t> abyChip = adapter.Stop();
    ASSERT_GE(abyChip.size(), abyImage.size() + 1);
    EXPECT_TRUE(std::equal(abyImage.begin(), abyImage.end(), abyChip.begin()));
    EXPECT_EQ(abyChip[abyImage.size()], 0xFF);
}

INSTANTIATE_TEST_SUITE_P(Parts, UpdiLinkTest, ::testing::Values(kTiny1614, kMega4809),
                         [](const auto& info) { return std::string(info.param.pszPart); });

// Each fault of the wire, and the cause the link names.
TEST(UpdiLinkFaultTest, EachWireFaultNamesItsCause)
{
    struct CCase
    {
        const char* pszOption;
        CUpdiLink::Fault fault;
        const char* pszSays;
    };
    const CCase kCases[] = {
        {"--no-echo", CUpdiLink::Fault::NoEcho, "resistor (or diode) between TX and RX"},
        {"--no-chip", CUpdiLink::Fault::NoAnswer, "no chip answers"},
    };
    for (const CCase& c : kCases)
    {
        CTempFolder folder;
        CEmulatedAdapter adapter("ATtiny412", (folder.Path() / "chip.bin").string(), {c.pszOption});
        CUpdiSerial serial([](unsigned) {});
        std::string strError;
        ASSERT_TRUE(serial.Open(adapter.Pty(), 115200, strError)) << strError;
        CUpdiLink link(serial);
        EXPECT_FALSE(link.Connect()) << c.pszOption;
        EXPECT_EQ(link.LastFault(), c.fault) << c.pszOption;
        EXPECT_NE(link.Error().find(c.pszSays), std::string::npos) << c.pszOption << ": " << link.Error();
    }
}

// A locked chip: its signature reads 00 00 00, programming is refused with
// the warning that unlocking erases everything, the user row key still
// writes its user row, and the chip-erase key erases and opens it.
TEST(UpdiLinkFaultTest, ALockedChipIsSaidAndOnlyTheEraseKeyOpensIt)
{
    CTempFolder folder;
    CEmulatedAdapter adapter("ATtiny412", (folder.Path() / "chip.bin").string());
    CUpdiSerial serial([](unsigned) {});
    std::string strError;
    ASSERT_TRUE(serial.Open(adapter.Pty(), 115200, strError)) << strError;
    CUpdiLink link(serial);
    ASSERT_TRUE(link.Connect() && link.EnterProgramming()) << link.Error();
    ASSERT_TRUE(link.WriteFlashPage(0x8000, TestPattern(64, 5))) << link.Error();
    ASSERT_TRUE(link.WriteFuse(kLock, 0x00)) << link.Error();
    ASSERT_TRUE(link.Leave()) << link.Error();

    ASSERT_TRUE(link.Connect()) << link.Error();
    EXPECT_FALSE(link.EnterProgramming());
    EXPECT_EQ(link.LastFault(), CUpdiLink::Fault::Locked);
    EXPECT_NE(link.Error().find("erases everything"), std::string::npos) << link.Error();
    std::array<std::uint8_t, 3> abySignature{0xAA, 0xAA, 0xAA};
    ASSERT_TRUE(link.LoadBlock(kSignature, abySignature)) << link.Error();
    EXPECT_EQ(abySignature, (std::array<std::uint8_t, 3>{0, 0, 0}));
    // The user row key writes the row of the locked chip; the erase keeps it.
    const std::vector<std::uint8_t> abyUserRow = TestPattern(32, 6);
    ASSERT_TRUE(link.WriteUserRowWithKey(kUserRow, abyUserRow)) << link.Error();
    ASSERT_TRUE(link.Connect()) << link.Error();

    ASSERT_TRUE(link.EraseLockedChip()) << link.Error();
    ASSERT_TRUE(link.EnterProgramming()) << link.Error();
    ASSERT_TRUE(link.LoadBlock(kSignature, abySignature)) << link.Error();
    EXPECT_EQ(abySignature, (std::array<std::uint8_t, 3>{0x1E, 0x92, 0x23}));
    ASSERT_TRUE(link.Leave()) << link.Error();
    const std::vector<std::uint8_t> abyChip = adapter.Stop();
    ASSERT_EQ(abyChip.size(), 4096u + 128 + 32 + kFuseSpan + 1);
    EXPECT_EQ(abyChip[0], 0xFF) << "the flash is erased";
    EXPECT_TRUE(std::equal(abyUserRow.begin(), abyUserRow.end(), abyChip.begin() + 4096 + 128)) << "the user row kept";
    EXPECT_EQ(abyChip.back(), 0xC5) << "the lock is open";
}

// RSTPINCFG = GPIO: after the reset that ends programming the chip answers
// nothing, and the link says the pin may have been given away.
TEST(UpdiLinkFaultTest, AFuseThatTakesTheUpdiPinLeavesAChipThatDoesNotAnswer)
{
    CTempFolder folder;
    CEmulatedAdapter adapter("ATtiny412", (folder.Path() / "chip.bin").string());
    CUpdiSerial serial([](unsigned) {});
    std::string strError;
    ASSERT_TRUE(serial.Open(adapter.Pty(), 115200, strError)) << strError;
    CUpdiLink link(serial);
    ASSERT_TRUE(link.Connect() && link.EnterProgramming()) << link.Error();
    ASSERT_TRUE(link.WriteFuse(kFuses + 5, 0xF2)) << link.Error();
    ASSERT_TRUE(link.Leave()) << link.Error();
    EXPECT_FALSE(link.Connect());
    EXPECT_EQ(link.LastFault(), CUpdiLink::Fault::NoAnswer);
    EXPECT_NE(link.Error().find("RSTPINCFG"), std::string::npos) << link.Error();
}

// What a driver reads back after 8E2 was asked of it.
TEST(UpdiSerialTest, TheLineSettingsReadBack)
{
    struct CCase
    {
        tcflag_t cflag;
        speed_t speed;
        CUpdiSerial::LineCheck check;
    };
    const CCase kCases[] = {
        {CS8 | PARENB | CSTOPB, B115200, CUpdiSerial::LineCheck::Good},
        {CS8 | CSTOPB, B115200, CUpdiSerial::LineCheck::NoParity},
        {CS8 | PARENB | PARODD | CSTOPB, B115200, CUpdiSerial::LineCheck::NoParity},
        {CS8 | PARENB, B115200, CUpdiSerial::LineCheck::OneStopBit},
        {CS8 | PARENB | CSTOPB, B9600, CUpdiSerial::LineCheck::NoBaud},
    };
    for (const CCase& c : kCases)
    {
        termios tio{};
        tio.c_cflag = c.cflag;
        cfsetospeed(&tio, c.speed);
        EXPECT_EQ(CUpdiSerial::CheckLine(tio, B115200), c.check) << c.cflag;
    }
}
