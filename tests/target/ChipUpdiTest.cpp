#include "SimulatedUpdiChip.h"
#include "UpdiParts.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

// The simulated UPDI chip in-process, byte by byte on its wire: the NVM
// controller's rules a programmer can get wrong, and the time the wire takes.
namespace
{
class CWire
{
public:
    explicit CWire(const char* pszPart) : m_chip(*FindUpdiPart(pszPart))
    {
        m_chip.Break();
        // The session and the programming key, as every programmer starts.
        Send({0x55, 0xC3, 0x08, 0x55, 0xC2, 0x80});
        Send({0x55, 0xE0, ' ', 'g', 'o', 'r', 'P', 'M', 'V', 'N'});
        Send({0x55, 0xC8, 0x59, 0x55, 0xC8, 0x00});
    }
    std::vector<std::uint8_t> Send(std::initializer_list<std::uint8_t> aby)
    {
        std::vector<std::uint8_t> abyAnswer;
        for (std::uint8_t by : aby)
            m_chip.Receive(by, abyAnswer);
        return abyAnswer;
    }
    // STS of one byte to a 16-bit address.
    void Store(std::uint16_t nAddress, std::uint8_t by)
    {
        Send({0x55, 0x44, static_cast<std::uint8_t>(nAddress), static_cast<std::uint8_t>(nAddress >> 8), by});
    }
    std::uint8_t Load(std::uint16_t nAddress)
    {
        const auto aby = Send({0x55, 0x04, static_cast<std::uint8_t>(nAddress), static_cast<std::uint8_t>(nAddress >> 8)});
        return aby.empty() ? 0xEE : aby[0];
    }
    // Until NVMCTRL.STATUS shows neither busy bit.
    void WaitReady()
    {
        for (int n = 0; n < 10000 && (Load(0x1002) & 0x03); ++n)
        {
        }
    }
    CSimulatedUpdiChip m_chip;
};
}  // namespace

// A page write without an erase only clears bits, as flash does; a command
// the controller cannot take is its write error, not a silent success.
TEST(ChipUpdiTest, TheNvmControllerKeepsTheFlashRules)
{
    CWire wire("ATtiny412");
    wire.m_chip.Flash()[0] = 0xF0;
    wire.Store(0x8000, 0x3C);
    wire.Store(0x1000, 0x01);  // WRITE_PAGE
    wire.WaitReady();
    EXPECT_EQ(wire.m_chip.Flash()[0], 0x30);
    wire.Store(0x8000, 0x3C);
    wire.Store(0x1000, 0x03);  // ERASE_WRITE_PAGE
    wire.WaitReady();
    EXPECT_EQ(wire.m_chip.Flash()[0], 0x3C);
    EXPECT_EQ(wire.m_chip.Flash()[1], 0xFF) << "the rest of the page erased";
    // A fuse address outside the fuses and the lock.
    wire.Store(0x1008, 0x00);
    wire.Store(0x1009, 0x13);
    wire.Store(0x1000, 0x07);
    EXPECT_EQ(wire.Load(0x1002) & 0x04, 0x04);
}

// EESAVE keeps the EEPROM through a chip erase of an open chip.
TEST(ChipUpdiTest, EesaveKeepsTheEeprom)
{
    for (const bool bEesave : {false, true})
    {
        CWire wire("ATtiny1614");
        wire.m_chip.Eeprom()[0] = 0x12;
        wire.m_chip.Fuses()[5] = static_cast<std::uint8_t>(0xF6 | (bEesave ? 1 : 0));
        wire.Store(0x1000, 0x05);  // CHIP_ERASE
        wire.WaitReady();
        EXPECT_EQ(wire.m_chip.Eeprom()[0], bEesave ? 0x12 : 0xFF) << bEesave;
        EXPECT_EQ(wire.m_chip.Flash()[0], 0xFF);
    }
}

// The wire's time: 11 bits a frame at the baud, then the guard time GTVAL
// sets before the answer (128 bits after a break, 2 with GTVAL = 6).
TEST(ChipUpdiTest, TheClockCountsFramesAndGuardTimes)
{
    // A bit is 10 us at 100000 baud, a frame 12 bits. After the session's
    // CTRLA: an LDCS (two frames in) is answered after the guard time GTVAL
    // sets; a 32-byte SIB read gets IBDLY's 2 idle bits between its bytes.
    struct CCase
    {
        std::uint8_t byCtrlA;
        unsigned nGuardBits;
        unsigned nInterByteBits;
    };
    const CCase cases[] = {{0x00, 128, 0}, {0x04, 8, 0}, {0x06, 2, 0}, {0x84, 8, 2}};
    for (const CCase& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.byCtrlA));
        CSimulatedUpdiChip chip(*FindUpdiPart("ATtiny412"));
        chip.SetBaud(100000);
        chip.Break();
        std::vector<std::uint8_t> abyAnswer;
        for (std::uint8_t by : {std::uint8_t{0x55}, std::uint8_t{0xC2}, c.byCtrlA})
            chip.Receive(by, abyAnswer);
        const std::uint64_t nStart = chip.NowNs();
        for (std::uint8_t by : {0x55, 0x80})
            chip.Receive(by, abyAnswer);
        ASSERT_EQ(abyAnswer.size(), 1u);
        EXPECT_EQ(chip.NowNs() - nStart, (2 * 12 + c.nGuardBits + 12) * 10000ull);
        const std::uint64_t nSib = chip.NowNs();
        for (std::uint8_t by : {0x55, 0xE6})
            chip.Receive(by, abyAnswer);
        ASSERT_EQ(abyAnswer.size(), 33u);
        EXPECT_EQ(chip.NowNs() - nSib, (2 * 12 + c.nGuardBits + 32 * 12 + 31 * c.nInterByteBits) * 10000ull);
    }
}
