#include "BurnerFixture.h"

#include <algorithm>
#include <cstdio>
#include <ostream>

namespace
{
// Status texts without the percentages, and the percentages alone.
Lines Milestones(const Lines& texts)
{
    Lines milestones;
    for (const std::string& strText : texts)
        if (strText.empty() || strText.back() != '%')
            milestones.push_back(strText);
    return milestones;
}

std::vector<int> Percents(const Lines& texts, const std::string& strPrefix)
{
    std::vector<int> percents;
    for (const std::string& strText : texts)
        if (!strText.empty() && strText.back() == '%' && strText.compare(0, strPrefix.size(), strPrefix) == 0)
            percents.push_back(std::stoi(strText.substr(strPrefix.size())));
    return percents;
}

Instruction Read(std::uint8_t byInstruction, unsigned nWord)
{
    return {byInstruction, static_cast<std::uint8_t>(nWord >> 8), static_cast<std::uint8_t>(nWord), 0x00};
}

Instructions PageWrites(const Instructions& instructions)
{
    Instructions writes;
    std::copy_if(instructions.begin(), instructions.end(), std::back_inserter(writes),
                 [](const Instruction& i) { return i[0] == 0x4C; });
    return writes;
}

std::size_t CountOf(const std::vector<unsigned>& waits, unsigned nMs)
{
    return static_cast<std::size_t>(std::count(waits.begin(), waits.end(), nMs));
}
}  // namespace

using FlashOperationsTest = BurnerTest;

TEST_F(FlashOperationsTest, EraseReadsTheFusesSendsChipEraseWaitsHeldAndProvesTheChipAnswersBeforeItsOk)
{
    m_chip.Flash().fill(0x00);
    std::vector<std::pair<std::string, bool>> seen;
    WatchReleaseAt(seen);
    std::vector<bool> releasedAtWait;
    m_bench.m_clock.m_onSleep = [&](unsigned) { releasedAtWait.push_back(m_bench.Released()); };

    m_burner.OnErase();

    EXPECT_EQ(m_bench.Instructions(), FramedAndProved({kReadFuseLow, kReadFuseHigh, kChipErase}));
    EXPECT_EQ(m_panel.m_events,
              Concat(kSelectLpt1, {"text:Erase", "bar:0/1", "bar:1/1", "text:Erase Ok"}));
    // 30 units of a DELAY BYTE of 1 are 2 ms short of the ATmega163's erase.
    EXPECT_EQ(m_bench.m_clock.Waits(), (std::vector<unsigned>{200, 200, 200, 200, 30, 2}));
    EXPECT_EQ(releasedAtWait, (std::vector<bool>{false, false, false, false, false, false}));
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), std::make_pair(std::string("text:Erase Ok"), true));
    EXPECT_TRUE(std::all_of(m_chip.Flash().begin(), m_chip.Flash().end(), [](std::uint8_t b) { return b == 0xFF; }));
    EXPECT_TRUE(m_bench.Released());
    EXPECT_FALSE(m_burner.m_bFailed);
}

TEST_F(FlashOperationsTest, BlankCheckOfABlankChipReadsEveryWordAndShowsZeroTo99Percent)
{
    EXPECT_EQ(m_burner.OnBlank(), 1);

    // Programming Enable again after each page of 64 words: the chip still answers.
    const Instructions sent = m_bench.Instructions();
    ASSERT_EQ(sent.size(), 6u + 16384u + 128u + 2u + 1u);
    EXPECT_EQ(sent[6], Read(0x20, 0));
    EXPECT_EQ(sent[7], Read(0x28, 0));
    EXPECT_EQ(sent[8], Read(0x20, 1));
    EXPECT_EQ(sent[133], Read(0x28, 63));
    EXPECT_EQ(sent[134], kEnable);
    EXPECT_EQ(sent[135], Read(0x20, 64));
    EXPECT_EQ(sent[sent.size() - 5], Read(0x28, 8191));
    EXPECT_EQ(sent[sent.size() - 4], kEnable);
    EXPECT_EQ(Instructions(sent.end() - 3, sent.end()), (Instructions{kReadFuseLow, kReadFuseHigh, kEnable}));
    EXPECT_EQ(std::count(sent.begin(), sent.end(), kEnable), 1 + 128 + 1);

    const Lines texts = m_panel.Texts();
    EXPECT_EQ(Milestones(texts), (Lines{"Blank Check", "Blank Ok"}));
    const std::vector<int> percents = Percents(texts, "Blank Check ");
    ASSERT_EQ(percents.size(), 16384u);
    EXPECT_EQ(percents.front(), 0);
    EXPECT_EQ(percents.back(), 99);
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    // Word 82 is the first for which w * 100 / 8192 reaches 1.
    EXPECT_EQ(percents[2 * 81 + 1], 0);
    EXPECT_EQ(percents[2 * 82], 1);
    EXPECT_EQ(percents[2 * 4095 + 1], 49);
    EXPECT_EQ(percents[2 * 4096], 50);

    EXPECT_EQ(m_panel.m_nTotal, 16384);
    EXPECT_EQ(m_panel.m_nDone, 16384);
    EXPECT_EQ(m_bench.m_clock.Waits(), (std::vector<unsigned>{200, 200, 200, 200}));
    EXPECT_TRUE(m_bench.Released());
    EXPECT_FALSE(m_burner.m_bFailed);
}

