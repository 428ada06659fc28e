// The firmware file readers and writers on small texts: the records each
// format has beside plain data, how a file's format is told, and where each
// refusal points. The whole files avr-gcc builds are firmware_views.sh's.
#include "FirmwareFile.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace
{
std::vector<std::uint8_t> Bytes(const CMemoryImage& image)
{
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t a = 0; a < image.DefinedEnd(); ++a)
        bytes.push_back(image.Byte(a));
    return bytes;
}

TEST(MemoryImage, StoresWithinItsSizeAndReadsErasedElsewhere)
{
    CMemoryImage image(16);
    const std::uint8_t data[] = {1, 2, 3};
    EXPECT_TRUE(image.Empty());
    EXPECT_TRUE(image.Store(4, data, 3));
    EXPECT_FALSE(image.Store(14, data, 3));  // one past the end: nothing stored
    EXPECT_FALSE(image.IsDefined(14));
    EXPECT_EQ(image.DefinedEnd(), 7u);
    EXPECT_EQ(image.Byte(3), 0xFF);
    EXPECT_FALSE(image.IsDefined(3));
    EXPECT_EQ(image.Byte(5), 2);
    EXPECT_TRUE(image.Store(13, data, 3));  // up to the last byte
    EXPECT_EQ(image.DefinedEnd(), 16u);
    image.Clear();
    EXPECT_TRUE(image.Empty());
    EXPECT_EQ(Bytes(image), std::vector<std::uint8_t>{});
    for (std::uint32_t a = 0; a < image.Size(); ++a)
        EXPECT_TRUE(!image.IsDefined(a) && image.Byte(a) == 0xFF) << a;
    EXPECT_TRUE(image.Store(0, data, 1));  // the image takes bytes again after a clear
    EXPECT_EQ(image.DefinedEnd(), 1u);
}

// The runs of defined bytes as NextDefined and NextUndefined walk them, a
// word of marks at a time: runs and gaps that start, end or span the 64-byte
// words at any bit, and a run that ends at the image's last byte.
TEST(MemoryImage, WalksRunsAcrossWordBoundaries)
{
    using Runs = std::vector<std::pair<std::uint32_t, std::uint32_t>>;  // first, end
    const Runs cases[] = {
        {{0, 1}},
        {{63, 65}},
        {{0, 64}, {65, 128}},
        {{1, 63}, {64, 65}, {127, 129}},
        {{5, 6}, {200, 460}},          // a gap of several whole words
        {{64, 128}, {192, 256}},       // runs of whole words
        {{100, 510}, {511, 512}},      // a gap of one byte below the last
        {{0, 512}},
    };
    for (const Runs& runs : cases)
    {
        CMemoryImage image(512);
        std::vector<std::uint8_t> data(512);
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<std::uint8_t>(i * 7);
        // Each run in two halves, the last first, as a file's records may come.
        for (auto it = runs.rbegin(); it != runs.rend(); ++it)
        {
            const std::uint32_t nMid = (it->first + it->second) / 2;
            ASSERT_TRUE(image.Store(nMid, &data[nMid], it->second - nMid));
            ASSERT_TRUE(image.Store(it->first, &data[it->first], nMid - it->first));
        }
        Runs walked;
        for (std::uint32_t a = image.NextDefined(0); a < image.DefinedEnd(); a = image.NextDefined(a))
        {
            const std::uint32_t nEnd = image.NextUndefined(a);
            ASSERT_GT(nEnd, a);
            EXPECT_EQ(std::vector<std::uint8_t>(image.Bytes(a), image.Bytes(nEnd)),
                      std::vector<std::uint8_t>(&data[a], &data[nEnd]));
            walked.emplace_back(a, nEnd);
            a = nEnd;
        }
        EXPECT_EQ(walked, runs) << "first run at " << runs.front().first;
        EXPECT_EQ(image.DefinedEnd(), runs.back().second);
        image.Clear();
        EXPECT_EQ(image.NextDefined(0), 0u);
        EXPECT_TRUE(image.Empty());
    }
}

struct ReadCase
{
    const char* pszName;
    const char* pszFile;   // the file's name: its extension may matter
    std::string strText;
    std::vector<std::uint8_t> expected;  // the memory's bytes from 0 to the defined end (0xFF where none)
    const char* pszError;  // a part of the message; nullptr when it reads
};

std::ostream& operator<<(std::ostream& out, const ReadCase& c)
{
    return out << c.pszName;
}

