#include "FlashImage.h"
#include "FirmwareFile.h"
#include "TempFolder.h"
#include "RecordingPanel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr const char* kNotHexFormat = "File not intel hex format\n";
constexpr const char* kChecksumError = "Check sum error";
const std::string kEnd = ":00000001FF";

// One record, with the checksum it needs (or that checksum plus nChecksumError).
std::string Record(unsigned nType, unsigned nAddress, const std::vector<std::uint8_t>& data,
                   unsigned nChecksumError = 0)
{
    std::vector<std::uint8_t> bytes = {static_cast<std::uint8_t>(data.size()), static_cast<std::uint8_t>(nAddress >> 8),
                                       static_cast<std::uint8_t>(nAddress), static_cast<std::uint8_t>(nType)};
    bytes.insert(bytes.end(), data.begin(), data.end());
    unsigned nSum = 0;
    for (std::uint8_t b : bytes)
        nSum += b;
    bytes.push_back(static_cast<std::uint8_t>(0x100 - nSum + nChecksumError));
    std::string strText = ":";
    for (std::uint8_t b : bytes)
    {
        static const char kDigits[] = "0123456789ABCDEF";
        strText += kDigits[b >> 4];
        strText += kDigits[b & 0xF];
    }
    return strText;
}

std::string Data(unsigned nAddress, const std::vector<std::uint8_t>& data)
{
    return Record(0x00, nAddress, data) + "\n";
}

std::vector<std::uint8_t> Bytes(std::size_t nCount, std::uint8_t nFirst)
{
    std::vector<std::uint8_t> bytes(nCount);
    for (std::size_t k = 0; k < nCount; ++k)
        bytes[k] = static_cast<std::uint8_t>(nFirst + k);
    return bytes;
}

// Fills the address window above the image, so that a stray store shows.
constexpr std::uint8_t kCanary = 0xA5;

class FlashImageTest : public ::testing::Test
{
protected:
    // Puts strText in the text region, clears the image as a load does and parses.
    int Parse(const std::string& strText) { return ParseCut(strText, strText.size()); }

    // As Parse, with the full text in the buffer but only its first nLength
    // bytes given as the file.
    int ParseCut(const std::string& strText, std::size_t nLength)
    {
        std::memcpy(m_image.m_buffer, strText.data(), strText.size());
        m_image.ClearImage();
        std::memset(m_image.m_buffer + CFlashImage::kWindowOffset + kAtmega163Part.nFlashBytes, kCanary,
                    CFlashImage::kWindowSize - kAtmega163Part.nFlashBytes);
        m_image.m_nFileLength = static_cast<std::uint32_t>(nLength);
        return m_image.ParseHexFile();
    }

    CRecordingPanel m_panel;
    std::unique_ptr<CFlashImage> m_pImage = std::make_unique<CFlashImage>(m_panel);
    CFlashImage& m_image = *m_pImage;
};

struct SParseCase
{
    const char* szName;
    std::string strText;
    int nResult;
    std::string strMessage;  // empty: no message box; otherwise its start
    std::uint32_t nLastAddress;
    // Image bytes after the parse: 0xFF where no record gave the byte.
    std::vector<std::pair<std::uint32_t, std::uint8_t>> bytes;
};

void PrintTo(const SParseCase& c, std::ostream* pStream)
{
    *pStream << c.szName;
}

class HexParseTest : public FlashImageTest, public ::testing::WithParamInterface<SParseCase>
{
};

TEST_P(HexParseTest, ParsesIntoTheAddressWindow)
{
    const SParseCase& c = GetParam();
    EXPECT_EQ(Parse(c.strText), c.nResult);
    if (c.strMessage.empty())
        EXPECT_EQ(m_panel.MessageBoxes(), std::vector<std::string>{});
    else
    {
        const std::vector<std::string> boxes = m_panel.MessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].substr(0, c.strMessage.size()), c.strMessage);
    }
    EXPECT_EQ(m_image.m_nLastAddress, c.nLastAddress);
    for (const auto& [nAddress, nValue] : c.bytes)
        EXPECT_EQ(m_image.ImageByte(nAddress), nValue) << "address 0x" << std::hex << nAddress;
    // Nothing stored or marked as given above the last address.
    EXPECT_FALSE(m_image.AnyDefined(c.nLastAddress + 1, CFlashImage::kWindowSize));
    for (std::uint32_t a = std::max(c.nLastAddress + 1, kAtmega163Part.nFlashBytes); a < CFlashImage::kWindowSize; ++a)
        ASSERT_EQ(m_image.m_buffer[CFlashImage::kWindowOffset + a], kCanary) << "address 0x" << std::hex << a;
}