struct NotBlankCase
{
    const char* pszName;
    int nAddress;
    std::uint8_t byValue;
    const char* pszBox;
    Instruction lastRead;
    std::size_t nPercentsShown;
    bool bReleasedBeforeFailureText;
};

class NotBlankTest : public BurnerTest, public ::testing::WithParamInterface<NotBlankCase>
{
};

TEST_P(NotBlankTest, StopsAtTheByteWithItsOwnMessageAndReleaseOrder)
{
    const NotBlankCase& c = GetParam();
    m_chip.SetStuckFlashByte(c.nAddress, c.byValue);
    std::vector<std::pair<std::string, bool>> seen;
    WatchReleaseAt(seen);

    EXPECT_EQ(m_burner.OnBlank(), 0);

    EXPECT_EQ(m_panel.MessageBoxes(), Lines{c.pszBox});
    const Instructions sent = m_bench.Instructions();
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(Instructions(sent.end() - 3, sent.end()), (Instructions{c.lastRead, kReadFuseLow, kReadFuseHigh}));
    EXPECT_EQ(Percents(m_panel.Texts(), "Blank Check ").size(), c.nPercentsShown);
    EXPECT_EQ(m_panel.m_strText, "Not Blank!");
    EXPECT_EQ(m_panel.m_nTotal, 1);
    EXPECT_TRUE(m_panel.BarFull());

    // The box comes while the target is in programming mode.
    const auto box =
        std::find_if(seen.begin(), seen.end(), [](const auto& e) { return e.first.rfind("box:", 0) == 0; });
    ASSERT_NE(box, seen.end());
    EXPECT_FALSE(box->second);
    const auto failureText =
        std::find_if(seen.begin(), seen.end(), [](const auto& e) { return e.first == "text:Not Blank!"; });
    ASSERT_NE(failureText, seen.end());
    EXPECT_EQ(failureText->second, c.bReleasedBeforeFailureText);
    EXPECT_TRUE(m_bench.Released());
    EXPECT_TRUE(m_burner.m_bFailed);
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, NotBlankTest,
    // The page is read in one batch: its last read, the high byte of word 63, comes before the fuses.
    ::testing::Values(NotBlankCase{"LowByteOfWord5", 10, 0x00, "Not Blank!", Read(0x28, 63), 10, true},
                      NotBlankCase{"HighByteOfWord5", 11, 0x7F, "Not Blank", Read(0x28, 63), 11, false}),
    [](const auto& info) { return std::string(info.param.pszName); });

struct ProgramCase
{
    std::uint32_t nLastAddress;
    std::size_t nBytesSent;
    Instructions pageWrites;
    int nBarEnd;
    int nLastPercent;
};

class ProgramTest : public BurnerTest, public ::testing::WithParamInterface<ProgramCase>
{
};

TEST_P(ProgramTest, WritesWholeWordsPageByPageAndLeavesTheRestErased)
{
    const ProgramCase& c = GetParam();
    SetPatternImage(c.nLastAddress);

    m_burner.OnProgram();

    const Instructions sent = m_bench.Instructions();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.front(), kEnable);
    EXPECT_EQ(PageWrites(sent), c.pageWrites);
    EXPECT_EQ(sent.size(), 6 + c.nBytesSent + c.pageWrites.size() + 3);
    for (std::size_t a = 0; a < kAtmega163Part.nFlashBytes; ++a)
        ASSERT_EQ(m_chip.Flash()[a], a < c.nBytesSent ? m_burner.Flash().ImageByte(static_cast<std::uint32_t>(a)) : 0xFF)
            << "flash byte " << a;

    const Lines texts = m_panel.Texts();
    EXPECT_EQ(Milestones(texts), (Lines{"Program Flash", "Program Flash Ok"}));
    const std::vector<int> percents = Percents(texts, "Program Flash ");
    EXPECT_EQ(percents.size(), c.nBytesSent);
    ASSERT_FALSE(percents.empty());
    EXPECT_EQ(percents.back(), c.nLastPercent);
    EXPECT_EQ(m_panel.m_nTotal, static_cast<int>(c.nLastAddress + 1));
    EXPECT_EQ(m_panel.m_nDone, c.nBarEnd);

    const std::vector<unsigned>& waits = m_bench.m_clock.Waits();
    EXPECT_EQ(CountOf(waits, 200), 4u);
    EXPECT_EQ(CountOf(waits, 2), c.nBytesSent);
    EXPECT_EQ(CountOf(waits, 20), c.pageWrites.size());
    EXPECT_EQ(waits.size(), 4 + c.nBytesSent + c.pageWrites.size());
    EXPECT_TRUE(m_bench.Released());
    EXPECT_FALSE(m_burner.m_bFailed);
}

