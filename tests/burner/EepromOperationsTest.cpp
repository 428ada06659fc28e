#include "BurnerFixture.h"
#include "MemoryImage.h"
#include "TempFolder.h"

#include <algorithm>
#include <memory>
#include <string>

// The EEPROM operations on the simulated chip of every part: what reaches the
// chip, what it holds afterwards and what the user is told.
namespace
{
constexpr std::uint8_t kReadEeprom = 0xA0;
constexpr std::uint8_t kWriteEeprom = 0xC0;
constexpr std::uint8_t kLoadEepromPage = 0xC1;
constexpr std::uint8_t kWriteEepromPage = 0xC2;

// nBytes of a pattern in which no byte is 0xFF.
CMemoryImage Pattern(unsigned nBytes, unsigned nSeed = 1)
{
    CMemoryImage image(0x10000);
    for (unsigned n = 0; n < nBytes; ++n)
    {
        const std::uint8_t by = static_cast<std::uint8_t>((n * 7 + nSeed) % 255);
        image.Store(n, &by, 1);
    }
    return image;
}

std::size_t Count(const Instructions& sent, std::uint8_t byFirst)
{
    return static_cast<std::size_t>(
        std::count_if(sent.begin(), sent.end(), [&](const Instruction& i) { return i[0] == byFirst; }));
}

// A bench with a chip of any part, chosen as that part.
struct CPartBench
{
    explicit CPartBench(const CPart& part) : m_chip(part)
    {
        m_bench.m_io.Connect(CSimulatedBench::kLpt1, &m_chip);
        m_bench.m_burner.SetPart(&part, ChoiceSource::User);
    }
    std::unique_ptr<CSimulatedBench> m_pBench = std::make_unique<CSimulatedBench>();
    CSimulatedBench& m_bench = *m_pBench;
    CSimulatedChip m_chip;
    CBurner& m_burner = m_bench.m_burner;
};

struct WriteCase
{
    const char* pszPart;
    bool bDatasheet;
};

class EepromWriteTest : public ::testing::TestWithParam<WriteCase>
{
};

// The whole EEPROM, over a chip that holds another pattern with every third
// byte already right: only the others are written, in the datasheet timing
// as pages where the part has them, without a timing violation on a chip at
// 1 MHz; then Verify agrees and a read gives the file back.
TEST_P(EepromWriteTest, WritesOnlyTheBytesThatDifferAndReadsThemBack)
{
    const WriteCase& c = GetParam();
    const CPart& part = *FindPart(c.pszPart);
    CPartBench bench(part);
    if (c.bDatasheet)
        bench.m_chip.KeepTime(&bench.m_bench.m_clock.Time(), 1000);
    bench.m_burner.Link().m_bDatasheetTiming = c.bDatasheet;
    bench.m_burner.Link().m_nTargetClockKhz = 1000;
    std::vector<unsigned> nSleeps;
    bench.m_bench.m_clock.m_onSleep = [&](unsigned nMs) { nSleeps.push_back(nMs); };

    const unsigned nBytes = part.nEepromBytes;
    const CMemoryImage image = Pattern(nBytes);
    unsigned nDiffering = 0;
    for (unsigned n = 0; n < nBytes; ++n)
    {
        bench.m_chip.Eeprom()[n] = n % 3 == 0 ? image.Byte(n) : static_cast<std::uint8_t>(n);
        nDiffering += bench.m_chip.Eeprom()[n] != image.Byte(n) ? 1 : 0;
    }

    bench.m_burner.WriteEeprom(image);
    EXPECT_FALSE(bench.m_burner.m_bFailed);
    EXPECT_EQ(bench.m_bench.m_panel.MessageBoxes(), Lines{});
    EXPECT_EQ(bench.m_burner.EepromBytesWritten(), nDiffering);
    EXPECT_EQ(bench.m_bench.m_panel.Texts().back(), "Write EEPROM Ok: " + std::to_string(nDiffering) + " bytes written");
    for (unsigned n = 0; n < nBytes; ++n)
        ASSERT_EQ(bench.m_chip.Eeprom()[n], image.Byte(n)) << n;
    EXPECT_EQ(bench.m_chip.ViolationCount(), 0u);
    EXPECT_TRUE(bench.m_bench.Released());

    const Instructions& sent = bench.m_bench.m_sent.m_sent;
    const bool bPages = c.bDatasheet && part.nEepromPageBytes > 0;
    if (bPages)
    {
        // A page with two bytes or more to write is written once, with only
        // the bytes that change loaded (the page write programs only loaded
        // bytes); a single byte goes alone.
        std::size_t nPages = 0;
        std::size_t nSingles = 0;
        for (unsigned nPage = 0; nPage < nBytes; nPage += part.nEepromPageBytes)
        {
            unsigned nInPage = 0;
            for (unsigned n = nPage; n < nPage + part.nEepromPageBytes; ++n)
                nInPage += image.Byte(n) != static_cast<std::uint8_t>(n % 3 == 0 ? image.Byte(n) : n) ? 1 : 0;
            nPages += nInPage > 1 ? 1 : 0;
            nSingles += nInPage == 1 ? 1 : 0;
        }
        ASSERT_GT(nPages, nBytes / part.nEepromPageBytes / 2);
        EXPECT_EQ(Count(sent, kWriteEeprom), nSingles);
        EXPECT_EQ(Count(sent, kWriteEepromPage), nPages);
        EXPECT_EQ(Count(sent, kLoadEepromPage), nDiffering - nSingles);
        // The page write names the page: the loads before it name their
        // offsets in it. None is a byte the chip already held.
        std::vector<unsigned> nOffsets;
        unsigned nRightLoaded = 0;
        for (const Instruction& i : sent)
        {
            if (i[0] == kLoadEepromPage)
                nOffsets.push_back(i[2]);
            if (i[0] != kWriteEepromPage)
                continue;
            for (const unsigned nOffset : nOffsets)
                nRightLoaded += (((i[1] << 8) | i[2]) + nOffset) % 3 == 0 ? 1 : 0;
            nOffsets.clear();
        }
        EXPECT_EQ(nRightLoaded, 0u) << "bytes the chip already held were loaded";
    }
    else
    {
        EXPECT_EQ(Count(sent, kWriteEeprom), nDiffering);
        EXPECT_EQ(Count(sent, kWriteEepromPage), 0u);
        for (const Instruction& i : sent)
        {
            if (i[0] == kWriteEeprom)
            {
                EXPECT_NE(((i[1] << 8) | i[2]) % 3, 0) << "a byte already right was written";
            }
        }
    }
    // Read first, then only the written bytes read back (data polling reads more).
    if (c.bDatasheet && part.poll == PollKind::DataPolling)
        EXPECT_GT(Count(sent, kReadEeprom), nBytes + nDiffering);
    else
        EXPECT_EQ(Count(sent, kReadEeprom), nBytes + nDiffering);
    if (!c.bDatasheet)
    {
        // The fixed timing waits the part's time, whole milliseconds, once a byte.
        const unsigned nWaitMs = (part.timing.nWriteEepromUs + 999) / 1000;
        EXPECT_EQ(std::count(nSleeps.begin(), nSleeps.end(), nWaitMs), static_cast<long>(nDiffering));
    }

    EXPECT_EQ(bench.m_burner.VerifyEeprom(image), 1);
    EXPECT_EQ(bench.m_bench.m_panel.Texts().back(), "Verify EEPROM Ok");
    std::vector<BYTE> abyRead;
    ASSERT_EQ(bench.m_burner.ReadEeprom(abyRead), 1);
    ASSERT_EQ(abyRead.size(), nBytes);
    for (unsigned n = 0; n < nBytes; ++n)
        ASSERT_EQ(abyRead[n], image.Byte(n)) << n;
    EXPECT_EQ(bench.m_bench.m_panel.Texts().back(), "Read EEPROM Ok");
    EXPECT_EQ(bench.m_chip.ViolationCount(), 0u);
}

std::vector<WriteCase> AllParts()
{
    std::vector<WriteCase> cases;
    // A part that does not speak ISP is refused on this cable before anything is sent.
    for (const CPart& part : kParts)
        for (const bool bDatasheet : {false, true})
            if (part.bSpeaksIsp)
                cases.push_back({part.pszName, bDatasheet});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Parts, EepromWriteTest, ::testing::ValuesIn(AllParts()),
                         [](const ::testing::TestParamInfo<WriteCase>& info) {
                             return std::string(info.param.pszPart) + (info.param.bDatasheet ? "Datasheet" : "Fixed");
                         });

class EepromTest : public BurnerTest
{
};

TEST_F(EepromTest, FileEqualToTheChipWritesNothing)
{
    const CMemoryImage image = Pattern(40);
    for (unsigned n = 0; n < 40; ++n)
        m_chip.Eeprom()[n] = image.Byte(n);
    m_burner.WriteEeprom(image);
    EXPECT_EQ(m_burner.EepromBytesWritten(), 0u);
    EXPECT_EQ(Count(m_bench.m_sent.m_sent, kWriteEeprom), 0u);
    Lines statuses = m_panel.Texts();
    std::erase_if(statuses, [](const std::string& strText) { return strText.ends_with("%"); });
    EXPECT_EQ(statuses, (Lines{"Read EEPROM", "Write EEPROM", "Write EEPROM Ok: 0 bytes written"}));
}

// Too long by one byte: refused before the port is touched, for the part
// chosen; with AUTO, once the signature has named a smaller part.
TEST_F(EepromTest, FileOneBytePastTheEepromIsRefusedBeforeAnythingIsWritten)
{
    m_burner.WriteEeprom(Pattern(513));
    EXPECT_TRUE(m_burner.m_bFailed);
    EXPECT_EQ(m_panel.MessageBoxes(),
              Lines{"Error! The file does not fit the 512-byte EEPROM of the ATmega163: its data reach address 0x200, "
                    "the EEPROM ends at 0x1FF. Nothing was written."});
    EXPECT_EQ(m_bench.m_watch.m_nClaims, 0);
    EXPECT_EQ(m_bench.m_watch.m_nAccesses, 0u);

    CPartBench tiny(*FindPart("ATtiny2313"));
    tiny.m_burner.SetPart(nullptr, ChoiceSource::User);
    tiny.m_burner.WriteEeprom(Pattern(129));
    EXPECT_EQ(tiny.m_bench.m_panel.MessageBoxes(),
              Lines{"Error! The file does not fit the 128-byte EEPROM of the ATtiny2313: its data reach address 0x80, "
                    "the EEPROM ends at 0x7F. Nothing was written."});
    // The frame, fuses with the extended one read at its start and again at its end, and nothing else.
    Instructions expected{kEnable, kSignature0, kSignature1, kSignature2};
    for (int nRead = 0; nRead < 2; ++nRead)
        expected.insert(expected.end(), {kReadFuseLow, kReadFuseHigh, kReadFuseExt});
    EXPECT_EQ(tiny.m_bench.m_sent.m_sent, expected);
    EXPECT_TRUE(std::all_of(tiny.m_chip.Eeprom().begin(), tiny.m_chip.Eeprom().end(),
                            [](std::uint8_t by) { return by == 0xFF; }));
}

TEST_F(EepromTest, VerifyNamesTheFirstDifferenceAndCountsThem)
{
    CMemoryImage image(0x10000);
    const std::uint8_t abyFile[] = {0x12, 0x34, 0x56};
    image.Store(0x10, abyFile, 3);
    m_chip.Eeprom()[0x10] = 0x00;
    m_chip.Eeprom()[0x11] = 0x34;
    m_chip.Eeprom()[0x12] = 0x57;
    EXPECT_EQ(m_burner.VerifyEeprom(image), 0);
    EXPECT_EQ(m_panel.MessageBoxes(),
              Lines{"Verify EEPROM Error!\n\nFirst difference at 0x0010: the file says 12, the chip has 00. 2 bytes "
                    "differ."});
    EXPECT_EQ(m_panel.Texts().back(), "Verify EEPROM Error!");
    EXPECT_TRUE(m_bench.Released());
}

// Only the file's own bytes are read and compared: a gap is anyone's.
TEST_F(EepromTest, GapsOfTheFileAreNeitherReadNorWritten)
{
    CMemoryImage image(0x10000);
    const std::uint8_t by = 0x42;
    image.Store(0x100, &by, 1);
    image.Store(0x1FF, &by, 1);
    m_burner.WriteEeprom(image);
    const Instructions expected = FramedAndProved({{0x58, 0x00, 0x00, 0x00},
                                          {kReadEeprom, 0x01, 0x00, 0x00},
                                          {kReadEeprom, 0x01, 0xFF, 0x00},
                                          kEnable,
                                          {kWriteEeprom, 0x01, 0x00, 0x42},
                                          {kWriteEeprom, 0x01, 0xFF, 0x42},
                                          {kReadEeprom, 0x01, 0x00, 0x00},
                                          {kReadEeprom, 0x01, 0xFF, 0x00},
                                          kEnable});
    EXPECT_EQ(m_bench.Instructions(), expected);
}

// Data polling cannot tell a byte of 0xFF from a write still running: that
// byte waits the whole time (9 ms and the margin: 10 ms); the others are
// read back until they read right.
TEST(EepromPollingTest, ByteOfFFWaitsTheFullTimeTheOthersArePolled)
{
    CPartBench bench(*FindPart("ATmega8"));
    bench.m_chip.KeepTime(&bench.m_bench.m_clock.Time(), 1000);
    bench.m_burner.Link().m_bDatasheetTiming = true;
    bench.m_chip.Eeprom()[1] = 0x00;
    bench.m_bench.m_clock.Clear();
    CMemoryImage image(0x10000);
    const std::uint8_t aby[] = {0x5A, 0xFF};
    image.Store(0, aby, 2);
    bench.m_burner.WriteEeprom(image);
    EXPECT_EQ(bench.m_burner.EepromBytesWritten(), 2u);
    // After RESET its 20 ms, for the 0xFF byte the ATmega8's 9 ms, each with the margin.
    EXPECT_EQ(bench.m_bench.m_clock.WaitsNs(), (std::vector<long long>{22'000'000, 9'900'000}));
    EXPECT_EQ(bench.m_chip.Eeprom()[0], 0x5A);
    EXPECT_EQ(bench.m_chip.Eeprom()[1], 0xFF);
    EXPECT_EQ(bench.m_chip.ViolationCount(), 0u);
    EXPECT_GT(Count(bench.m_bench.m_sent.m_sent, kReadEeprom), 2u + 2u + 1u);
}

TEST_F(EepromTest, ReadRefusesAChipWhoseLockBitsForbidIt)
{
    m_chip.LockByte() = 0xFC;
    std::vector<BYTE> abyRead;
    EXPECT_EQ(m_burner.ReadEeprom(abyRead), 0);
    EXPECT_EQ(m_panel.MessageBoxes(), Lines{"The lock bits forbid reading the EEPROM (lock byte FC): it would read "
                                            "as FF. Only a chip erase clears them."});
    EXPECT_EQ(Count(m_bench.m_sent.m_sent, kReadEeprom), 0u);
}

// A chip that falls silent while its bytes are read would read as all ones:
// the write stops there, having written nothing.
TEST_F(EepromTest, ChipThatStopsAnsweringGetsNothingWritten)
{
    m_chip.StopAnsweringAfter(4 + 1 + 100);
    m_burner.WriteEeprom(Pattern(512));
    EXPECT_TRUE(m_burner.m_bFailed);
    EXPECT_EQ(m_panel.MessageBoxes(), Lines{kNoAnswer});
    EXPECT_EQ(Count(m_bench.m_sent.m_sent, kWriteEeprom), 0u);
}

// The file side: a file that is not one, and a read written out in the
// format of its name.
TEST_F(EepromTest, FileOperationsSayWhatFailed)
{
    CTempFolder folder;
    m_burner.VerifyEepromFile((folder.Path() / "missing.hex").string());
    EXPECT_TRUE(m_burner.m_bFailed);
    ASSERT_EQ(m_panel.MessageBoxes().size(), 1u);
    EXPECT_EQ(m_bench.m_watch.m_nClaims, 0);

    // A read into a .bin file, written back into an erased chip.
    for (unsigned n = 0; n < 512; ++n)
        m_chip.Eeprom()[n] = static_cast<std::uint8_t>(n ^ 0x5A);
    const auto before = m_chip.Eeprom();
    const std::string strFile = (folder.Path() / "eeprom.bin").string();
    m_burner.ReadEepromFile(strFile);
    EXPECT_FALSE(m_burner.m_bFailed);
    m_chip.Eeprom().fill(0xFF);
    m_burner.WriteEepromFile(strFile);
    EXPECT_FALSE(m_burner.m_bFailed);
    EXPECT_TRUE(m_chip.Eeprom() == before);
}
}  // namespace