INSTANTIATE_TEST_SUITE_P(
    Records, HexParseTest,
    ::testing::Values(
        SParseCase{"OneByteAtZeroHasLastAddressZero", Data(0, {0x42}) + kEnd, 1, "", 0, {{0, 0x42}, {1, 0xFF}}},
        SParseCase{"DescendingRecordsKeepTheHighestAddress",
                   Data(0x0100, Bytes(16, 0x10)) + Data(0x0000, Bytes(16, 0x80)) + kEnd,
                   1,
                   "",
                   0x010F,
                   {{0x0000, 0x80}, {0x000F, 0x8F}, {0x0010, 0xFF}, {0x00FF, 0xFF}, {0x0100, 0x10}, {0x010F, 0x1F}}},
        SParseCase{"SameValueGivenTwiceTaken",
                   Data(0x10, {1, 2, 3, 4}) + Data(0x12, {3}) + kEnd,
                   1,
                   "",
                   0x13,
                   {{0x10, 1}, {0x11, 2}, {0x12, 3}, {0x13, 4}}},
        // The record that would give a byte its second value is refused
        // whole: the image keeps what the records before it gave.
        SParseCase{"TwoValuesForOneByteRefused",
                   Data(0x10, {1, 2, 3, 4}) + Data(0x20, {5}) + Data(0x11, {2, 9}) + kEnd,
                   0,
                   "Error! The file gives the byte at address 12 two values: 03 in line 1 and 09 in line 3.",
                   0x20,
                   {{0x10, 1}, {0x11, 2}, {0x12, 3}, {0x13, 4}, {0x20, 5}}},
        SParseCase{"TwoValuesThroughAnExtendedAddressRefused",
                   Record(4, 0, {0x00, 0x01}) + "\n" + Data(0x7FFE, {0x0C, 0x94}) + Record(4, 0, {0x00, 0x00}) + "\n" +
                       Record(2, 0, {0x10, 0x00}) + "\n" + Data(0x7FFE, {0x0C, 0x04}) + kEnd,
                   0,
                   "Error! The file gives the byte at address 17FFF two values: 94 in line 2 and 04 in line 5.",
                   0x17FFF,
                   {{0x17FFE, 0x0C}, {0x17FFF, 0x94}}},
        // What other HEX writers put between records or around them.
        SParseCase{"CommentLineAndType06Taken",
                   "# made by hand\n" + Record(6, 0, {0x41, 0x42}) + "\n" + Data(0x40, {3}) + kEnd, 1, "", 0x40,
                   {{0x40, 3}}},
        SParseCase{"LowerCaseDigits", ":04002000deadBEEfa4\n" + kEnd, 1, "", 0x23,
                   {{0x20, 0xDE}, {0x21, 0xAD}, {0x22, 0xBE}, {0x23, 0xEF}}},
        SParseCase{"CrLfLineEnds", Record(0, 0x30, {7, 8}) + "\r\n" + Record(0, 0x40, {9}) + "\r\n" + kEnd + "\r\n", 1,
                   "", 0x40, {{0x30, 7}, {0x31, 8}, {0x40, 9}}},
        SParseCase{"AnyTextBetweenRecordsPassedOver",
                   "; boot\t" + Record(0, 0x50, {5}) + std::string("  \0\x7F\xFF zz\n", 9) + kEnd, 1, "", 0x50,
                   {{0x50, 5}}},
        SParseCase{"EmptyDataRecordStoresNothing", Record(0, 0x10, {}) + kEnd, 1, "", 0, {{0x10, 0xFF}}},
        SParseCase{"EndRecordWithDataNotStored", Data(0x60, {6}) + Record(1, 0, {0xAA, 0xBB}), 1, "", 0x60,
                   {{0, 0xFF}, {1, 0xFF}, {0x60, 6}}},
        SParseCase{"EndRecordChecksumTested", Data(0x60, {6}) + Record(1, 0, {0xAA}, 1), 0, kChecksumError, 0x60,
                   {{0x60, 6}}},
        SParseCase{"ZeroExtendedAndStartAddressesPassedOver",
                   Record(2, 0, {0, 0}) + Record(4, 0, {0, 0}) + Record(3, 0, {0x00, 0x00, 0x3C, 0x00}) +
                       Record(5, 0, {0x00, 0x01, 0x23, 0x45}) + Data(0x20, {1, 2}) + kEnd,
                   1,
                   "",
                   0x21,
                   {{0x20, 1}, {0x21, 2}}},
        SParseCase{"UnknownTypePassedOver", Record(0x7F, 0x70, {0xCC}) + kEnd, 1, "", 0, {{0x70, 0xFF}}},
        SParseCase{"UnknownTypeChecksumTested", Record(0x06, 0x70, {0xCC}, 0xFF) + kEnd, 0, kChecksumError, 0, {}},
        SParseCase{"LinearAddressGivesTheUpperBits", Record(4, 0, {0x00, 0x01}) + Data(0x00, {8}) + kEnd, 1, "",
                   0x10000, {{0x00, 0xFF}, {0x10000, 8}}},
        SParseCase{"SegmentAddressTimesSixteen",
                   Data(0x10, {7}) + Record(2, 0, {0x10, 0x00}) + Data(0x20, {8}) + kEnd,
                   1,
                   "",
                   0x10020,
                   {{0x10, 7}, {0x20, 0xFF}, {0x10020, 8}}},
        SParseCase{"LinearRecordRunsOnAcross128K", Record(4, 0, {0x00, 0x01}) + Data(0xFFF8, Bytes(16, 0x30)) + kEnd,
                   1, "", 0x20007, {{0x1FFF7, 0xFF}, {0x1FFF8, 0x30}, {0x1FFFF, 0x37}, {0x20000, 0x38}, {0x20007, 0x3F}}},
        SParseCase{"BackBelow64KAfterTheTopOfTheLargestFlash",
                   Record(4, 0, {0x00, 0x03}) + Data(0xFFF0, Bytes(16, 0x60)) + Record(4, 0, {0x00, 0x00}) +
                       Data(0x10, {1}) + kEnd,
                   1,
                   "",
                   0x3FFFF,
                   {{0x10, 1}, {0x3FFEF, 0xFF}, {0x3FFF0, 0x60}, {0x3FFFF, 0x6F}, {0x1FFF0, 0xFF}}},
        SParseCase{"SegmentOffsetPastFFFFRefused",
                   Record(2, 0, {0x10, 0x00}) + Data(0xFFF8, Bytes(9, 0x30)) + kEnd,
                   0,
                   std::string(kNotHexFormat) + "in line 1: the data record at FFF8 with 9 bytes runs past offset "
                                                "FFFF of the segment at 10000, where its addresses would wrap",
                   0,
                   {{0x1FFF8, 0xFF}, {0x10000, 0xFF}}},
        SParseCase{"RecordPastTheLargestFlashRefused",
                   Data(0x10, {1}) + Record(4, 0, {0x00, 0x03}) + Data(0xFFF8, Bytes(9, 0x30)) + kEnd,
                   0,
                   "Error! The Hex File does not fit the 16 KB flash of the ATmega163: in line 2 the data record at "
                   "3FFF8 with 9 bytes reaches address 40000, past 3FFFF, the end of the largest flash (256 KB)",
                   0x10,
                   {{0x10, 1}, {0x3FFF8, 0xFF}, {0x3FFFF, 0xFF}}},
        SParseCase{"AddressRecordOfOneByteRefused", Record(4, 0, {0x01}) + Data(0x00, {8}) + kEnd, 0,
                   std::string(kNotHexFormat) + "in line 1: the extended address record (type 04) holds 1 byte; "
                                                "it needs 2.",
                   0, {{0x00, 0xFF}}},
        SParseCase{"ChecksumErrorKeepsEarlierRecords",
                   Data(0x00, {1, 2}) + Data(0x10, {3, 4}) + Record(0, 0x20, {5, 6}, 1) + "\n" + Data(0x30, {7}) +
                       kEnd,
                   0,
                   std::string(kChecksumError) + "\nin line 3: the record's check sum is D4, its bytes need D3.",
                   0x11,
                   {{0x00, 1}, {0x11, 4}, {0x20, 0xFF}, {0x30, 0xFF}}},
        SParseCase{"RecordStraddlingTheImageEnd", Data(0x3FF0, Bytes(32, 0x40)) + kEnd, 1, "", 0x400F,
                   {{0x3FEF, 0xFF}, {0x3FF0, 0x40}, {0x3FFF, 0x4F}, {0x4000, 0x50}, {0x400F, 0x5F}, {0x4010, 0xFF}}},
        SParseCase{"RecordEndingAtTheTopOf16BitAddresses", Data(0xFFF0, Bytes(16, 0x90)) + kEnd, 1, "", 0xFFFF,
                   {{0xFFEF, 0xFF}, {0xFFF0, 0x90}, {0xFFFF, 0x9F}}},
        SParseCase{"RecordPast16BitAddressesRefused", Data(0x10, {1}) + Data(0xFFF0, Bytes(17, 0x90)) + kEnd, 0,
                   std::string(kNotHexFormat) + "in line 2: the data record at FFF0 with 17 bytes runs past address "
                                                "FFFF, the end of the 64 KB",
                   0x10, {{0x10, 1}, {0xFFF0, 0xFF}, {0xFFFF, 0xFF}}},
        SParseCase{"EmptyText", "", 0, kNotHexFormat, 0, {}},
        SParseCase{"NoEndRecord", Data(0x10, {1}), 0, kNotHexFormat, 0x10, {{0x10, 1}}},
        SParseCase{"TextAfterTheEndRecordNeverRead", kEnd + "\n" + Data(0, {0x42}) + ":zz" + Record(2, 0, {1, 0}), 1, "",
                   0, {{0, 0xFF}}},
        SParseCase{"MarkAfter254CharactersFound", std::string(254, '.') + kEnd, 1, "", 0, {}},
        SParseCase{"MarkAfter255CharactersMissed", std::string(255, '.') + kEnd, 0, kNotHexFormat, 0, {}},
        SParseCase{"Mark253CharactersAfterARecordFound", Record(0, 0, {1, 2}) + std::string(253, '\n') + kEnd, 1, "",
                   1, {}},
        SParseCase{"Mark254CharactersAfterARecordMissed", Record(0, 0, {1, 2}) + std::string(254, '\n') + kEnd, 0,
                   kNotHexFormat, 1, {{0, 1}, {1, 2}}}),
    [](const ::testing::TestParamInfo<SParseCase>& info) { return std::string(info.param.szName); });