Instructions AllPageWrites()
{
    Instructions writes;
    for (unsigned nPage = 0; nPage < 128; ++nPage)
    {
        const unsigned nWord = nPage * 64;
        writes.push_back({0x4C, static_cast<std::uint8_t>(nWord >> 8), static_cast<std::uint8_t>(nWord), 0});
    }
    return writes;
}

INSTANTIATE_TEST_SUITE_P(
    LastAddresses, ProgramTest,
    ::testing::Values(ProgramCase{3, 4, {{0x4C, 0x00, 0x00, 0x00}}, 4, 100},
                      ProgramCase{127, 128, {{0x4C, 0x00, 0x00, 0x00}}, 128, 100},
                      ProgramCase{128, 130, {{0x4C, 0x00, 0x00, 0x00}, {0x4C, 0x00, 0x40, 0x00}}, 130, 100},
                      ProgramCase{16383, 16384, AllPageWrites(), 16384, 100}),
    [](const auto& info) { return std::to_string(info.param.nLastAddress); });

TEST_F(FlashOperationsTest, ProgramSendsTheFullWordAddressInEveryLoad)
{
    SetPatternImage(128);

    m_burner.OnProgram();

    Instructions expected = Framed();
    for (unsigned w = 0; w < 64; ++w)
    {
        expected.push_back({0x40, 0x00, static_cast<std::uint8_t>(w), m_burner.Flash().ImageByte(2 * w)});
        expected.push_back({0x48, 0x00, static_cast<std::uint8_t>(w), m_burner.Flash().ImageByte(2 * w + 1)});
    }
    expected.push_back({0x4C, 0x00, 0x00, 0x00});
    expected.push_back({0x40, 0x00, 0x40, m_burner.Flash().ImageByte(128)});
    expected.push_back({0x48, 0x00, 0x40, m_burner.Flash().ImageByte(129)});
    expected.push_back({0x4C, 0x00, 0x40, 0x00});
    expected.insert(expected.end(), {kReadFuseLow, kReadFuseHigh, kEnable});
    EXPECT_EQ(m_bench.Instructions(), expected);
}

// Files with gaps, as the loader leaves them: only the pages that hold a byte
// of the file are loaded and written, with 0xFF for the bytes the file does not
// give; the bar steps over a skipped page at once. The chip keeps 0xFF wherever
// the file gives nothing, and Verify reads only the words that hold its bytes.
struct ExactCase
{
    const char* pszName;
    std::vector<FileRecord> records;
    Instructions pageWrites;
    std::size_t nLoads;
    Lines barMoves;  // where the bar of Program jumps rather than steps
    std::size_t nVerifyReads;
};

void PrintTo(const ExactCase& c, std::ostream* pStream)
{
    *pStream << c.pszName;
}

class ExactFileTest : public BurnerTest, public ::testing::WithParamInterface<ExactCase>
{
};

