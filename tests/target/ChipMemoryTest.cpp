#include "PinDriver.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
constexpr int kPageBytes = static_cast<int>(kAtmega163Part.nPageBytes);
constexpr int kFlashBytes = static_cast<int>(kAtmega163Part.nFlashBytes);

class ChipMemoryTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_pins.Enable()); }

    std::uint8_t Read(const Bytes4& instruction) { return m_pins.Exchange(instruction)[3]; }
    void Send(const Bytes4& instruction) { m_pins.Exchange(instruction); }

    CSimulatedChip m_chip;
    CPinDriver m_pins{m_chip};
};

TEST_F(ChipMemoryTest, ReadsFlashByWordAddressLowByteFirst)
{
    auto& flash = m_chip.Flash();
    for (int i = 0; i < kFlashBytes; ++i)
        flash[i] = static_cast<std::uint8_t>(i * 7 ^ (i >> 8));
    for (int nAddress : {0, 1, 0x0100, 0x0101, 0x1234, 0x2345, 0x3FFE, 0x3FFF})
        EXPECT_EQ(Read(ReadFlash(nAddress)), flash[nAddress]) << std::hex << nAddress;
}

TEST_F(ChipMemoryTest, PageWriteTakesLoadedWordsAndLeavesTheOthers)
{
    constexpr int kPage = 5;
    constexpr int kFirst = kPage * kPageBytes;
    auto& flash = m_chip.Flash();
    flash[kFirst + 60] = 0x3C;
    const auto before = flash;

    // Only the low 6 bits of a load's word address pick the place in the buffer,
    // and only bits 12-6 of the write's address pick the page.
    constexpr int kElsewhere = 0x1FC0 * 2;  // word 0 of the last page
    Send(LoadPage(kElsewhere + 2, 0x12));
    Send(LoadPage(kElsewhere + 3, 0x34));
    Send(WritePage(kPage * 64 + 17));

    std::vector<int> changed;
    for (int i = 0; i < kFlashBytes; ++i)
        if (flash[i] != before[i])
            changed.push_back(i);
    EXPECT_EQ(changed, (std::vector<int>{kFirst + 2, kFirst + 3}));
    EXPECT_EQ(flash[kFirst + 2], 0x12);
    EXPECT_EQ(flash[kFirst + 3], 0x34);

    // The buffer is blank again: a write without loads changes nothing.
    Send(WritePage(0));
    EXPECT_EQ(flash[2], 0xFF);
    EXPECT_EQ(Read(ReadFlash(kFirst + 3)), 0x34);
}

struct AndCase
{
    std::uint8_t byOld;
    std::uint8_t byLoaded;
    std::uint8_t byAfter;
};

class ChipPageAndTest : public ChipMemoryTest, public ::testing::WithParamInterface<AndCase>
{
};

TEST_P(ChipPageAndTest, WriteWithoutEraseOnlyClearsBits)
{
    m_chip.Flash()[0x101] = GetParam().byOld;
    Send(LoadPage(0x101, GetParam().byLoaded));
    Send(WritePage(0x80));
    EXPECT_EQ(m_chip.Flash()[0x101], GetParam().byAfter);
}

INSTANTIATE_TEST_SUITE_P(Cells, ChipPageAndTest,
                         ::testing::Values(AndCase{0xFF, 0x3C, 0x3C}, AndCase{0xF0, 0x3C, 0x30},
                                           AndCase{0x0F, 0xF0, 0x00}, AndCase{0x00, 0xFF, 0x00}),
                         [](const ::testing::TestParamInfo<AndCase>& info) {
                             return "Old" + std::to_string(info.param.byOld) + "Loaded" +
                                    std::to_string(info.param.byLoaded);
                         });

TEST_F(ChipMemoryTest, ChipEraseBlanksFlashEepromAndLockButKeepsFuses)
{
    m_chip.Flash()[0x2000] = 0x00;
    m_chip.Eeprom()[0x1FF] = 0x00;
    Send(WriteFuseLow(0xE1));
    Send(WriteFuseHigh(0xFA));
    Send(WriteLock(0xFC));

    Send(kChipErase);
    EXPECT_EQ(m_chip.Flash()[0x2000], 0xFF);
    EXPECT_EQ(m_chip.Eeprom()[0x1FF], 0xFF);
    EXPECT_EQ(Read(kReadLock), 0xFF);
    EXPECT_EQ(Read(kReadFuseLow), 0xF1);
    EXPECT_EQ(Read(kReadFuseHigh), 0xFA);
}