// The reader behind the EEPROM's files, a fuse file and the firmware views
// takes and refuses every one of these texts as the flash loader does, in the
// same words; only a record past the memory is told in each memory's own.
TEST_P(HexParseTest, EveryMemorysReaderAgrees)
{
    const SParseCase& c = GetParam();
    for (const Memory memory : {Memory::Flash, Memory::Eeprom})
    {
        SCOPED_TRACE(memory == Memory::Flash ? "flash" : "EEPROM");
        CFirmwareFile file;
        std::string strError;
        const bool bRead = ParseFirmwareFile("f.hex", c.strText, memory, file, strError);
        const bool bPastTheMemory = c.strMessage.starts_with("Error! The Hex File does not fit");
        if (memory == Memory::Eeprom && (bPastTheMemory || c.nLastAddress >= kEepromFileBytes))
        {
            EXPECT_FALSE(bRead);
            continue;
        }
        EXPECT_EQ(bRead, c.nResult == 1) << strError;
        if (!bPastTheMemory)
        {
            EXPECT_EQ(strError.substr(0, c.strMessage.size()), c.strMessage);
        }
        if (!bRead)
            continue;
        const CMemoryImage& image = memory == Memory::Flash ? file.flash : file.eeprom;
        for (const auto& [nAddress, nValue] : c.bytes)
            EXPECT_EQ(image.Byte(nAddress), nValue) << "address 0x" << std::hex << nAddress;
    }
}

