#include "UpdiOperations.h"
#include "TestPattern.h"
#include "UpdiParts.h"
#include "UpdiProgrammer.h"

#include "RecordingPanel.h"
#include "TempFolder.h"
#include "UpdiEmulator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

// The UPDI operations through our SerialUPDI programmer on the simulated
// chip behind the adapter emulation: what reaches the chip is read from its
// memory file, what the user is told from the recording panel.
namespace
{

// An Intel HEX file of aby at nAddress, 16 bytes a record.
std::string HexOf(unsigned nAddress, const std::vector<std::uint8_t>& aby)
{
    std::string strHex;
    for (unsigned nAt = 0; nAt < aby.size(); nAt += 16)
    {
        const unsigned nCount = std::min<unsigned>(16, static_cast<unsigned>(aby.size()) - nAt);
        const unsigned nRecord = nAddress + nAt;
        char sz[16];
        std::snprintf(sz, sizeof sz, ":%02X%04X00", nCount, nRecord);
        strHex += sz;
        unsigned nSum = nCount + (nRecord >> 8) + (nRecord & 0xFF);
        for (unsigned n = 0; n < nCount; ++n)
        {
            std::snprintf(sz, sizeof sz, "%02X", aby[nAt + n]);
            strHex += sz;
            nSum += aby[nAt + n];
        }
        std::snprintf(sz, sizeof sz, "%02X\n", (0x100 - (nSum & 0xFF)) & 0xFF);
        strHex += sz;
    }
    return strHex + ":00000001FF\n";
}

bool Contains(const std::vector<std::string>& lines, const std::string& strPart)
{
    return std::ranges::any_of(lines, [&](const std::string& str) { return str.find(strPart) != std::string::npos; });
}

class UpdiBurnerTest : public ::testing::Test
{
protected:
    // The emulation of strPart; a programmer and the operations on it.
    void Start(const char* pszPart, const CUpdiPart* pChosen = nullptr, bool bForce = false)
    {
        m_pPart = FindUpdiPart(pszPart);
        m_pAdapter = std::make_unique<CEmulatedAdapter>(pszPart, File("chip.bin"));
        ASSERT_FALSE(m_pAdapter->Pty().empty());
        m_pProgrammer = std::make_unique<CUpdiProgrammer>(m_pAdapter->Pty(), 115200);
        m_pBurner = std::make_unique<CUpdiBurner>(*m_pProgrammer, m_panel, pChosen, bForce);
    }
    // Another run on the same chip, as a new command line would make.
    void Again(bool bForce)
    {
        m_pProgrammer = std::make_unique<CUpdiProgrammer>(m_pAdapter->Pty(), 115200);
        m_pBurner = std::make_unique<CUpdiBurner>(*m_pProgrammer, m_panel, nullptr, bForce);
        m_panel.ClearEvents();
    }
    std::string File(const char* pszName) const { return (m_folder.Path() / pszName).string(); }
    std::string Write(const char* pszName, const std::vector<std::uint8_t>& aby) const
    {
        std::ofstream(File(pszName), std::ios::binary).write(reinterpret_cast<const char*>(aby.data()),
                                                             static_cast<std::streamsize>(aby.size()));
        return File(pszName);
    }
    std::vector<std::uint8_t> ChipFlash()
    {
        const std::vector<std::uint8_t> abyChip = m_pAdapter->Stop();
        return {abyChip.begin(), abyChip.begin() + std::min<std::size_t>(abyChip.size(), m_pPart->nFlashBytes)};
    }

    CTempFolder m_folder;
    CRecordingPanel m_panel;
    const CUpdiPart* m_pPart = nullptr;
    std::unique_ptr<CEmulatedAdapter> m_pAdapter;
    std::unique_ptr<CUpdiProgrammer> m_pProgrammer;
    std::unique_ptr<CUpdiBurner> m_pBurner;
};
}  // namespace

// Program erases and writes the pages the file touches, nothing else: a page
// written over old bytes without its erase would hold their AND.
TEST_F(UpdiBurnerTest, ProgramRewritesTheFilesPagesAndKeepsTheRest)
{
    Start("ATtiny1614");
    const std::vector<std::uint8_t> abyOld = TestPattern(16384, 1);
    m_pBurner->Auto(Write("old.bin", abyOld));
    ASSERT_FALSE(m_pBurner->Failed()) << ::testing::PrintToString(m_panel.MessageBoxes());
    // A HEX file of one page's bytes, at the fourth page.
    const std::vector<std::uint8_t> abyPage = TestPattern(64, 2);
    std::ofstream(File("page.hex")) << HexOf(192, abyPage);
    m_pBurner->Program(File("page.hex"));
    ASSERT_FALSE(m_pBurner->Failed()) << ::testing::PrintToString(m_panel.MessageBoxes());
    std::vector<std::uint8_t> abyWanted = abyOld;
    std::copy(abyPage.begin(), abyPage.end(), abyWanted.begin() + 192);
    EXPECT_EQ(ChipFlash(), abyWanted);
}