TEST_F(ChipMemoryTest, EepromHasNineAddressBitsAndWritesReplace)
{
    const std::vector<std::pair<int, std::uint8_t>> writes{{0x000, 0x11}, {0x0FF, 0x22}, {0x100, 0x33}, {0x1FF, 0x44}};
    for (const auto& [nAddress, byValue] : writes)
        Send(WriteEeprom(nAddress, byValue));
    for (const auto& [nAddress, byValue] : writes)
        EXPECT_EQ(Read(ReadEeprom(nAddress)), byValue) << nAddress;

    Send(WriteEeprom(0x1FF, 0x00));
    Send(WriteEeprom(0x1FF, 0xA5));
    EXPECT_EQ(Read(ReadEeprom(0x1FF)), 0xA5);
}

struct ReadOnlyCase
{
    Bytes4 instruction;
    std::uint8_t byValue;
};

class ChipReadOnlyTest : public ChipMemoryTest, public ::testing::WithParamInterface<ReadOnlyCase>
{
};

TEST_P(ChipReadOnlyTest, AnswersInTheFourthSlot)
{
    EXPECT_EQ(Read(GetParam().instruction), GetParam().byValue);
}

INSTANTIATE_TEST_SUITE_P(SignatureAndCalibration, ChipReadOnlyTest,
                         ::testing::Values(ReadOnlyCase{{0x30, 0x00, 0x00, 0x00}, 0x1E},
                                           ReadOnlyCase{{0x30, 0x00, 0x01, 0x00}, 0x94},
                                           ReadOnlyCase{{0x30, 0x00, 0x02, 0x00}, 0x02},
                                           ReadOnlyCase{{0x30, 0x00, 0x03, 0x00}, 0xFF},
                                           ReadOnlyCase{{0x38, 0x00, 0x00, 0x00}, 0xA5},
                                           ReadOnlyCase{kReadFuseLow, 0xF2},
                                           ReadOnlyCase{kReadFuseHigh, 0xFF},
                                           ReadOnlyCase{kReadLock, 0xFF}),
                         [](const ::testing::TestParamInfo<ReadOnlyCase>& info) {
                             std::string strName = "Read";
                             for (const auto by : info.param.instruction)
                                 strName += "_" + std::to_string(by);
                             return strName;
                         });

// Fuse writes replace the byte; the unused bits read as 1 whatever is stored.
struct FuseCase
{
    bool bHigh;
    std::uint8_t byWritten;
    std::uint8_t byRead;
};

class ChipFuseTest : public ChipMemoryTest, public ::testing::WithParamInterface<FuseCase>
{
};

TEST_P(ChipFuseTest, UnusedBitsReadAsOne)
{
    const FuseCase& c = GetParam();
    Send(c.bHigh ? WriteFuseHigh(0x00) : WriteFuseLow(0x00));
    Send(c.bHigh ? WriteFuseHigh(c.byWritten) : WriteFuseLow(c.byWritten));
    EXPECT_EQ(Read(c.bHigh ? kReadFuseHigh : kReadFuseLow), c.byRead);

    // Also when the stored byte has them cleared (a chip file can hold anything).
    (c.bHigh ? m_chip.FuseHigh() : m_chip.FuseLow()) = c.byWritten;
    EXPECT_EQ(Read(c.bHigh ? kReadFuseHigh : kReadFuseLow), c.byRead);
}

INSTANTIATE_TEST_SUITE_P(Masks, ChipFuseTest,
                         ::testing::Values(FuseCase{false, 0x00, 0x30}, FuseCase{false, 0xE1, 0xF1},
                                           FuseCase{false, 0xCF, 0xFF}, FuseCase{false, 0xF2, 0xF2},
                                           FuseCase{true, 0x00, 0xF8}, FuseCase{true, 0x05, 0xFD},
                                           FuseCase{true, 0xFF, 0xFF}),
                         [](const ::testing::TestParamInfo<FuseCase>& info) {
                             return std::string(info.param.bHigh ? "High" : "Low") + "Written" +
                                    std::to_string(info.param.byWritten);
                         });

TEST_F(ChipMemoryTest, LockWritesOnlyProgramBitsUntilErase)
{
    Send(WriteLock(0xFE));
    EXPECT_EQ(Read(kReadLock), 0xFE);
    Send(WriteLock(0xFD));
    EXPECT_EQ(Read(kReadLock), 0xFC);
    Send(WriteLock(0xFF));
    EXPECT_EQ(Read(kReadLock), 0xFC);
    Send(WriteLock(0x00));
    EXPECT_EQ(Read(kReadLock), 0xC0);
    Send(kChipErase);
    EXPECT_EQ(Read(kReadLock), 0xFF);
}