// Every digit position refuses a character that is not a hexadecimal digit,
// including the seven between '9' and 'A'.
TEST_F(FlashImageTest, NonDigitInAnyDigitPositionRefusesTheFile)
{
    const std::string strRecord = Record(0, 0x1234, {0x5A, 0xC3});
    for (char c : std::string(":;<=>?@GgZz/ .\r") + std::string(1, '\0') + "\xB0")
        for (std::size_t nPosition = 1; nPosition < strRecord.size(); ++nPosition)
        {
            SCOPED_TRACE("character " + std::to_string(static_cast<unsigned char>(c)) + " at position " +
                         std::to_string(nPosition));
            std::string strText = strRecord;
            strText[nPosition] = c;
            m_panel.ClearEvents();
            EXPECT_EQ(Parse(strText + "\n" + kEnd), 0);
            EXPECT_EQ(m_panel.MessageBoxes(), std::vector<std::string>{kNotHexFormat});
            EXPECT_EQ(m_image.m_nLastAddress, 0u);
        }
}

TEST_F(FlashImageTest, HexDigitValueKnowsBothCasesAndNothingElse)
{
    for (int n = 0; n < 256; ++n)
    {
        const char c = static_cast<char>(n);
        std::uint8_t nExpected = CFlashImage::kNotADigit;
        if (c >= '0' && c <= '9')
            nExpected = static_cast<std::uint8_t>(n - '0');
        else if (c >= 'A' && c <= 'F')
            nExpected = static_cast<std::uint8_t>(n - 'A' + 10);
        else if (c >= 'a' && c <= 'f')
            nExpected = static_cast<std::uint8_t>(n - 'a' + 10);
        EXPECT_EQ(CFlashImage::HexDigitValue(c), nExpected) << "character " << n;
    }
}

