#include "IntelHexWriter.h"

#include "HexImage.h"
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

TEST(IntelHexWriter, BlankFlashIsTheEndRecordAlone)
{
    const std::vector<std::uint8_t> flash = Erased(16384);
    EXPECT_EQ(FormatIntelHex(flash.data(), flash.size()), ":00000001FF\n");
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
    auto pImage = std::make_unique<CHexImage>(panel);
    ASSERT_EQ(pImage->LoadHexFile(strPath), 1);
    std::remove(strPath.c_str());
    EXPECT_TRUE(panel.m_events.empty());
    EXPECT_EQ(pImage->m_nLastAddress, 0x3EFFu);
    for (std::uint32_t a = 0; a <= 0x3EFF; ++a)
        ASSERT_EQ(pImage->ImageByte(a), flash[a]) << "address " << a;
}
}  // namespace