TEST_P(ExactFileTest, ProgramWritesOnlyThePagesOfTheFileAndVerifyAgrees)
{
    const ExactCase& c = GetParam();
    SetRecords(c.records);
    const std::uint32_t nEnd = (m_burner.Flash().m_nLastAddress | 1u) + 1u;

    m_burner.OnProgram();

    const Instructions sent = m_bench.Instructions();
    EXPECT_EQ(PageWrites(sent), c.pageWrites);
    Instructions loads;
    std::copy_if(sent.begin(), sent.end(), std::back_inserter(loads),
                 [](const Instruction& i) { return i[0] == 0x40 || i[0] == 0x48; });
    EXPECT_EQ(loads.size(), c.nLoads);
    for (const Instruction& load : loads)
    {
        const unsigned nPage = static_cast<unsigned>(load[1] << 8 | load[2]) & ~63u;
        const Instruction write{0x4C, static_cast<std::uint8_t>(nPage >> 8), static_cast<std::uint8_t>(nPage), 0};
        EXPECT_NE(std::find(c.pageWrites.begin(), c.pageWrites.end(), write), c.pageWrites.end())
            << "a load into the unwritten page at word " << nPage;
    }
    for (std::uint32_t a = 0; a < kAtmega163Part.nFlashBytes; ++a)
        ASSERT_EQ(m_chip.Flash()[a], m_burner.Flash().IsDefined(a) ? m_burner.Flash().ImageByte(a) : 0xFF) << "flash byte " << a;
    // Where the bar jumps rather than steps by one: its start and each run of pages skipped.
    Lines barMoves;
    int nPrevious = -2;
    for (const std::string& strBar : m_panel.Only("bar:"))
    {
        const int nDone = std::stoi(strBar);
        if (nDone != nPrevious + 1)
            barMoves.push_back(std::to_string(nDone));
        nPrevious = nDone;
    }
    EXPECT_EQ(barMoves, c.barMoves);
    EXPECT_EQ(m_panel.m_nTotal, static_cast<int>(m_burner.Flash().m_nLastAddress + 1));
    EXPECT_EQ(m_panel.m_nDone, static_cast<int>(nEnd));
    EXPECT_EQ(m_panel.m_strText, "Program Flash Ok");

    m_chip.ClearTrace();
    m_panel.ClearEvents();
    EXPECT_EQ(m_burner.OnVerify(), 1);
    EXPECT_EQ(m_panel.m_strText, "Verfify Ok");
    std::size_t nReads = 0;
    for (const Instruction& i : m_bench.Instructions())
        if (i[0] == 0x20 || i[0] == 0x28)
        {
            ++nReads;
            const std::uint32_t nWordByte = 2u * static_cast<std::uint32_t>(i[1] << 8 | i[2]);
            EXPECT_TRUE(m_burner.Flash().AnyDefined(nWordByte, nWordByte + 2)) << "read of a word the file does not give";
        }
    EXPECT_EQ(nReads, c.nVerifyReads);
    EXPECT_EQ(m_panel.m_nDone, static_cast<int>(nEnd));
}

INSTANTIATE_TEST_SUITE_P(
    Files, ExactFileTest,
    ::testing::Values(
        // Page 0 whole, as another page follows; then the four bytes of the
        // last page alone.
        ExactCase{"TwoRecordsFarApart",
                  {{0x0000, {0x0C, 0x94, 0x34, 0x00}}, {0x1000, {0x11, 0x24, 0x1F, 0xBE}}},
                  {{0x4C, 0x00, 0x00, 0x00}, {0x4C, 0x08, 0x00, 0x00}},
                  128 + 4,
                  {"0", "4096"},
                  8},
        // No page below the boot loader.
        ExactCase{"BootLoaderAlone",
                  {{0x1E00, {0x0C, 0x94, 0x00, 0x1F, 0xF8, 0x94}}},
                  {{0x4C, 0x0F, 0x00, 0x00}},
                  6,
                  {"0", "7680"},
                  6},
        // The high byte of the last word is loaded as 0xFF.
        ExactCase{"EndsOnAnEvenAddress", {{0x0000, {0x0C, 0x94, 0x34}}}, {{0x4C, 0x00, 0x00, 0x00}}, 4, {"0"}, 4}),
    [](const auto& info) { return std::string(info.param.pszName); });

TEST_F(FlashOperationsTest, ProgramLoadsTheHighByteAfterAnEvenEndAsFF)
{
    SetRecords({{0x0000, {0x0C, 0x94, 0x34}}});
    m_chip.Flash().fill(0xFF);

    m_burner.OnProgram();

    EXPECT_EQ(m_bench.Instructions(),
              FramedAndProved({{0x40, 0x00, 0x00, 0x0C}, {0x48, 0x00, 0x00, 0x94}, {0x40, 0x00, 0x01, 0x34},
                                 {0x48, 0x00, 0x01, 0xFF}, {0x4C, 0x00, 0x00, 0x00}}));
    EXPECT_EQ(m_chip.Flash()[3], 0xFF);
}

// A chip another programmer wrote from the same file: whatever the gaps hold,
// the file's bytes are all that is compared.
TEST_F(FlashOperationsTest, VerifyComparesOnlyTheFilesBytes)
{
    for (const std::uint8_t byGap : {std::uint8_t{0xFF}, std::uint8_t{0x00}})
    {
        SCOPED_TRACE(static_cast<int>(byGap));
        m_panel.ClearEvents();
        SetRecords({{0x0000, {0x0C, 0x94, 0x34, 0x00}}, {0x1E00, {0x11, 0x24, 0x1F}}});
        CopyImageToChip(byGap);

        EXPECT_EQ(m_burner.OnVerify(), 1);

        EXPECT_TRUE(m_panel.MessageBoxes().empty());
        EXPECT_EQ(m_panel.m_strText, "Verfify Ok");
        EXPECT_FALSE(m_burner.m_bFailed);
    }
}