// The text region keeps the complete record; only the given length may be read.
TEST_F(FlashImageTest, RecordCutShortByTheEndOfTheTextRefused)
{
    const std::string strFirst = Data(0x20, {0x55});
    const std::string strCut = Record(0, 0x10, {0xAA, 0xBB});
    const std::string strText = strFirst + strCut + "\n" + kEnd;
    for (std::size_t nKept = 0; nKept < strCut.size(); ++nKept)
    {
        SCOPED_TRACE("record cut after " + std::to_string(nKept) + " characters");
        m_panel.ClearEvents();
        EXPECT_EQ(ParseCut(strText, strFirst.size() + nKept), 0);
        EXPECT_EQ(m_panel.MessageBoxes(), std::vector<std::string>{kNotHexFormat});
        EXPECT_EQ(m_image.m_nLastAddress, 0x20u);
        EXPECT_EQ(m_image.ImageByte(0x10), 0xFF);
        EXPECT_EQ(m_image.ImageByte(0x20), 0x55);
    }
}

TEST_F(FlashImageTest, ParseStartsFromNothingLoaded)
{
    ASSERT_EQ(Parse(Data(0x1000, {1}) + kEnd), 1);
    ASSERT_EQ(m_image.m_nLastAddress, 0x1000u);
    EXPECT_EQ(Parse(Data(0x10, {1}) + kEnd), 1);
    EXPECT_EQ(m_image.m_nLastAddress, 0x10u);
}

// Only the bytes a data record gives are the file's: a byte given as FF, the
// byte after a record that ends on an even address and a gap are told apart.
TEST_F(FlashImageTest, MarksExactlyTheBytesTheRecordsGive)
{
    ASSERT_EQ(Parse(Data(0x1E00, {0x11, 0x24}) + Data(0x0010, {0x0C, 0xFF, 0x94}) + kEnd), 1);

    for (std::uint32_t a = 0; a < CFlashImage::kWindowSize; ++a)
    {
        const bool bGiven = (a >= 0x10 && a <= 0x12) || a == 0x1E00 || a == 0x1E01;
        ASSERT_EQ(m_image.IsDefined(a), bGiven) << "address 0x" << std::hex << a;
    }
    EXPECT_EQ(m_image.m_nLastAddress, 0x1E01u);
    EXPECT_EQ(m_image.ImageByte(0x11), 0xFF);
    EXPECT_EQ(m_image.ImageByte(0x13), 0xFF);
    EXPECT_TRUE(m_image.AnyDefined(0x00, 0x11));
    EXPECT_FALSE(m_image.AnyDefined(0x13, 0x1E00));
}

