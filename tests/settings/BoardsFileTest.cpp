#include "BoardsFile.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace
{
const std::string kCore = std::string(KORVEX_SETTINGS_DATA_DIR) + "/core";

const CBoard& Board(const CBoardsFile& file, const std::string& strId)
{
    const CBoard* pBoard = file.Find(strId);
    if (!pBoard)
        throw std::runtime_error("no board " + strId);
    return *pBoard;
}
}  // namespace

// A core's boards: a menu's options over the board's keys, the older
// bootloader.path form, and the paths and bytes a burn must not take.
TEST(BoardsFileTest, ReadsBoardsMenusAndRefusesPathsOutsideTheBootloaders)
{
    CBoardsFile file;
    std::string strError;
    ASSERT_TRUE(file.Load(kCore + "/boards.txt", strError)) << strError;
    std::vector<std::string> ids;
    for (const CBoard& board : file.boards)
        ids.push_back(board.strId);
    EXPECT_EQ(ids, (std::vector<std::string>{"tiny", "multi:cpu=fast", "multi:cpu=slow", "up", "abs", "bad", "old163", "noclock"}));

    const CBoard& tiny = Board(file, "tiny");
    EXPECT_EQ(tiny.strName, "Tiny Board");
    EXPECT_EQ(tiny.strMcu, "atmega328p");
    EXPECT_EQ(tiny.nClockKhz, 8000u);
    EXPECT_EQ(tiny.byLowFuse, 0xE2);
    EXPECT_EQ(tiny.byHighFuse, 0xDA);
    EXPECT_EQ(tiny.byExtFuse, 0xFD);
    EXPECT_EQ(tiny.byUnlockBits, 0x3F);
    EXPECT_EQ(tiny.byLockBits, 0x0F);
    EXPECT_EQ(tiny.strBootloaderFile, kCore + "/bootloaders/opt/boot.hex");
    EXPECT_EQ(tiny.strError, "");

    const CBoard& fast = Board(file, "multi:cpu=fast");
    EXPECT_EQ(fast.strName, "Multi (Fast one)");
    EXPECT_EQ(fast.strMcu, "atmega1284p");
    EXPECT_EQ(fast.nClockKhz, 16000u);  // the board's own, no option's
    EXPECT_EQ(fast.byLowFuse, 0xFF);
    const CBoard& slow = Board(file, "multi:cpu=slow");
    EXPECT_EQ(slow.nClockKhz, 1000u);
    EXPECT_EQ(slow.strBootloaderFile, kCore + "/bootloaders/opt/boot.hex");
    EXPECT_TRUE(std::filesystem::exists(slow.strBootloaderFile));

    for (const char* pszId : {"up", "abs"})
    {
        EXPECT_EQ(Board(file, pszId).strBootloaderFile, "") << pszId;
        EXPECT_NE(Board(file, pszId).strError.find("leaves the core's bootloaders folder"), std::string::npos)
            << pszId;
    }
    EXPECT_EQ(Board(file, "bad").strError, "bootloader.low_fuses=0x1FF is no byte");
}

TEST(BoardsFileTest, AFileThatCannotBeReadIsSaid)
{
    CBoardsFile file;
    std::string strError;
    EXPECT_FALSE(file.Load(kCore + "/missing.txt", strError));
    EXPECT_EQ(strError, "Cannot read the boards file " + kCore + "/missing.txt.");
}

// Debian's arduino-core-avr, as the IDE reads it: the Uno's bytes and the
// Nano's old-bootloader option.
TEST(BoardsFileTest, DebiansArduinoCore)
{
    const std::string strFile = "/usr/share/arduino/hardware/arduino/avr/boards.txt";
    ASSERT_TRUE(std::filesystem::exists(strFile)) << "install arduino-core-avr (scripts/install-deps.sh)";
    CBoardsFile file;
    std::string strError;
    ASSERT_TRUE(file.Load(strFile, strError)) << strError;
    const CBoard& uno = Board(file, "uno");
    EXPECT_EQ(uno.byLowFuse, 0xFF);
    EXPECT_EQ(uno.byHighFuse, 0xDE);
    EXPECT_EQ(uno.byExtFuse, 0xFD);
    EXPECT_EQ(uno.nClockKhz, 16000u);
    const CBoard& nano = Board(file, "nano:cpu=atmega328old");
    EXPECT_EQ(nano.byHighFuse, 0xDA);
    EXPECT_EQ(nano.byLockBits, 0x0F);
    EXPECT_EQ(nano.strBootloaderFile,
              "/usr/share/arduino/hardware/arduino/avr/bootloaders/atmega/ATmegaBOOT_168_atmega328.hex");
}