// Differences on two pages and two where the file gives nothing: the first is
// named, the file's two counted, the others not.
TEST_F(FlashOperationsTest, VerifyErrorNamesTheFirstDifferenceAndCountsThem)
{
    SetRecords({{0x0000, {0x0C, 0x94, 0x34, 0x00}}, {0x1E00, {0x11, 0x24, 0x1F}}});
    CopyImageToChip();
    m_chip.Flash()[0x0003] = 0x12;
    m_chip.Flash()[0x1E01] = 0x00;
    m_chip.Flash()[0x0800] = 0x00;  // a gap
    m_chip.Flash()[0x1E03] = 0x00;  // read with 0x1E02, not given by the file

    EXPECT_EQ(m_burner.OnVerify(), 0);

    EXPECT_EQ(m_panel.MessageBoxes(),
              Lines{"Verify Error!\n\nFirst difference at 0x0003: the file says 00, the chip has 12. 2 bytes differ."});
    EXPECT_EQ(m_panel.m_strText, "Verify Error!");
    EXPECT_TRUE(m_panel.BarFull());
    // Both pages read, each followed by the check that the chip still answers.
    const Instructions sent = m_bench.Instructions();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), kEnable), 1 + 2);
    EXPECT_EQ(sent.size(), 1u + 3u + 2u + 4u + 1u + 4u + 1u + 2u);
    EXPECT_TRUE(m_bench.Released());
    EXPECT_TRUE(m_burner.m_bFailed);
}

TEST_F(FlashOperationsTest, VerifyOfAFullImageShows99AsItsLastPercentage)
{
    SetPatternImage(16383);
    CopyImageToChip();

    EXPECT_EQ(m_burner.OnVerify(), 1);

    const Lines texts = m_panel.Texts();
    EXPECT_EQ(Milestones(texts), (Lines{"Verify Flash", "Verfify Ok"}));
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[texts.size() - 2], "Verify Flash 99%");
    EXPECT_EQ(Percents(texts, "Verify Flash ").size(), 16384u);
    EXPECT_EQ(m_bench.Instructions().size(), 6u + 16384u + 128u + 3u);
    EXPECT_EQ(m_panel.m_nTotal, 16384);
    EXPECT_EQ(m_panel.m_nDone, 16384);
    EXPECT_EQ(m_bench.m_clock.Waits(), (std::vector<unsigned>{200, 200, 200, 200}));
    EXPECT_TRUE(m_bench.Released());
    EXPECT_FALSE(m_burner.m_bFailed);
}

TEST_F(FlashOperationsTest, VerifyDividesBySinglePrecision)
{
    // 9 / 100 in single precision is a little above 0.09, so the last byte
    // shows 99 where a double divisor would give 100.
    SetPatternImage(9);
    CopyImageToChip();

    EXPECT_EQ(m_burner.OnVerify(), 1);

    EXPECT_EQ(Percents(m_panel.Texts(), "Verify Flash "), (std::vector<int>{0, 11, 22, 33, 44, 55, 66, 77, 88, 99}));
}

// The reads go on after a difference, to count them; the box, named by its
// first line, comes while the target is still in programming mode.
TEST_F(FlashOperationsTest, VerifyReadsOnAfterADifferenceAndNamesTheFirst)
{
    SetPatternImage(3);
    CopyImageToChip();
    m_chip.Flash()[1] = 0x5A;
    m_chip.Flash()[3] ^= 0x01;
    std::vector<std::pair<std::string, bool>> seen;
    WatchReleaseAt(seen);

    EXPECT_EQ(m_burner.OnVerify(), 0);

    EXPECT_EQ(m_panel.Texts(), (Lines{"Verify Flash", "Verify Flash 0%", "Verify Flash 33%", "Verify Flash 66%",
                                      "Verify Flash 100%", "Verify Error!"}));
    const std::string strBox =
        "Verify Error!\n\nFirst difference at 0x0001: the file says 08, the chip has 5A. 2 bytes differ.";
    EXPECT_EQ(m_panel.MessageBoxes(), Lines{strBox});
    EXPECT_EQ(m_bench.Instructions(),
              FramedAndReleased({Read(0x20, 0), Read(0x28, 0), Read(0x20, 1), Read(0x28, 1), kEnable}));
    const auto box = std::find(seen.begin(), seen.end(), std::make_pair("box:" + strBox, false));
    EXPECT_NE(box, seen.end());
    EXPECT_EQ(m_panel.m_nTotal, 1);
    EXPECT_TRUE(m_panel.BarFull());
    EXPECT_TRUE(m_bench.Released());
    EXPECT_TRUE(m_burner.m_bFailed);
}

// A chip that stops answering reads as all ones: the Programming Enable at the
// end of the page finds it silent before any verdict on the bytes.
TEST_F(FlashOperationsTest, VerifyCatchesAChipThatFallsSilentMidWay)
{
    SetPatternImage(255);
    CopyImageToChip();
    m_chip.StopAnsweringAfter(4 + 100);  // MISO then reads high: every byte 0xFF

    EXPECT_EQ(m_burner.OnVerify(), 1);

    EXPECT_EQ(m_panel.MessageBoxes(), Lines{kNoAnswer});
    EXPECT_EQ(m_bench.m_sent.m_sent.size(), 6u + 128u + 1u);
    EXPECT_EQ(m_bench.m_sent.m_sent.back(), kEnable);
    EXPECT_TRUE(m_burner.m_bFailed);
}