class ReadTest : public ::testing::TestWithParam<ReadCase>
{
};

TEST_P(ReadTest, ReadsOrRefuses)
{
    const ReadCase& c = GetParam();
    CFirmwareFile file;
    std::string strError;
    const bool bRead = ParseFirmwareFile(c.pszFile, c.strText, Memory::Eeprom, file, strError);
    if (c.pszError)
    {
        EXPECT_FALSE(bRead);
        EXPECT_NE(strError.find(c.pszError), std::string::npos) << strError;
        return;
    }
    ASSERT_TRUE(bRead) << strError;
    EXPECT_EQ(Bytes(file.eeprom), c.expected);
    EXPECT_TRUE(file.flash.Empty());
}

const std::vector<std::uint8_t> kAt2{0xFF, 0xFF, 0x11, 0x22};

INSTANTIATE_TEST_SUITE_P(
    IntelHex, ReadTest,
    ::testing::Values(
        ReadCase{"Data", "e.hex", ":020002001122C9\n:00000001FF\n", kAt2, nullptr},
        ReadCase{"CrLfAndBlankLines", "e.eep", "\r\n:020002001122C9\r\n\r\n:00000001FF\r\n", kAt2, nullptr},
        ReadCase{"StartAddressRecordsIgnored", "e.hex", ":0400000300000000F9\n:020002001122C9\n:00000001FF\n",
                 kAt2, nullptr},
        ReadCase{"ZeroExtendedAddress", "e.hex", ":020000040000FA\n:020002001122C9\n:00000001FF\n", kAt2,
                 nullptr},
        ReadCase{"SegmentAddressMovesTheData", "e.hex", ":020000020001FB\n:020000001122CB\n:00000001FF\n",
                 {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                  0x11, 0x22},
                 nullptr},
        ReadCase{"LinearAddressPastTheImage", "e.hex", ":02000004008179\n:020000001122CB\n:00000001FF\n", {},
                 "line 2: the 2 bytes at 810000 run past the 64 KB an EEPROM image holds. Addresses from "
                 "810000 on are avr-gcc's EEPROM section: convert the ELF file with avr-objcopy -j .eeprom "
                 "--change-section-lma .eeprom=0, or give the ELF file itself."},
        ReadCase{"LinearAddressOfTheFuses", "e.hex", ":02000004008278\n:020000001122CB\n:00000001FF\n", {},
                 "line 2: the 2 bytes at 820000 run past the 64 KB an EEPROM image holds. Addresses from "
                 "800000 on are avr-gcc's SRAM, EEPROM, fuse and lock sections"},
        ReadCase{"CheckSum", "e.hex", ":020002001122C8\n:00000001FF\n", {},
                 "Check sum error\nin line 1: the record's check sum is C8, its bytes need C9."},
        ReadCase{"CountAgainstTheDigits", "e.hex", ":030002001122C9\n:00000001FF\n", {},
                 "File not intel hex format\n"},
        ReadCase{"NoEndRecord", "e.hex", ":020002001122C9\n", {}, "File not intel hex format\n"},
        // What the flash loader has always taken, every memory takes.
        ReadCase{"CommentLineAndType06", "e.eep", "; EEPROM of the logger\n:020000060000F8\n:020002001122C9\n"
                 ":00000001FF\n", kAt2, nullptr},
        ReadCase{"SameValueTwice", "e.hex", ":020002001122C9\n:0100030022DA\n:00000001FF\n", kAt2, nullptr},
        ReadCase{"TwoValues", "e.hex", ":020002001122C9\n:0100030023D9\n:00000001FF\n", {},
                 "Error! The file gives the byte at address 3 two values: 22 in line 1 and 23 in line 2."}),
    ::testing::PrintToStringParamName());