// The ATtiny26 takes Write Lock bits as AC 1111 11ii xx xx, its lock bits in
// the second byte, and leaves them at the form the other parts take (the bits
// in the fourth byte): a programmer that sends the wrong one is caught.
TEST(ChipLockFormTest, TheAttiny26TakesItsLockBitsFromTheSecondByteOnly)
{
    CSimulatedChip chip(*FindPart("ATtiny26"));
    CPinDriver pins{chip};
    ASSERT_TRUE(pins.Enable());
    pins.Exchange(WriteLock(0xFC));
    EXPECT_EQ(pins.Exchange(kReadLock)[3], 0xFF);
    pins.Exchange({0xAC, 0xFE, 0x00, 0x00});
    EXPECT_EQ(pins.Exchange(kReadLock)[3], 0xFE);
    // Only programmed: LB2 alone now leaves LB1 programmed too.
    pins.Exchange({0xAC, 0xFD, 0x00, 0xFF});
    EXPECT_EQ(pins.Exchange(kReadLock)[3], 0xFC);
}

struct LockCase
{
    std::uint8_t byLock;  // fourth byte of the lock write
    bool bReadsBlank;     // flash and EEPROM reads give 0xFF
    bool bWritesBlocked;  // page, EEPROM and fuse writes change nothing
};

class ChipLockTest : public ChipMemoryTest, public ::testing::WithParamInterface<LockCase>
{
};

TEST_P(ChipLockTest, ModeGuardsReadsAndWrites)
{
    const LockCase& c = GetParam();
    m_chip.Flash()[10] = 0x5A;
    m_chip.Eeprom()[3] = 0x66;
    Send(WriteLock(c.byLock));

    EXPECT_EQ(Read(ReadFlash(10)), c.bReadsBlank ? 0xFF : 0x5A);
    EXPECT_EQ(Read(ReadEeprom(3)), c.bReadsBlank ? 0xFF : 0x66);
    EXPECT_EQ(Read({0x30, 0x00, 0x00, 0x00}), 0x1E);

    Send(LoadPage(0, 0x00));
    Send(WritePage(0));
    Send(WriteEeprom(4, 0x00));
    Send(WriteFuseLow(0xE0));
    Send(WriteFuseHigh(0xF8));
    EXPECT_EQ(m_chip.Flash()[0], c.bWritesBlocked ? 0xFF : 0x00);
    EXPECT_EQ(m_chip.Eeprom()[4], c.bWritesBlocked ? 0xFF : 0x00);
    EXPECT_EQ(m_chip.FuseLow(), c.bWritesBlocked ? 0xF2 : 0xF0);
    EXPECT_EQ(m_chip.FuseHigh(), c.bWritesBlocked ? 0xFF : 0xF8);

    // Erase always works and lifts the lock.
    Send(kChipErase);
    Send(WriteEeprom(4, 0x00));
    EXPECT_EQ(m_chip.Eeprom()[4], 0x00);
}

INSTANTIATE_TEST_SUITE_P(Modes, ChipLockTest,
                         ::testing::Values(LockCase{0xFF, false, false},  // 11: no lock
                                           LockCase{0xFE, false, true},   // 10: programming locked
                                           LockCase{0xFC, true, true},    // 00: verification locked too
                                           LockCase{0xFD, true, true},    // 01: no mode of its own
                                           LockCase{0xC3, false, false}),  // boot lock bits only
                         [](const ::testing::TestParamInfo<LockCase>& info) {
                             return "LockByte" + std::to_string(info.param.byLock);
                         });

TEST_F(ChipMemoryTest, StuckFlashByteReadsItsValueWhateverIsWritten)
{
    m_chip.SetStuckFlashByte(100, 0x42);
    EXPECT_EQ(Read(ReadFlash(100)), 0x42);
    Send(LoadPage(100, 0x00));
    Send(LoadPage(101, 0x00));
    Send(WritePage(50));
    EXPECT_EQ(Read(ReadFlash(100)), 0x42);
    EXPECT_EQ(m_chip.Flash()[100], 0xFF);
    EXPECT_EQ(Read(ReadFlash(101)), 0x00);
    Send(kChipErase);
    EXPECT_EQ(Read(ReadFlash(100)), 0x42);

    m_chip.ClearStuckFlashBytes();
    EXPECT_EQ(Read(ReadFlash(100)), 0xFF);
}
}  // namespace