// One byte at address 0: its last address is 0, which no percentage may divide by.
TEST_F(FlashOperationsTest, OneByteImageAtZeroProgramsAndVerifies)
{
    m_bench.SetImage({0x55}, 0);

    m_burner.OnProgram();
    EXPECT_EQ(m_burner.OnVerify(), 1);

    EXPECT_TRUE(m_panel.MessageBoxes().empty());
    EXPECT_EQ(m_chip.Flash()[0], 0x55);
    EXPECT_EQ(m_chip.Flash()[1], 0xFF);
    EXPECT_EQ(m_chip.Flash()[2], 0xFF);
    const Lines texts = m_panel.Texts();
    EXPECT_EQ(Milestones(texts), (Lines{"Program Flash", "Program Flash Ok", "Verify Flash", "Verfify Ok"}));
    EXPECT_EQ(Percents(texts, "Program Flash "), (std::vector<int>{100, 100}));
    EXPECT_EQ(Percents(texts, "Verify Flash "), (std::vector<int>{100, 100}));
    EXPECT_FALSE(m_burner.m_bFailed);
}

// A chip that stops answering right after the frame reads as all ones, which
// an erased chip and an image of 0xFF bytes would match: the Programming
// Enable after the reads finds it silent, as the frame's own would.
TEST_F(FlashOperationsTest, BlankOrVerifyOfAChipThatFellSilentSaysNoAnswer)
{
    struct Case
    {
        const char* pszName;
        std::function<int(CBurner&)> run;
        std::size_t nReads;
        const char* pszStart;
    };
    for (const Case& c : {Case{"blank", [](CBurner& b) { return b.OnBlank(); }, 128, "Blank Check"},
                          Case{"verify", [](CBurner& b) { return b.OnVerify(); }, 10, "Verify Flash"}})
    {
        SCOPED_TRACE(c.pszName);
        m_panel.ClearEvents();
        m_bench.m_sent.m_sent.clear();
        m_chip.Flash().fill(0x00);
        m_bench.SetImage(std::vector<std::uint8_t>(10, 0xFF), 9);
        m_chip.StopAnsweringAfter(4);

        EXPECT_EQ(c.run(m_burner), 1);

        EXPECT_EQ(m_panel.MessageBoxes(), Lines{kNoAnswer});
        EXPECT_EQ(Milestones(m_panel.Texts()), Lines{c.pszStart});
        const Instructions& sent = m_bench.m_sent.m_sent;
        ASSERT_EQ(sent.size(), 6u + c.nReads + 1u);
        EXPECT_EQ(sent.back(), kEnable);
        EXPECT_TRUE(m_bench.Released());
        EXPECT_TRUE(m_burner.m_bFailed);
        m_chip.StopAnsweringAfter(-1);
    }
}

// The high byte that completes an even last address is read, as its word holds
// a byte of the file, but not compared: the file does not give it.
TEST_F(FlashOperationsTest, VerifyComparesNoByteAfterAnEvenLastAddress)
{
    struct Case
    {
        int nDifferingByte;
        int nResult;
    };
    for (const Case& c : {Case{128, 0}, Case{129, 1}, Case{130, 1}})
    {
        SCOPED_TRACE(c.nDifferingByte);
        m_panel.ClearEvents();
        SetPatternImage(128);
        CopyImageToChip();
        m_chip.Flash()[c.nDifferingByte] ^= 0x01;
        m_chip.ClearTrace();

        EXPECT_EQ(m_burner.OnVerify(), c.nResult);
        // Word 64 is read after the first page's Programming Enable; a second
        // one comes before the verdict, and a third after the fuses on success.
        EXPECT_EQ(m_bench.Instructions().size(), 6u + 130u + 2u + 2u + (c.nResult ? 1u : 0u));
        EXPECT_EQ(m_panel.MessageBoxes().size(), c.nResult ? 0u : 1u);
    }
}

struct ImageRefusal
{
    const char* pszName;
    std::function<void(CBurner&)> run;
    std::uint32_t nLastAddress;
    std::string strBox;
};

class ImageRefusalTest : public BurnerTest, public ::testing::WithParamInterface<ImageRefusal>
{
};