class HexFileTest : public FlashImageTest
{
protected:

    std::string Write(const std::string& strName, const std::string& strText)
    {
        const std::filesystem::path path = m_dir / strName;
        std::ofstream(path, std::ios::binary) << strText;
        return path.string();
    }

    // Loads two bytes far apart, so that a later load shows whether it
    // touched the image.
    void LoadFirstImage()
    {
        ASSERT_EQ(m_image.LoadHexFile(Write("first.hex", Data(0x100, {0x5A}) + Data(0x3FFF, {0xEE}) + kEnd)), 1);
    }

    void ExpectFirstImage()
    {
        EXPECT_EQ(m_image.m_nLastAddress, 0x3FFFu);
        EXPECT_EQ(m_image.ImageByte(0x100), 0x5A);
        EXPECT_EQ(m_image.ImageByte(0x3FFF), 0xEE);
        EXPECT_FALSE(m_image.AnyDefined(0x101, 0x3FFF));
    }

    CTempFolder m_dir{"korvex-hex-image"};
};

TEST_F(HexFileTest, LoadReadsTheWholeFileAndStartsFromAClearImage)
{
    LoadFirstImage();
    const std::string strText = Data(0x20, {1, 2}) + kEnd + "\n";
    EXPECT_EQ(m_image.LoadHexFile(Write("second.hex", strText)), 1);
    EXPECT_TRUE(m_panel.MessageBoxes().empty());
    EXPECT_EQ(m_image.m_nFileLength, strText.size());
    EXPECT_EQ(m_image.m_pBuffer, m_image.m_buffer);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(m_image.m_buffer), strText.size()), strText);
    EXPECT_EQ(m_image.m_nLastAddress, 0x21u);
    EXPECT_FALSE(m_image.IsDefined(0x100));
    EXPECT_FALSE(m_image.IsDefined(0x3FFF));
    EXPECT_EQ(m_image.ImageByte(0x100), 0xFF);
    EXPECT_EQ(m_image.ImageByte(0x3FFF), 0xFF);
}

TEST_F(HexFileTest, ShorterFileAfterALongerOneDoesNotParseTheOlderText)
{
    const std::string strLong = Data(0x00, {1}) + Data(0x10, {2}) + kEnd;
    ASSERT_EQ(m_image.LoadHexFile(Write("long.hex", strLong)), 1);
    const std::string strShort = strLong.substr(0, strLong.size() - kEnd.size());
    EXPECT_EQ(m_image.LoadHexFile(Write("short.hex", strShort)), 0);
    EXPECT_EQ(m_panel.MessageBoxes(), std::vector<std::string>{kNotHexFormat});
    EXPECT_EQ(m_image.m_nFileLength, strShort.size());
}

TEST_F(HexFileTest, FileFillingTheTextRegionLoads)
{
    std::string strText = Data(0x40, {4}) + kEnd;
    strText.resize(CFlashImage::kTextSize, '\n');
    EXPECT_EQ(m_image.LoadHexFile(Write("full.hex", strText)), 1);
    EXPECT_TRUE(m_panel.MessageBoxes().empty());
    EXPECT_EQ(m_image.m_nLastAddress, 0x40u);
}

TEST_F(HexFileTest, FileLongerThanTheTextRegionRefusedImageUnchanged)
{
    LoadFirstImage();
    std::string strText = Data(0x40, {4}) + kEnd;
    strText.resize(CFlashImage::kTextSize + 1, '\n');
    const std::string strPath = Write("long.hex", strText);
    EXPECT_EQ(m_image.LoadHexFile(strPath), 0);
    const std::vector<std::string> boxes = m_panel.MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find(strPath), std::string::npos) << boxes[0];
    EXPECT_NE(boxes[0].find("1048576 bytes"), std::string::npos) << boxes[0];
    ExpectFirstImage();
    EXPECT_EQ(m_image.ImageByte(0x40), 0xFF);
}