INSTANTIATE_TEST_SUITE_P(
    SRecord, ReadTest,
    ::testing::Values(
        ReadCase{"S1WithCount", "e.srec", "S00600004844521B\nS10500021122C5\nS5030001FB\nS9030000FC\n", kAt2,
                 nullptr},
        ReadCase{"S2", "e.s28", "S2060000021122C4\nS804000000FB\n", kAt2, nullptr},
        ReadCase{"S3WithS6Count", "e.s37", "S307000000021122C3\nS604000001FA\nS70500000000FA\n", kAt2, nullptr},
        ReadCase{"NothingAfterTheEnd", "e.srec", "S10500021122C5\nS9030000FC\nnot read\n", kAt2, nullptr},
        ReadCase{"CountRecordWrong", "e.srec", "S10500021122C5\nS5030002FA\nS9030000FC\n", {},
                 "line 2: the count record says 2 data records, the file has 1 before it"},
        ReadCase{"CountRecordWithData", "e.srec", "S10500021122C5\nS5040001AA50\nS9030000FC\n", {},
                 "line 2: a count record (S5, S6) holds the count alone; this one has 1 byte more."},
        ReadCase{"ReservedS4", "e.srec", "S40500021122C5\nS9030000FC\n", {}, "line 1: not an S-record"},
        ReadCase{"AddressCutShort", "e.srec", "S30400021122\nS9030000FC\n", {},
                 "line 1: an S3 record needs 4 address bytes and a check sum, it has 4 bytes."},
        ReadCase{"CheckSum", "e.srec", "S10500021122C6\nS9030000FC\n", {},
                 "line 1: the record's check sum is C6, its bytes need C5."},
        // No end record, as srec_cat writes: the count record closes the
        // file, or the data simply stop; what is damaged is still refused.
        ReadCase{"CountWithoutEnd", "e.srec", "S00600004844521B\nS10500021122C5\nS5030001FB\n", kAt2, nullptr},
        ReadCase{"DataWithoutEnd", "e.srec", "S10500021122C5", kAt2, nullptr},
        ReadCase{"CountWrongWithoutEnd", "e.srec", "S10500021122C5\nS5030002FA\n", {},
                 "line 2: the count record says 2 data records, the file has 1 before it"},
        ReadCase{"CutInsideTheLastRecord", "e.srec", "S10500021122C5\nS1050004334", {},
                 "line 2: not an S-record"},
        ReadCase{"CutInsideTheLastRecordsBytes", "e.srec", "S10500021122C5\nS105000433", {},
                 "line 2: the record's byte count (05) says 5 bytes follow it, but 3 do."},
        ReadCase{"SameValueTwice", "e.srec", "S10500021122C5\nS104000322D6\nS9030000FC\n", kAt2, nullptr},
        ReadCase{"TwoValues", "e.srec", "S10500021122C5\nS104000323D5\nS9030000FC\n", {},
                 "Error! The file gives the byte at address 3 two values: 22 in line 1 and 23 in line 2."}),
    ::testing::PrintToStringParamName());

INSTANTIATE_TEST_SUITE_P(
    Detection, ReadTest,
    ::testing::Values(
        // A raw binary by its name alone, whatever its first bytes look like.
        ReadCase{"BinaryThatLooksLikeHex", "e.BIN", ":0", {':', '0'}, nullptr},
        ReadCase{"EmptyBinary", "e.bin", "", {}, "is empty: there is nothing to write"},
        ReadCase{"BinaryPastTheImage", "e.bin", std::string(0x10001, 'x'), {},
                 "is 65537 bytes long, more than the 64 KB an EEPROM image holds"},
        // A text of no other format is the HEX reader's, with the flash loader's words.
        ReadCase{"TextOfNoFormat", "e.txt", "S-record\n", {},
                 "File not intel hex format\n(nor a Motorola S-record with lines starting S0 to S9, an ELF file as "
                 "avr-gcc builds it, or raw binary in a file named *.bin)"},
        ReadCase{"BinaryWithoutItsName", "e.dat", std::string("\x0c\x94\x34\x00", 4), {},
                 "File not intel hex format\n(nor a Motorola S-record"},
        ReadCase{"ElfMagicCutShort", "e.bin", "\x7f" "ELF\x01\x01", {},
                 "is a truncated ELF file: its identification runs to byte 16, the file has 6 bytes."}),
    ::testing::PrintToStringParamName());

TEST(FirmwareFile, OutputFormatByExtension)
{
    EXPECT_EQ(OutputFormatFor("a.hex"), FileFormat::IntelHex);
    EXPECT_EQ(OutputFormatFor("a.eep"), FileFormat::IntelHex);
    EXPECT_EQ(OutputFormatFor("dir.srec/a"), FileFormat::IntelHex);
    EXPECT_EQ(OutputFormatFor("a.SREC"), FileFormat::SRecord);
    for (const char* pszName : {"a.s19", "a.s28", "a.s37"})
        EXPECT_EQ(OutputFormatFor(pszName), FileFormat::SRecord) << pszName;
    EXPECT_EQ(OutputFormatFor("a.Bin"), FileFormat::Binary);
    EXPECT_EQ(OutputFormatFor("dir/FLASH.BIN"), FileFormat::Binary);
    for (const char* pszName : {"flash.bin.hex", "bin", "flashbin"})
        EXPECT_EQ(OutputFormatFor(pszName), FileFormat::IntelHex) << pszName;
}