TEST_P(ImageRefusalTest, RefusesBeforeTouchingThePort)
{
    const ImageRefusal& c = GetParam();
    m_burner.Flash().m_nLastAddress = c.nLastAddress;
    m_burner.Flash().m_bImageLoaded = c.nLastAddress != 0;

    c.run(m_burner);

    EXPECT_EQ(m_panel.m_events, Lines{"box:" + c.strBox});
    EXPECT_EQ(m_bench.m_watch.m_nAccesses, 0u);
    EXPECT_EQ(m_bench.m_watch.m_nClaims, 0);
    EXPECT_TRUE(m_bench.m_clock.Waits().empty());
    EXPECT_TRUE(m_burner.m_bFailed);
}

const std::string kTooBig = "Error! The Hex File does not fit the 16 KB flash: its data reach address 0x4000, "
                            "the flash ends at 0x3FFF.";

INSTANTIATE_TEST_SUITE_P(
    Images, ImageRefusalTest,
    ::testing::Values(
        ImageRefusal{"ProgramWithoutImage", [](CBurner& b) { b.OnProgram(); }, 0,
                     "Error! Please open a Hex File before writing memory."},
        ImageRefusal{"AutoWithoutImage", [](CBurner& b) { b.OnAuto(); }, 0,
                     "Please open a Hex File before writing memory."},
        ImageRefusal{"VerifyWithoutImage", [](CBurner& b) { b.OnVerify(); }, 0,
                     "Error! Please open a Hex File before verifying memory."},
        ImageRefusal{"ProgramBeyondFlash", [](CBurner& b) { b.OnProgram(); }, 0x4000, kTooBig},
        ImageRefusal{"AutoBeyondFlash", [](CBurner& b) { b.OnAuto(); }, 0x4000, kTooBig},
        ImageRefusal{"VerifyBeyondFlash", [](CBurner& b) { b.OnVerify(); }, 0x4000, kTooBig}),
    [](const auto& info) { return std::string(info.param.pszName); });

TEST_F(FlashOperationsTest, VerifyWithoutImageReturnsFailure)
{
    EXPECT_EQ(m_burner.OnVerify(), 0);
}

TEST_F(FlashOperationsTest, AutoErasesChecksProgramsAndVerifiesAFullImage)
{
    m_chip.Flash().fill(0x00);
    SetPatternImage(16383);

    m_burner.OnAuto();

    EXPECT_EQ(Milestones(m_panel.Texts()), (Lines{"Erase", "Erase Ok", "Blank Check", "Blank Ok", "Program Flash",
                                                  "Program Flash Ok", "Verify Flash", "Verfify Ok"}));
    EXPECT_TRUE(m_panel.MessageBoxes().empty());
    for (std::uint32_t a = 0; a < kAtmega163Part.nFlashBytes; ++a)
        ASSERT_EQ(m_chip.Flash()[a], m_burner.Flash().ImageByte(a)) << "flash byte " << a;

    // Auto's own frame, then one for each of its four steps and one at the end
    // of each, and one after each page that Blank and Verify read; one claim of
    // the port for the whole run.
    const Instructions sent = m_bench.Instructions();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), kEnable), 5 + 4 + 128 + 128);
    EXPECT_EQ(sent[0], kEnable);
    EXPECT_EQ(sent[6], kEnable);
    EXPECT_EQ(sent[12], kChipErase);
    EXPECT_EQ(m_bench.m_watch.m_nClaims, 1);
    EXPECT_EQ(m_bench.m_watch.m_nReleases, 1);
    EXPECT_FALSE(m_bench.m_watch.m_bHeld);

    // 5 reset sequences, the erase, 16384 loads of 2 ms and 128 page writes of 20 ms.
    EXPECT_EQ(m_bench.m_clock.Elapsed(), 5u * 800u + 32u + 16384u * 2u + 128u * 20u);
    EXPECT_TRUE(m_bench.Released());
    EXPECT_FALSE(m_burner.m_bFailed);
}

TEST_F(FlashOperationsTest, AutoShowsTheNoAnswerMessageOnceWhenTheChipFallsSilent)
{
    SetPatternImage(200);
    m_chip.StopAnsweringAfter(4);

    m_burner.OnAuto();

    EXPECT_EQ(m_panel.MessageBoxes(), Lines{kNoAnswer});
    EXPECT_TRUE(m_panel.Texts().empty());
    const Instructions& sent = m_bench.m_sent.m_sent;
    EXPECT_EQ(sent, Framed({kEnable}));
    EXPECT_TRUE(m_bench.Released());
    EXPECT_FALSE(m_bench.m_watch.m_bHeld);
    EXPECT_TRUE(m_burner.m_bFailed);
}