TEST_F(HexFileTest, UnreadableFileNamedWithItsCauseImageUnchanged)
{
    const struct
    {
        const char* szName;
        bool bDirectory;
        int nErrno;
    } cases[] = {{"missing.hex", false, ENOENT}, {"folder.hex", true, EISDIR}};
    LoadFirstImage();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.szName);
        const std::string strPath = (m_dir / c.szName).string();
        if (c.bDirectory)
            std::filesystem::create_directory(strPath);
        m_panel.ClearEvents();
        EXPECT_EQ(m_image.LoadHexFile(strPath), 0);
        const std::vector<std::string> boxes = m_panel.MessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].find("\"" + strPath + "\""), std::string::npos) << boxes[0];
        EXPECT_NE(boxes[0].find(std::strerror(c.nErrno)), std::string::npos) << boxes[0];
        ExpectFirstImage();
    }
}

// A FIFO would block an open() for a writer that never comes, a device is no
// file of records: both are refused at once, by name.
TEST_F(HexFileTest, SpecialFilesRefusedWithoutBlockingImageUnchanged)
{
    const std::string strFifo = (m_dir / "pipe.hex").string();
    ASSERT_EQ(::mkfifo(strFifo.c_str(), 0600), 0) << std::strerror(errno);
    const struct
    {
        std::string strPath;
        const char* szKind;
    } cases[] = {{strFifo, "a FIFO (named pipe)"}, {"/dev/null", "a character device"}};
    LoadFirstImage();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.strPath);
        m_panel.ClearEvents();
        auto load = std::async(std::launch::async, [&] { return m_image.LoadHexFile(c.strPath); });
        if (load.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
        {
            // Give the blocked open the writer it waits for, so the test ends.
            const int nFd = ::open(c.strPath.c_str(), O_WRONLY);
            load.wait();
            if (nFd >= 0)
                ::close(nFd);
            FAIL() << "the load blocked";
        }
        EXPECT_EQ(load.get(), 0);
        EXPECT_EQ(m_panel.MessageBoxes(), std::vector<std::string>{"Cannot read \"" + c.strPath + "\": it is " +
                                                                   c.szKind + ", not a regular file.\n"
                                                                              "Choose the HEX file itself."});
        ExpectFirstImage();
    }
}

// A one-byte image at address 0 is an image; a file without a data record holds none.
TEST_F(HexFileTest, ImageLoadedTrackedOnItsOwn)
{
    const struct
    {
        const char* szName;
        std::string strText;
        bool bLoaded;
    } cases[] = {
        {"OneByteAtZero", ":0100000055AA\n:00000001FF\n", true},
        {"EndRecordOnly", kEnd + "\n", false},
        {"EmptyDataRecordOnly", Record(0, 0x10, {}) + "\n" + kEnd, false},
        {"ZeroExtendedAddressOnly", Record(4, 0, {0, 0}) + "\n" + kEnd, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.szName);
        LoadFirstImage();
        m_panel.ClearEvents();
        const std::string strPath = Write(std::string(c.szName) + ".hex", c.strText);
        EXPECT_EQ(m_image.LoadHexFile(strPath), c.bLoaded ? 1 : 0);
        EXPECT_EQ(m_image.m_bImageLoaded, c.bLoaded);
        EXPECT_EQ(m_image.m_nLastAddress, 0u);
        if (c.bLoaded)
        {
            EXPECT_TRUE(m_panel.MessageBoxes().empty());
            EXPECT_EQ(m_image.ImageByte(0), 0x55);
        }
        else
            EXPECT_EQ(m_panel.MessageBoxes(),
                      std::vector<std::string>{"\"" + strPath +
                                               "\" holds no data: it has no data record, so there is nothing to "
                                               "write to the flash.\nCheck that this is the right file."});
    }
}

