#include "BurnerFixture.h"

#include <fstream>
#include <iterator>

namespace
{
std::string Fixture(const std::string& strName)
{
    return std::string(KORVEX_FIXTURES_DIR) + "/" + strName;
}

std::vector<std::uint8_t> ReadBinary(const std::string& strPath)
{
    std::ifstream file(strPath, std::ios::binary);
    EXPECT_TRUE(file) << "missing fixture " << strPath;
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}
}  // namespace

class FirmwareTest : public BurnerTest, public ::testing::WithParamInterface<const char*>
{
};

// Real firmware: open the file as the button does, Auto, and the chip holds the
// image: the file's bytes, and 0xFF wherever the file gives none, in gaps as
// beyond its end (the avr-objcopy twin has its gaps filled with 0xFF).
TEST_P(FirmwareTest, AutoLeavesTheLoadedImageInTheChip)
{
    const std::string strName = GetParam();
    const std::vector<std::uint8_t> binary = ReadBinary(Fixture(strName + ".bin"));
    ASSERT_FALSE(binary.empty());
    m_chip.Flash().fill(0x00);
    m_burner.LoadFlashFile(Fixture(strName + ".hex"));
    ASSERT_EQ(m_panel.m_strText, "Load Hex File Ok");
    ASSERT_EQ(m_burner.Flash().m_nLastAddress + 1, binary.size());
    m_burner.OnAuto();

    EXPECT_TRUE(m_panel.MessageBoxes().empty());
    EXPECT_EQ(m_panel.m_strText, "Verfify Ok");
    EXPECT_FALSE(m_burner.m_bFailed);
    for (std::size_t a = 0; a < kAtmega163Part.nFlashBytes; ++a)
    {
        const std::uint8_t byExpected = a < binary.size() ? binary[a] : 0xFF;
        ASSERT_EQ(m_chip.Flash()[a], byExpected) << strName << " flash byte " << a;
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FirmwareTest, ::testing::Values("blink", "uart_table", "merged"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// The boot loader at 0x3C00 and the application at 0: their three pages are
// written, none of the 117 between them.
TEST_F(BurnerTest, ProgramOfABootLoaderAndItsApplicationWritesTheirPagesOnly)
{
    m_burner.LoadFlashFile(Fixture("merged.hex"));
    ASSERT_EQ(m_panel.m_strText, "Load Hex File Ok");

    m_burner.OnProgram();

    Instructions writes;
    for (const Instruction& i : m_bench.Instructions())
        if (i[0] == 0x4C)
            writes.push_back(i);
    EXPECT_EQ(writes, (Instructions{{0x4C, 0x00, 0x00, 0x00}, {0x4C, 0x00, 0x40, 0x00}, {0x4C, 0x1E, 0x00, 0x00}}));
    EXPECT_EQ(m_panel.m_strText, "Program Flash Ok");
}

TEST_F(BurnerTest, OpenHexFileLoadsTheChosenFileAndFillsTheBar)
{
    m_burner.LoadFlashFile(Fixture("blink.hex"));

    EXPECT_EQ(m_panel.m_events,
              (Lines{"bar:0/1", "bar:1/1", "text:Load Hex File Ok"}));
    EXPECT_EQ(m_burner.Flash().m_nLastAddress, 131u);
    EXPECT_EQ(m_bench.m_watch.m_nAccesses, 0u);
    EXPECT_FALSE(m_burner.m_bFailed);
}

// With the part known, a file too big for its flash is refused as it is
// opened: no "Load Hex File Ok" before the refusal, nothing loaded.
TEST_F(BurnerTest, OpenHexFileTooBigForThePartIsRefusedWithoutItsOk)
{
    m_burner.LoadFlashFile(Fixture("part_blink_atmega32.hex"));

    EXPECT_EQ(m_panel.m_events, (Lines{"bar:0/1", "box:Error! The Hex File does not fit the 16 KB flash: its data "
                                                  "reach address 0x7FFF, the flash ends at 0x3FFF."}));
    EXPECT_FALSE(m_burner.Flash().m_bImageLoaded);
    EXPECT_EQ(m_bench.m_watch.m_nAccesses, 0u);
    EXPECT_TRUE(m_burner.m_bFailed);
}

TEST_F(BurnerTest, OpenHexFileThatDoesNotLoadLeavesTheBarEmptyAndCountsAsAFailure)
{
    m_burner.LoadFlashFile(Fixture("no-such-file.hex"));

    ASSERT_EQ(m_panel.MessageBoxes().size(), 1u);
    EXPECT_NE(m_panel.MessageBoxes()[0].find("no-such-file.hex"), std::string::npos);
    EXPECT_EQ(m_panel.Only("bar:"), Lines{"0/1"});
    EXPECT_TRUE(m_panel.Texts().empty());
    EXPECT_TRUE(m_burner.m_bFailed);
}