TEST_F(FlashOperationsTest, AutoStopsAfterAStepThatGotNoAnswer)
{
    SetPatternImage(200);
    // The cable drops out for Erase's frame only: its reset sequence is the
    // second one of the run.
    m_bench.m_clock.m_onSleep = [this](unsigned) {
        if (m_bench.m_clock.Waits().size() == 5)
            m_chip.SetMisoFault(CSimulatedChip::MisoFault::StuckHigh);
    };
    m_panel.m_onEvent = [this](const std::string& strEvent) {
        if (strEvent == "box:" + kNoAnswer)
            m_chip.SetMisoFault(CSimulatedChip::MisoFault::None);
    };

    m_burner.OnAuto();

    EXPECT_EQ(m_panel.MessageBoxes(), Lines{kNoAnswer});
    EXPECT_TRUE(m_panel.Texts().empty());
    EXPECT_EQ(m_bench.m_sent.m_sent, Framed({kEnable}));
    EXPECT_TRUE(m_bench.Released());
    EXPECT_TRUE(m_burner.m_bFailed);
}

TEST_F(FlashOperationsTest, AutoStopsWhenTheChipIsNotBlankAfterTheErase)
{
    SetPatternImage(200);
    m_chip.SetStuckFlashByte(0, 0x00);

    m_burner.OnAuto();

    EXPECT_EQ(m_panel.MessageBoxes(), Lines{"Not Blank!"});
    EXPECT_EQ(Milestones(m_panel.Texts()), (Lines{"Erase", "Erase Ok", "Blank Check", "Not Blank!"}));
    const Instructions sent = m_bench.Instructions();
    EXPECT_TRUE(std::none_of(sent.begin(), sent.end(), [](const Instruction& i) { return i[0] == 0x40; }));
    EXPECT_TRUE(m_burner.m_bFailed);
}

TEST_F(FlashOperationsTest, AutoReportsAVerifyErrorAsItsOutcome)
{
    SetPatternImage(200);
    m_chip.SetStuckFlashByte(7, 0xFF);  // erases and reads as blank, but takes no data

    m_burner.OnAuto();

    // Pattern byte 7 is 7 * 7 + 1.
    EXPECT_EQ(m_panel.MessageBoxes(),
              Lines{"Verify Error!\n\nFirst difference at 0x0007: the file says 32, the chip has FF. 1 byte differs."});
    EXPECT_EQ(m_panel.m_strText, "Verify Error!");
    EXPECT_TRUE(m_burner.m_bFailed);
}

struct WaitCase
{
    const char* pszName;
    std::function<void(CBurner&, CRecordingPanel&)> run;
    std::vector<unsigned> unitsMs;  // each wait after the reset sequence, with a byte delay of 1
};

class WaitTest : public BurnerTest, public ::testing::WithParamInterface<std::tuple<WaitCase, unsigned>>
{
};

TEST_P(WaitTest, AsksForFixedWaitsInUnitsOfTheByteDelay)
{
    const auto& [c, nDelayByte] = GetParam();
    m_burner.Link().m_nDelayByte = nDelayByte;
    SetPatternImage(3);

    c.run(m_burner, m_panel);

    std::vector<unsigned> expected;
    for (unsigned nMs : {200u, 200u, 200u, 200u})
        expected.push_back(nMs * nDelayByte);
    for (unsigned nMs : c.unitsMs)
        expected.push_back(nMs * nDelayByte);
    // The erase's 30 units fall short of the ATmega163's 32 ms with a byte
    // delay of 1: the rest is waited before the chip is asked again.
    const unsigned nEraseMs = kAtmega163Part.timing.nChipEraseUs / 1000;
    if (std::string(c.pszName) == "Erase" && 30 * nDelayByte < nEraseMs)
        expected.push_back(nEraseMs - 30 * nDelayByte);
    EXPECT_EQ(m_bench.m_clock.Waits(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Operations, WaitTest,
    ::testing::Combine(
        ::testing::Values(
            WaitCase{"Erase", [](CBurner& b, CRecordingPanel&) { b.OnErase(); }, {30}},
            WaitCase{"Blank", [](CBurner& b, CRecordingPanel&) { b.OnBlank(); }, {}},
            WaitCase{"Program", [](CBurner& b, CRecordingPanel&) { b.OnProgram(); }, {2, 2, 2, 2, 20}},
            WaitCase{"Verify", [](CBurner& b, CRecordingPanel&) { b.OnVerify(); }, {}},
            WaitCase{"Lock",
                     [](CBurner& b, CRecordingPanel&) { b.WriteLock(CBurner::LockMode::Lock1); },
                     {200, 200, 200, 200, 100}},
            WaitCase{"FuseLow",
                     [](CBurner& b, CRecordingPanel&) {
                         b.WriteFuse(ConfigByte::Low, 0xE4);
                     },
                     {20, 20}},
            WaitCase{"FuseHigh",
                     [](CBurner& b, CRecordingPanel&) {
                         b.WriteFuse(ConfigByte::High, 0xF8);
                     },
                     {20, 20}}),
        ::testing::Values(1u, 10u)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).pszName) + "Delay" + std::to_string(std::get<1>(info.param));
    });