// Each writer's file read back by the reader of its format: all bytes, the
// trailing 0xFF left out of the text formats of a flash read and kept in an
// EEPROM backup and in every binary file.
TEST(FirmwareFile, WrittenFilesReadBack)
{
    CTempFolder folder("korvex-firmware");
    std::vector<std::uint8_t> memory(512, 0xFF);
    for (std::size_t i = 0; i < 300; ++i)
        memory[i] = static_cast<std::uint8_t>(i * 7);
    memory[100] = 0xFF;
    for (const ErasedTail tail : {ErasedTail::LeaveOut, ErasedTail::Keep})
        for (const char* pszName : {"m.hex", "m.srec", "m.s19", "m.s28", "m.s37", "m.bin"})
        {
            SCOPED_TRACE(std::string(pszName) + (tail == ErasedTail::Keep ? " keeping" : " leaving out") +
                         " the erased tail");
            const std::string strPath = (folder / pszName).string();
            std::string strError;
            std::ofstream(strPath, std::ios::binary) << FormatMemoryFile(strPath, memory.data(), memory.size(), tail);
            CFirmwareFile file;
            ASSERT_TRUE(ReadFirmwareFile(strPath, Memory::Eeprom, file, strError)) << strError;
            const bool bWhole = tail == ErasedTail::Keep || OutputFormatFor(strPath) == FileFormat::Binary;
            const std::size_t nEnd = bWhole ? memory.size() : 300;
            EXPECT_EQ(Bytes(file.eeprom), std::vector<std::uint8_t>(memory.begin(), memory.begin() + nEnd));
        }
}

// A flash read past 64 KB in each output format reads back whole: its upper
// addresses neither wrap onto the start nor are lost, whatever width the
// S-record's name asks for.
TEST(FirmwareFile, FlashPast64KReadsBack)
{
    CTempFolder folder("korvex-firmware");
    std::vector<std::uint8_t> memory(0x20010, 0xFF);
    for (std::size_t i = 0; i < memory.size(); i += 3)
        memory[i] = static_cast<std::uint8_t>(i >> 8 ^ i);
    for (const char* pszName : {"m.hex", "m.srec", "m.s19", "m.s28", "m.s37", "m.bin"})
    {
        SCOPED_TRACE(pszName);
        const std::string strPath = (folder / pszName).string();
        std::ofstream(strPath, std::ios::binary)
            << FormatMemoryFile(strPath, memory.data(), memory.size(), ErasedTail::Keep);
        CFirmwareFile file;
        std::string strError;
        ASSERT_TRUE(ReadFirmwareFile(strPath, Memory::Flash, file, strError)) << strError;
        EXPECT_EQ(Bytes(file.flash), memory);
    }
}

// A blank EEPROM's backup holds all its bytes, as defined 0xFF, so that it
// verifies and restores; a blank flash read keeps its first byte, so that it
// is not a file without data, which nothing could verify or write.
TEST(FirmwareFile, BlankMemoryBackupHoldsEveryByte)
{
    CTempFolder folder("korvex-firmware");
    const std::vector<std::uint8_t> memory(128, 0xFF);
    for (const char* pszName : {"m.hex", "m.srec"})
    {
        SCOPED_TRACE(pszName);
        const std::string strPath = (folder / pszName).string();
        std::string strError;
        std::ofstream(strPath, std::ios::binary)
            << FormatMemoryFile(strPath, memory.data(), memory.size(), ErasedTail::Keep);
        CFirmwareFile file;
        ASSERT_TRUE(ReadFirmwareFile(strPath, Memory::Eeprom, file, strError)) << strError;
        EXPECT_EQ(file.eeprom.DefinedEnd(), 128u);
        EXPECT_EQ(Bytes(file.eeprom), memory);
        std::ofstream(strPath, std::ios::binary)
            << FormatMemoryFile(strPath, memory.data(), memory.size(), ErasedTail::LeaveOut);
        ASSERT_TRUE(ReadFirmwareFile(strPath, Memory::Eeprom, file, strError)) << strError;
        EXPECT_EQ(Bytes(file.eeprom), std::vector<std::uint8_t>{0xFF});
    }
}
}  // namespace
