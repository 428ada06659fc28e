#include "IntelHexWriter.h"

#include "FirmwareFile.h"

#include "FlashImage.h"
#include "RecordingPanel.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <vector>

namespace
{
std::vector<std::uint8_t> Erased(std::size_t nSize)
{
    return std::vector<std::uint8_t>(nSize, 0xFF);
}

// Not a file without data, which would verify on no chip: its first byte stays.
TEST(IntelHexWriter, BlankFlashKeepsItsFirstByte)
{
    const std::vector<std::uint8_t> flash = Erased(16384);
    EXPECT_EQ(FormatIntelHex(flash.data(), flash.size()), ":01000000FF00\n:00000001FF\n");
}

TEST(IntelHexWriter, RecordsOfSixteenBytesThenTheRest)
{
    std::vector<std::uint8_t> flash = Erased(64);
    for (std::uint8_t i = 0; i <= 0x10; ++i)
        flash[i] = i;
    EXPECT_EQ(FormatIntelHex(flash.data(), flash.size()),
              ":10000000000102030405060708090A0B0C0D0E0F78\n"
              ":0100100010DF\n"
              ":00000001FF\n");
}

TEST(IntelHexWriter, ErasedBytesInsideTheDataAreKept)
{
    std::vector<std::uint8_t> flash = Erased(32);
    flash[1] = 0x01;
    flash[20] = 0x00;
    EXPECT_EQ(FormatIntelHex(flash.data(), flash.size()),
              ":10000000FF01FFFFFFFFFFFFFFFFFFFFFFFFFFFFFE\n"
              ":05001000FFFFFFFF00EF\n"
              ":00000001FF\n");
}

// What the writer produces, our own loader reads back byte for byte, up to the
// last byte that is not erased, across the whole 16 KB.
TEST(IntelHexWriter, LoaderReadsItBack)
{
    std::vector<std::uint8_t> flash = Erased(kAtmega163Part.nFlashBytes);
    for (std::size_t i = 0; i < 0x3F00; ++i)
        flash[i] = static_cast<std::uint8_t>((i * 37 + i / 256) & 0xFF);
    flash[0x3EFF] = 0x5A;  // the last byte that is not erased
    const std::string strHex = FormatIntelHex(flash.data(), flash.size());

    const std::string strPath = testing::TempDir() + "read_back.hex";
    std::FILE* pFile = std::fopen(strPath.c_str(), "wb");
    ASSERT_NE(pFile, nullptr);
    ASSERT_EQ(std::fwrite(strHex.data(), 1, strHex.size(), pFile), strHex.size());
    std::fclose(pFile);

    CRecordingPanel panel;
    auto pImage = std::make_unique<CFlashImage>(panel);
    ASSERT_EQ(pImage->LoadHexFile(strPath), 1);
    std::remove(strPath.c_str());
    EXPECT_TRUE(panel.m_events.empty());
    EXPECT_EQ(pImage->m_nLastAddress, 0x3EFFu);
    for (std::uint32_t a = 0; a <= 0x3EFF; ++a)
        ASSERT_EQ(pImage->ImageByte(a), flash[a]) << "address " << a;
}

// Past 64 KB each further 64 KB starts with an extended linear address record
// (type 04); both loaders read the whole 256 KB of the ATmega2560 back, the
// upper half too.
TEST(IntelHexWriter, LargestFlashReadsBackThroughExtendedLinearAddresses)
{
    const CPart& part = *FindPart("ATmega2560");
    std::vector<std::uint8_t> flash = Erased(part.nFlashBytes);
    for (std::size_t i = 0; i + 4 < flash.size(); ++i)
        flash[i] = static_cast<std::uint8_t>((i * 37 + i / 251) & 0xFF);
    const std::string strHex = FormatIntelHex(flash.data(), flash.size());

    for (const char* pszBoundary : {"\n:020000040001F9\n:10000000", "\n:020000040002F8\n:10000000",
                                    "\n:020000040003F7\n:10000000"})
        EXPECT_NE(strHex.find(pszBoundary), std::string::npos) << pszBoundary;
    EXPECT_EQ(strHex.find(":020000040000"), std::string::npos);
    // The erased last four bytes left out: the last record holds 12.
    const std::size_t nLastRecord = strHex.rfind("\n:0CFFF000");
    ASSERT_NE(nLastRecord, std::string::npos);
    EXPECT_EQ(strHex.substr(nLastRecord + 36), "\n:00000001FF\n");

    const std::string strPath = testing::TempDir() + "read_back_large.hex";
    std::FILE* pFile = std::fopen(strPath.c_str(), "wb");
    ASSERT_NE(pFile, nullptr);
    ASSERT_EQ(std::fwrite(strHex.data(), 1, strHex.size(), pFile), strHex.size());
    std::fclose(pFile);

    CRecordingPanel panel;
    auto pImage = std::make_unique<CFlashImage>(panel);
    pImage->SetPartSource([&] { return &part; });
    ASSERT_EQ(pImage->LoadHexFile(strPath), 1);
    CFirmwareFile file;
    std::string strError;
    ASSERT_TRUE(ReadFirmwareFile(strPath, Memory::Flash, file, strError)) << strError;
    std::remove(strPath.c_str());
    EXPECT_TRUE(panel.m_events.empty());
    EXPECT_EQ(pImage->m_nLastAddress, part.nFlashBytes - 5);
    EXPECT_EQ(file.flash.DefinedEnd(), part.nFlashBytes - 4);
    for (std::uint32_t a = 0; a < part.nFlashBytes; ++a)
    {
        ASSERT_EQ(pImage->ImageByte(a), flash[a]) << "address " << a;
        ASSERT_EQ(file.flash.Byte(a), flash[a]) << "address " << a;
    }
}
}  // namespace