// Before anything is written: a file past the part's flash, and a part
// named that is not the chip's.
TEST_F(UpdiBurnerTest, AFileOrAPartThatDoesNotFitIsRefusedBeforeAnyWrite)
{
    Start("ATtiny412");
    m_pBurner->Program(Write("big.bin", TestPattern(4096 + 64, 3)));
    EXPECT_TRUE(m_pBurner->Failed());
    EXPECT_TRUE(Contains(m_panel.MessageBoxes(), "4 KB flash of the ATtiny412")) << ::testing::PrintToString(m_panel.MessageBoxes());
    m_pBurner = std::make_unique<CUpdiBurner>(*m_pProgrammer, m_panel, FindUpdiPart("ATtiny1614"), false);
    m_pBurner->Program(Write("small.bin", TestPattern(64, 4)));
    EXPECT_TRUE(m_pBurner->Failed());
    EXPECT_TRUE(Contains(m_panel.MessageBoxes(), "is the ATtiny412's, not the ATtiny1614's"));
    const std::vector<std::uint8_t> abyFlash = ChipFlash();
    EXPECT_TRUE(std::ranges::all_of(abyFlash, [](std::uint8_t by) { return by == 0xFF; }));
}

// Verify counts the bytes that differ and names the first.
TEST_F(UpdiBurnerTest, VerifyNamesTheCountAndTheFirstDifference)
{
    Start("ATtiny1614");
    std::vector<std::uint8_t> aby = TestPattern(1000, 5);
    m_pBurner->Auto(Write("image.bin", aby));
    ASSERT_FALSE(m_pBurner->Failed());
    aby[0x123] ^= 0x10;
    aby[0x300] ^= 0x01;
    m_pBurner->Verify(Write("other.bin", aby));
    EXPECT_TRUE(m_pBurner->Failed());
    char szFirst[200];
    std::snprintf(szFirst, sizeof szFirst, "2 bytes of the 16 KB flash of the ATtiny1614 differ from the file; the "
                  "first at 0x0123: the chip holds %02X, the file %02X", aby[0x123] ^ 0x10, aby[0x123]);
    EXPECT_TRUE(Contains(m_panel.MessageBoxes(), szFirst)) << ::testing::PrintToString(m_panel.MessageBoxes());
}

// Past 64 KB (an AVR128Dx's flash) the first difference is named by its whole
// address, not by its low 16 bits.
TEST_F(UpdiBurnerTest, VerifyNamesADifferencePast64KilobytesByItsWholeAddress)
{
    Start("AVR128DA28");
    std::vector<std::uint8_t> aby = TestPattern(64, 3);
    const auto HexAbove64K = [&](const std::vector<std::uint8_t>& abyData) {
        std::string strHex = HexOf(0x0100, abyData);
        return ":020000040001F9\n" + strHex;  // extended linear address 0x10000
    };
    std::ofstream(File("high.hex")) << HexAbove64K(aby);
    m_pBurner->Auto(File("high.hex"));
    ASSERT_FALSE(m_pBurner->Failed()) << ::testing::PrintToString(m_panel.MessageBoxes());
    const std::uint8_t byChip = aby[0x23];
    aby[0x23] ^= 0x40;
    std::ofstream(File("other.hex")) << HexAbove64K(aby);
    m_pBurner->Verify(File("other.hex"));
    EXPECT_TRUE(m_pBurner->Failed());
    char szFirst[120];
    std::snprintf(szFirst, sizeof szFirst, "the first at 0x010123: the chip holds %02X, the file %02X", byChip, aby[0x23]);
    EXPECT_TRUE(Contains(m_panel.MessageBoxes(), szFirst)) << ::testing::PrintToString(m_panel.MessageBoxes());
}