std::vector<std::uint8_t> ReadFixture(const std::string& strName)
{
    std::ifstream file(std::string(KORVEX_FIXTURES_DIR) + "/" + strName, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

class HexFixtureTest : public FlashImageTest, public ::testing::WithParamInterface<const char*>
{
};

// The binary twin, from avr-objcopy with gaps filled with 0xFF, is the image:
// 0xFF in gaps, ending at the highest address loaded.
TEST_P(HexFixtureTest, LoadsToItsBinaryTwin)
{
    const std::string strName = GetParam();
    const std::vector<std::uint8_t> image = ReadFixture(strName + ".bin");
    ASSERT_FALSE(image.empty()) << "missing fixture " << strName << ".bin in " << KORVEX_FIXTURES_DIR;
    ASSERT_LE(image.size(), kAtmega163Part.nFlashBytes);
    std::memset(m_image.m_buffer + CFlashImage::kWindowOffset, 0xEE, kAtmega163Part.nFlashBytes);

    EXPECT_EQ(m_image.LoadHexFile(std::string(KORVEX_FIXTURES_DIR) + "/" + strName + ".hex"), 1);
    EXPECT_EQ(m_panel.MessageBoxes(), std::vector<std::string>{});
    EXPECT_EQ(m_image.m_nLastAddress, image.size() - 1);
    std::vector<std::uint8_t> loaded(kAtmega163Part.nFlashBytes);
    for (std::uint32_t a = 0; a < kAtmega163Part.nFlashBytes; ++a)
        loaded[a] = m_image.ImageByte(a);
    EXPECT_EQ(std::vector<std::uint8_t>(loaded.begin(), loaded.begin() + static_cast<std::ptrdiff_t>(image.size())),
              image);
    EXPECT_EQ(std::vector<std::uint8_t>(loaded.begin() + static_cast<std::ptrdiff_t>(image.size()), loaded.end()),
              std::vector<std::uint8_t>(kAtmega163Part.nFlashBytes - image.size(), 0xFF));
}

INSTANTIATE_TEST_SUITE_P(Firmware, HexFixtureTest, ::testing::Values("blink", "uart_table", "merged"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });
}  // namespace

namespace
{
// Files of the other formats replace the image whole or leave it as it was.
TEST_F(HexFileTest, OtherFormatsReplaceTheImageOrLeaveIt)
{
    struct Case
    {
        const char* pszName;
        std::string strContent;
        int nResult;
        const char* pszMessage;  // a part of the one message box; nullptr: none
    };
    const std::string strSRecord = "S1050040AABB55\nS9030000FC\n";
    std::string strLongSRecord = strSRecord;  // past the HEX text region: read from the file itself
    strLongSRecord.resize(CFlashImage::kTextSize + 100, '\n');
    const Case cases[] = {
        {"a.srec", strSRecord, 1, nullptr},
        {"long.srec", strLongSRecord, 1, nullptr},
        {"a.bin", std::string(0x40, '\xFF') + "\xAA\xBB", 1, nullptr},
        {"bad.srec", "S1050040AABB56\nS9030000FC\n", 0, "line 1: the record's check sum is 56, its bytes need 55."},
        {"big.bin", std::string(kAtmega163Part.nFlashBytes + 1, '\0'), 0,
         "does not fit the 16 KB flash of the ATmega163: its data reach flash address 0x4000, the flash ends at "
         "0x3FFF."},
        {"empty.bin", "", 0, "is empty"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        LoadFirstImage();
        m_panel.ClearEvents();
        EXPECT_EQ(m_image.LoadHexFile(Write(c.pszName, c.strContent)), c.nResult);
        const std::vector<std::string> boxes = m_panel.MessageBoxes();
        if (!c.pszMessage)
        {
            EXPECT_TRUE(boxes.empty()) << boxes.front();
            EXPECT_EQ(m_image.m_nLastAddress, 0x41u);
            EXPECT_EQ(m_image.ImageByte(0x40), 0xAA);
            EXPECT_EQ(m_image.ImageByte(0x41), 0xBB);
            // Binary gives the bytes before too, all 0xFF: given, and written as erased.
            EXPECT_EQ(m_image.IsDefined(0x3F), std::string(c.pszName).ends_with(".bin"));
            EXPECT_FALSE(m_image.IsDefined(0x100));
            continue;
        }
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].find(c.pszMessage), std::string::npos) << boxes[0];
        ExpectFirstImage();
    }
}
}  // namespace
