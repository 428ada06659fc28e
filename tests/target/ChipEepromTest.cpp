#include "PinDriver.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

// The simulated chip's EEPROM beyond single bytes: the page instructions, the
// busy time and data polling of a write, and Chip Erase with and without EESAVE.
namespace
{
constexpr long long kMs = 1'000'000;

Bytes4 LoadEepromPage(int nByte, std::uint8_t byValue)
{
    return {0xC1, 0x00, static_cast<std::uint8_t>(nByte), byValue};
}

Bytes4 WriteEepromPage(int nAddress)
{
    return {0xC2, static_cast<std::uint8_t>(nAddress >> 8), static_cast<std::uint8_t>(nAddress & 0xFF), 0x00};
}

// A programmer's side with a virtual clock; every phase 2.2 us, for a chip at 1 MHz.
class CTimedPins : public CPinDriver
{
public:
    CTimedPins(CSimulatedChip& chip) : CPinDriver(chip) { chip.KeepTime(&m_time, 1000); }
    void Wait(long long nNs) { m_time.Spend(nNs); }
    bool Enable()
    {
        ResetPulse();
        Wait(20 * kMs);
        return Exchange({0xAC, 0x53, 0x00, 0x00})[2] == 0x53;
    }
    CVirtualTime m_time;

private:
    void Pause(EPhase phase) override { Wait(phase == EPhase::ResetHigh ? 10'000 : 2200); }
};

TEST(ChipEepromPageTest, PageWriteTakesTheLoadedBytesOnlyAtThePageOfItsAddress)
{
    CSimulatedChip chip(*FindPart("ATmega328P"));
    CPinDriver pins(chip);
    ASSERT_TRUE(pins.Enable());
    chip.Eeprom()[0x3F9] = 0x11;
    chip.Eeprom()[0x3FA] = 0x22;
    // The byte number is the low two bits: 5 loads byte 1.
    pins.Exchange(LoadEepromPage(0, 0xA0));
    pins.Exchange(LoadEepromPage(5, 0xA1));
    pins.Exchange(LoadEepromPage(3, 0xA3));
    pins.Exchange(WriteEepromPage(0x3FA));
    EXPECT_EQ(chip.Eeprom()[0x3F8], 0xA0);
    EXPECT_EQ(chip.Eeprom()[0x3F9], 0xA1);
    EXPECT_EQ(chip.Eeprom()[0x3FA], 0x22);  // not loaded: kept
    EXPECT_EQ(chip.Eeprom()[0x3FB], 0xA3);
    // The buffer is empty after the write: a second write changes nothing.
    chip.Eeprom()[0x3F8] = 0x00;
    pins.Exchange(WriteEepromPage(0x3F8));
    EXPECT_EQ(chip.Eeprom()[0x3F8], 0x00);
}

TEST(ChipEepromPageTest, PartWithoutAnEepromPageIgnoresThePageInstructions)
{
    CSimulatedChip chip(*FindPart("ATmega8"));
    CPinDriver pins(chip);
    ASSERT_TRUE(pins.Enable());
    pins.Exchange(LoadEepromPage(0, 0x00));
    pins.Exchange(WriteEepromPage(0));
    EXPECT_EQ(chip.Eeprom()[0], 0xFF);
}

// A page write keeps the chip busy for the EEPROM's time, as a byte write does.
TEST(ChipEepromPageTest, PageWriteIsBusyForTheEepromTime)
{
    for (const bool bLongEnough : {false, true})
    {
        SCOPED_TRACE(bLongEnough ? "after 3.6 ms" : "within 3.6 ms");
        CSimulatedChip chip(*FindPart("ATmega328P"));
        CTimedPins pins(chip);
        ASSERT_TRUE(pins.Enable());
        pins.Exchange(LoadEepromPage(0, 0x42));
        pins.Exchange(WriteEepromPage(0));
        EXPECT_EQ(pins.Exchange({0xF0, 0x00, 0x00, 0x00})[3] & 1, 1);
        pins.Wait(bLongEnough ? 3600'000 : 3000'000);
        EXPECT_EQ(pins.Read(0xA0, 0x00, 0x00), bLongEnough ? 0x42 : 0xFF);
        EXPECT_EQ(chip.ViolationCount(), bLongEnough ? 0u : 1u);
    }
}

// Data polling: the byte being written reads 0xFF until the write is over,
// and asking it is no violation; another address while busy is one.
TEST(ChipEepromPollingTest, ByteBeingWrittenReadsFFUntilTheWriteEnds)
{
    CSimulatedChip chip(*FindPart("ATmega8"));
    CTimedPins pins(chip);
    ASSERT_TRUE(pins.Enable());
    pins.Exchange({0xC0, 0x01, 0x10, 0x5A});
    EXPECT_EQ(pins.Read(0xA0, 0x01, 0x10), 0xFF);
    pins.Wait(8 * kMs);
    EXPECT_EQ(pins.Read(0xA0, 0x01, 0x10), 0xFF);
    EXPECT_EQ(chip.ViolationCount(), 0u);
    pins.Wait(kMs);
    EXPECT_EQ(pins.Read(0xA0, 0x01, 0x10), 0x5A);
    EXPECT_EQ(chip.ViolationCount(), 0u);

    pins.Exchange({0xC0, 0x00, 0x00, 0x33});
    pins.Read(0xA0, 0x00, 0x01);
    EXPECT_EQ(chip.ViolationCount(), 1u);
}

// Chip Erase and EESAVE, checked against avr-libc's own headers: FUSE_EESAVE
// names the bit of the high fuse; a part whose header has none always loses
// its EEPROM.
struct EesaveCase
{
    const char* pszPart;
    const char* pszHeader;
};

// The bit FUSE_EESAVE clears in strHeader, or -1 when it defines none.
int EesaveBitOf(const std::string& strHeader)
{
    std::ifstream in("/usr/lib/avr/include/avr/" + strHeader);
    if (!in)
    {
        ADD_FAILURE() << "avr-libc's " << strHeader << " cannot be read: install avr-libc";
        return -2;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::smatch match;
    const std::string strText = text.str();
    if (!std::regex_search(strText, match, std::regex(R"(#define\s+FUSE_EESAVE\s+\(unsigned char\)~_BV\((\d)\))")))
        return -1;
    return std::stoi(match[1]);
}

class ChipEesaveTest : public ::testing::TestWithParam<EesaveCase>
{
};

TEST_P(ChipEesaveTest, EraseKeepsTheEepromOnlyWithEesaveProgrammed)
{
    const CPart& part = *FindPart(GetParam().pszPart);
    const int nBit = EesaveBitOf(GetParam().pszHeader);
    ASSERT_GE(nBit, -1);
    for (const bool bProgrammed : {false, true})
    {
        SCOPED_TRACE(bProgrammed ? "EESAVE programmed" : "EESAVE unprogrammed");
        CSimulatedChip chip(part);
        CPinDriver pins(chip);
        ASSERT_TRUE(pins.Enable());
        const std::uint8_t byEesave = nBit < 0 ? 0x00 : static_cast<std::uint8_t>(1 << nBit);
        // Every other bit unprogrammed, so that only EESAVE can keep the EEPROM.
        pins.Exchange(WriteFuseHigh(bProgrammed ? static_cast<std::uint8_t>(~byEesave) : 0xFF));
        pins.Exchange(WriteEeprom(0x7F, 0x3C));
        pins.Exchange(kChipErase);
        const bool bKept = bProgrammed && nBit >= 0;
        EXPECT_EQ(pins.Read(0xA0, 0x00, 0x7F), bKept ? 0x3C : 0xFF);
    }
}

INSTANTIATE_TEST_SUITE_P(Parts, ChipEesaveTest,
                         ::testing::Values(EesaveCase{"ATmega163", "iom163.h"}, EesaveCase{"ATmega8", "iom8.h"},
                                           EesaveCase{"ATmega16", "iom16.h"}, EesaveCase{"ATmega32", "iom32.h"},
                                           EesaveCase{"ATmega328P", "iom328p.h"},
                                           EesaveCase{"ATtiny85", "iotn85.h"},
                                           EesaveCase{"ATtiny2313", "iotn2313.h"}),
                         [](const ::testing::TestParamInfo<EesaveCase>& info) {
                             return std::string(info.param.pszPart);
                         });
}  // namespace
