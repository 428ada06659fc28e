// The bootloader programmers on the emulated boards and on the real
// ATmegaBOOT: what the frame does around each protocol's quirks.
#include "EmulatedBoard.h"
#include "Memories.h"
#include "Parts.h"
#include "SimulatedChip.h"
#include "Stk500v1Bootloader.h"
#include "Stk500v2Bootloader.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr std::uint8_t kOld = 0x5A;

// The Mega's bootloader erases the n-th page on the n-th write: a file that
// starts at its third page still leaves the first two as they were, and a
// page before one written already is refused, not written over unerased.
TEST(BootloaderProgrammerTest, WiringWritesThePagesInItsOwnOrder)
{
    const CPart* pPart = FindPart("ATmega2560");
    ASSERT_NE(pPart, nullptr);
    const unsigned nPage = pPart->nPageBytes;
    CTempFolder folder;
    const std::string strChip = (folder.Path() / "chip.bin").string();
    {
        CSimulatedChip chip(*pPart);
        for (std::size_t i = 0; i < 4 * nPage; ++i)
            chip.Flash()[i] = kOld;
        std::string strError;
        ASSERT_TRUE(chip.SaveFile(strChip, strError)) << strError;
    }
    CEmulatedBoard board({"--as", "wiring", "--part", "ATmega2560", "--chip", strChip, "--window-ms", "3000"},
                         KORVEX_BOOT_EMUL);
    CStk500v2Bootloader programmer(board.Path(), CStk500v2Bootloader::kDefaultBaud, pPart);
    std::string strWhy;
    ASSERT_TRUE(programmer.Claim(strWhy)) << strWhy;
    std::vector<BYTE> page(nPage);
    for (unsigned i = 0; i < nPage; ++i)
        page[i] = static_cast<BYTE>(i * 7 + 1);
    programmer.WriteFlashPage(2 * nPage, page.data(), nPage);
    EXPECT_EQ(programmer.Fault(), "");
    EXPECT_EQ(programmer.PagesRewritten(), 2u);
    programmer.WriteFlashPage(0, page.data(), nPage);
    EXPECT_NE(programmer.Fault().find("the page at 0x00000 comes after the page at 0x00200 in this connection: "
                                      "nothing was written to it"),
              std::string::npos)
        << programmer.Fault();
    EXPECT_EQ(programmer.Release(), programmer.Fault().empty() ? "" : programmer.Fault());
    board.Stop();

    CSimulatedChip chip(*pPart);
    std::string strError;
    ASSERT_TRUE(chip.LoadFile(strChip, strError)) << strError;
    for (unsigned i = 0; i < 4 * nPage; ++i)
    {
        const BYTE byWanted = i >= 2 * nPage && i < 3 * nPage ? page[i - 2 * nPage] : kOld;
        ASSERT_EQ(chip.Flash()[i], byWanted) << "flash byte " << i;
    }
}

// ATmegaBOOT takes the EEPROM's address in words: a run of bytes from an
// odd address to an even one goes with both neighbours, as they were.
TEST(BootloaderProgrammerTest, AtmegabootEepromRunsKeepTheirNeighbours)
{
    const CPart* pPart = FindPart("ATmega328P");
    ASSERT_NE(pPart, nullptr);
    CEmulatedBoard board({}, KORVEX_BOOTLOADER_HARNESS);
    CStk500v1Bootloader programmer(board.Path(), 57600, pPart);
    const CByteMemory& eeprom = ByteMemoryRow(ByteMemory::Eeprom);
    std::string strWhy;
    ASSERT_TRUE(programmer.Claim(strWhy)) << strWhy;
    ASSERT_TRUE(programmer.Caps().bEeprom);
    for (unsigned i = 0; i < 16; ++i)
        programmer.WriteMemoryByte(eeprom, i, static_cast<BYTE>(0x30 + i));
    ASSERT_EQ(programmer.Release(), "");
    ASSERT_TRUE(programmer.Claim(strWhy)) << strWhy;
    // 3..6 and 9 alone: each run starts and ends on a byte without its neighbour.
    for (unsigned i : {3u, 4u, 5u, 6u, 9u})
        programmer.WriteMemoryByte(eeprom, i, static_cast<BYTE>(0xA0 + i));
    ASSERT_EQ(programmer.Release(), "");
    ASSERT_TRUE(programmer.Claim(strWhy)) << strWhy;
    for (unsigned i = 0; i < 16; ++i)
    {
        const bool bWritten = (i >= 3 && i <= 6) || i == 9;
        EXPECT_EQ(programmer.ReadMemoryByte(eeprom, i), bWritten ? 0xA0 + i : 0x30 + i) << "EEPROM byte " << i;
    }
    EXPECT_EQ(programmer.Release(), "");
}

}  // namespace
