#include "PinDriver.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace
{
namespace fs = std::filesystem;

constexpr std::size_t kEepromOffset = kAtmega163Part.nFlashBytes;
constexpr std::size_t kLockOffset = kEepromOffset + kAtmega163Part.nEepromBytes;

std::vector<std::uint8_t> ReadAll(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void WriteAll(const fs::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

ino_t Inode(const fs::path& path)
{
    struct stat st{};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_ino;
}

class ChipFileTest : public ::testing::Test
{
protected:
    void SetUp() override { m_file = m_dir / "chip.bin"; }

    std::unique_ptr<CSimulatedChip> Attach(const fs::path& path)
    {
        auto pChip = std::make_unique<CSimulatedChip>();
        std::string strError;
        EXPECT_TRUE(pChip->AttachFile(path.string(), strError)) << strError;
        return pChip;
    }

    // Programs a little of every memory through the pins.
    static void Program(CSimulatedChip& chip)
    {
        CPinDriver pins(chip);
        ASSERT_TRUE(pins.Enable());
        pins.Exchange(LoadPage(0x3F00, 0x12));
        pins.Exchange(LoadPage(0x3F01, 0x34));
        pins.Exchange(WritePage(0x3F00 / 2));
        pins.Exchange(WriteEeprom(0x1FE, 0x56));
        pins.Exchange(WriteFuseLow(0xE4));
        pins.Exchange(WriteFuseHigh(0xFA));
        pins.Exchange(WriteLock(0xFE));
    }

    CTempFolder m_dir{"korvex-chipfile"};
    fs::path m_file;
};

TEST_F(ChipFileTest, MemoriesSurviveInTheFileLayout)
{
    auto pChip = Attach(m_file);
    Program(*pChip);
    EXPECT_FALSE(fs::exists(m_file));  // written when the chip leaves programming mode
    CPinDriver(*pChip).Release();
    EXPECT_EQ(pChip->SaveError(), "");

    const std::vector<std::uint8_t> bytes = ReadAll(m_file);
    ASSERT_EQ(bytes.size(), CSimulatedChip::FileBytes(kAtmega163Part));
    EXPECT_EQ(bytes[0x3F00], 0x12);
    EXPECT_EQ(bytes[0x3F01], 0x34);
    EXPECT_EQ(bytes[0x3EFF], 0xFF);
    EXPECT_EQ(bytes[kEepromOffset + 0x1FE], 0x56);
    EXPECT_EQ(bytes[kLockOffset], 0xFE);
    EXPECT_EQ(bytes[kLockOffset + 1], 0xF4);
    EXPECT_EQ(bytes[kLockOffset + 2], 0xFA);

    auto pAgain = Attach(m_file);
    EXPECT_EQ(pAgain->Flash(), pChip->Flash());
    EXPECT_EQ(pAgain->Eeprom(), pChip->Eeprom());
    EXPECT_EQ(pAgain->LockByte(), 0xFE);
    EXPECT_EQ(pAgain->FuseLow(), 0xF4);
    EXPECT_EQ(pAgain->FuseHigh(), 0xFA);
    EXPECT_EQ(m_dir.Entries(), std::vector<std::string>{"chip.bin"});  // no temporary file left
}

TEST_F(ChipFileTest, SavesByReplacingTheFileOnlyWhenSomethingChanged)
{
    {
        auto pChip = Attach(m_file);
        Program(*pChip);
    }  // the destructor saves what leaving reset did not
    ASSERT_TRUE(fs::exists(m_file));
    const ino_t nFirst = Inode(m_file);

    auto pChip = Attach(m_file);
    CPinDriver pins(*pChip);
    ASSERT_TRUE(pins.Enable());
    pins.Exchange(ReadEeprom(0x1FE));
    pins.Release();
    EXPECT_EQ(Inode(m_file), nFirst);

    ASSERT_TRUE(pins.Enable());
    pins.Exchange(kChipErase);
    pins.Release();
    // A new file renamed over the old one, never the old one rewritten in place.
    EXPECT_NE(Inode(m_file), nFirst);
    EXPECT_EQ(ReadAll(m_file)[kLockOffset], 0xFF);
    EXPECT_EQ(m_dir.Entries(), std::vector<std::string>{"chip.bin"});

    const ino_t nSecond = Inode(m_file);
    ASSERT_TRUE(pins.Enable());
    pins.Release();
    EXPECT_EQ(Inode(m_file), nSecond);
}

TEST_F(ChipFileTest, MissingFileIsANewChipAndItsFolderIsMadeOnSave)
{
    const fs::path file = m_dir / "a" / "b" / "chip.bin";
    auto pChip = std::make_unique<CSimulatedChip>();
    pChip->Eeprom()[0] = 0x00;
    std::string strError;
    ASSERT_TRUE(pChip->AttachFile(file.string(), strError)) << strError;
    EXPECT_EQ(pChip->Eeprom()[0], 0xFF);
    EXPECT_EQ(pChip->FuseLow(), kAtmega163Part.low.byFactory);
    EXPECT_FALSE(fs::exists(file.parent_path()));

    Program(*pChip);
    pChip.reset();
    EXPECT_EQ(ReadAll(file).size(), CSimulatedChip::FileBytes(kAtmega163Part));
}

class ChipWrongSizeTest : public ChipFileTest, public ::testing::WithParamInterface<std::size_t>
{
};

TEST_P(ChipWrongSizeTest, IsRefusedAndLeftAlone)
{
    const std::vector<std::uint8_t> original(GetParam(), 0x5A);
    WriteAll(m_file, original);

    {
        CSimulatedChip chip;
        std::string strError;
        EXPECT_FALSE(chip.AttachFile(m_file.string(), strError));
        EXPECT_NE(strError.find(m_file.string()), std::string::npos) << strError;
        EXPECT_NE(strError.find(" " + std::to_string(GetParam()) + " bytes"), std::string::npos) << strError;
        EXPECT_NE(strError.find(std::to_string(CSimulatedChip::FileBytes(kAtmega163Part))), std::string::npos) << strError;
        // Not bound to the file: changes made afterwards do not reach it.
        EXPECT_EQ(chip.Eeprom()[0], 0xFF);
        Program(chip);
        CPinDriver(chip).Release();
    }
    EXPECT_EQ(ReadAll(m_file), original);
    EXPECT_EQ(m_dir.Entries(), std::vector<std::string>{"chip.bin"});
}

INSTANTIATE_TEST_SUITE_P(Sizes, ChipWrongSizeTest,
                         ::testing::Values(std::size_t{0}, CSimulatedChip::FileBytes(kAtmega163Part) - 1,
                                           CSimulatedChip::FileBytes(kAtmega163Part) + 1, std::size_t{2 * 16384}),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             return std::to_string(info.param) + "Bytes";
                         });

TEST_F(ChipFileTest, FailedSaveIsReportedWithItsCause)
{
    const fs::path file = m_dir / "plain" / "chip.bin";
    auto pChip = Attach(file);
    WriteAll(m_dir / "plain", {0x00});  // now its folder cannot be made
    CPinDriver pins(*pChip);
    ASSERT_TRUE(pins.Enable());
    pins.Exchange(WriteEeprom(0, 0x00));
    pins.Release();
    EXPECT_NE(pChip->SaveError().find((m_dir / "plain").string()), std::string::npos) << pChip->SaveError();

    std::string strError;
    EXPECT_FALSE(pChip->Flush(strError));
    EXPECT_FALSE(strError.empty());
    // Once the file can be written, the next save succeeds and clears the error.
    fs::remove(m_dir / "plain");
    ASSERT_TRUE(pins.Enable());
    pins.Release();
    EXPECT_EQ(pChip->SaveError(), "");
    EXPECT_EQ(ReadAll(file).size(), CSimulatedChip::FileBytes(kAtmega163Part));
}

TEST_F(ChipFileTest, LoadFileOfAMissingFileNamesIt)
{
    CSimulatedChip chip;
    std::string strError;
    EXPECT_FALSE(chip.LoadFile(m_file.string(), strError));
    EXPECT_NE(strError.find(m_file.string()), std::string::npos) << strError;
}
}  // namespace