// A locked chip: every operation but erase is refused, saying that opening
// it erases everything; with --force it is erased first, and said so.
TEST_F(UpdiBurnerTest, ALockedChipIsErasedOnlyWhenAsked)
{
    Start("ATtiny412");
    m_pBurner->Auto(Write("first.bin", TestPattern(4096, 6)));
    m_pBurner->WriteLock(0x00);
    ASSERT_FALSE(m_pBurner->Failed()) << ::testing::PrintToString(m_panel.MessageBoxes());
    EXPECT_TRUE(Contains(m_panel.Only("note:"), "locks the ATtiny412"));

    Again(false);
    const std::vector<std::uint8_t> abyImage = TestPattern(256, 7);
    m_pBurner->Program(Write("second.bin", abyImage));
    EXPECT_TRUE(m_pBurner->Failed());
    EXPECT_TRUE(Contains(m_panel.MessageBoxes(), "erases everything"));
    EXPECT_TRUE(m_panel.Only("note:").empty()) << "nothing was erased";

    Again(true);
    CUpdiChipInfo info;
    EXPECT_FALSE(m_pBurner->ReadInfo(info)) << "info reads, it never erases";
    EXPECT_TRUE(Contains(m_panel.MessageBoxes(), "Give erase to do it."));
    EXPECT_TRUE(m_panel.Only("note:").empty());
    m_pBurner->Program(File("second.bin"));
    EXPECT_FALSE(m_pBurner->Failed()) << ::testing::PrintToString(m_panel.MessageBoxes());
    EXPECT_TRUE(Contains(m_panel.Only("note:"), "erases everything"));
    const std::vector<std::uint8_t> abyChip = m_pAdapter->Stop();
    ASSERT_EQ(abyChip.size(), static_cast<std::size_t>(m_pPart->nFlashBytes + m_pPart->nEepromBytes + m_pPart->nUserRowBytes + m_pPart->nFuseBytes + m_pPart->nLockBytes));
    EXPECT_TRUE(std::equal(abyImage.begin(), abyImage.end(), abyChip.begin()));
    EXPECT_EQ(abyChip[256], 0xFF) << "the rest of the flash erased";
    EXPECT_EQ(abyChip.back(), 0xC5) << "the lock open";
}

// NVM P:2 (AVR DA): the user row is flash there, erased whole; a file of
// some of its bytes leaves the others as they were. The EEPROM, a byte at a
// time, keeps the bytes between the file's.
TEST_F(UpdiBurnerTest, AnNvmP2ChipKeepsTheBytesAFileDoesNotGive)
{
    Start("AVR128DA28");
    const std::vector<std::uint8_t> abyRow = TestPattern(32, 8);
    const std::vector<std::uint8_t> abyEeprom = TestPattern(512, 9);
    m_pBurner->WriteFile(MappedMemory::UserRow, Write("row.bin", abyRow));
    m_pBurner->WriteFile(MappedMemory::Eeprom, Write("eeprom.bin", abyEeprom));
    ASSERT_FALSE(m_pBurner->Failed()) << ::testing::PrintToString(m_panel.MessageBoxes());
    const std::vector<std::uint8_t> abyFew = {0x11, 0x22, 0x33, 0x44};
    std::ofstream(File("few.hex")) << HexOf(8, abyFew);
    m_pBurner->WriteFile(MappedMemory::UserRow, File("few.hex"));
    m_pBurner->WriteFile(MappedMemory::Eeprom, File("few.hex"));
    ASSERT_FALSE(m_pBurner->Failed()) << ::testing::PrintToString(m_panel.MessageBoxes());
    std::vector<std::uint8_t> abyRowWanted = abyRow;
    std::vector<std::uint8_t> abyEepromWanted = abyEeprom;
    std::copy(abyFew.begin(), abyFew.end(), abyRowWanted.begin() + 8);
    std::copy(abyFew.begin(), abyFew.end(), abyEepromWanted.begin() + 8);
    const std::vector<std::uint8_t> abyChip = m_pAdapter->Stop();
    ASSERT_EQ(abyChip.size(), static_cast<std::size_t>(m_pPart->nFlashBytes + 512 + 32 + 9 + 4));
    EXPECT_EQ(std::vector<std::uint8_t>(abyChip.begin() + m_pPart->nFlashBytes, abyChip.begin() + m_pPart->nFlashBytes + 512),
              abyEepromWanted);
    EXPECT_EQ(std::vector<std::uint8_t>(abyChip.begin() + m_pPart->nFlashBytes + 512,
                                        abyChip.begin() + m_pPart->nFlashBytes + 512 + 32),
              abyRowWanted);
}
