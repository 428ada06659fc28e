#include "BurnerFixture.h"

#include <algorithm>
#include <memory>

// The fuses and lock of an ELF file on the ATmega163 bench: what the user is
// asked, which writes reach the chip in which order, and what is said. The
// command line's cases (another format, a file for another part, AUTO) are
// its golden and firmware cases.
namespace
{
const std::string kSafeFile = std::string(KORVEX_FIXTURES_DIR) + "/fuses_atmega163.elf";
const std::string kExternalClockFile = std::string(KORVEX_FIXTURES_DIR) + "/fuses_atmega163_ext_clock.elf";

// The writes among the instructions: fuse bytes and lock bits, in order.
Instructions Writes(const Instructions& sent)
{
    Instructions writes;
    std::copy_if(sent.begin(), sent.end(), std::back_inserter(writes), [](const Instruction& instruction) {
        return instruction[0] == 0xAC && (instruction[1] == 0xA0 || instruction[1] == 0xA8 ||
                                          instruction[1] == 0xA4 || instruction[1] == 0xE0);
    });
    return writes;
}

struct FuseFileCase
{
    const char* pszName;
    const std::string* pFile;
    bool bForce;
    bool bAnswer;  // the panel's answer to a question
    Instructions writes;
    bool bAsks;  // the one question: the low fuse's value
    // The status text last shown before it ("" when none was: nothing reached the chip).
    std::string strTextBefore;
    std::string strBox;  // the one message box ("" when none)
};

const std::string kLockNotWritten =
    "The lock byte FE was not written: the low fuse F0, written last as %s, takes the chip off this cable at its "
    "next reset, and lock bits written before it would have locked the fuses. The fuses were written and read "
    "back; the chip is not locked.";

std::string LockNotWritten(const std::string& strAsked)
{
    std::string strText = kLockNotWritten;
    return strText.replace(strText.find("%s"), 2, strAsked);
}

class FuseFileTest : public ::testing::TestWithParam<FuseFileCase>
{
};

TEST_P(FuseFileTest, AsksOnceWritesInOrderAndSays)
{
    const FuseFileCase& c = GetParam();
    const auto pBench = std::make_unique<CSimulatedBench>();
    CSimulatedBench& bench = *pBench;
    bench.m_panel.m_bConfirm = c.bAnswer;

    bench.m_burner.WriteFusesFromFile(*c.pFile, c.bForce);

    EXPECT_EQ(Writes(bench.m_sent.m_sent), c.writes);
    const std::vector<std::string>& events = bench.m_panel.m_events;
    std::vector<std::size_t> asks;
    std::vector<std::string> boxes;
    for (std::size_t i = 0; i < events.size(); ++i)
        if (events[i].starts_with("ask:"))
            asks.push_back(i);
        else if (events[i].starts_with("box:"))
            boxes.push_back(events[i].substr(4));
    if (!c.bAsks)
        EXPECT_TRUE(asks.empty()) << events[asks.front()];
    else
    {
        ASSERT_EQ(asks.size(), 1u);
        EXPECT_EQ(events[asks[0]], "ask:" + CBurner::FuseHazardText(kAtmega163Part, ConfigByte::Low, 0xF0));
        std::string strTextBefore;
        for (std::size_t i = 0; i < asks[0]; ++i)
            if (events[i].starts_with("text:"))
                strTextBefore = events[i].substr(5);
        EXPECT_EQ(strTextBefore, c.strTextBefore);
    }
    EXPECT_EQ(boxes, c.strBox.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.strBox});
    EXPECT_EQ(bench.m_burner.m_bFailed, c.writes.size() != 3);
    EXPECT_FALSE(bench.m_watch.m_bHeld);
}

const Instruction kWriteLowE4{0xAC, 0xA0, 0x00, 0xE4};
const Instruction kWriteHighF8{0xAC, 0xA8, 0x00, 0xF8};
const Instruction kWriteLowF0{0xAC, 0xA0, 0x00, 0xF0};
const Instruction kWriteHighFF{0xAC, 0xA8, 0x00, 0xFF};
const Instruction kWriteLock2{0xAC, 0xE0, 0x00, 0xFC};

INSTANTIATE_TEST_SUITE_P(
    Files, FuseFileTest,
    ::testing::Values(
        // Low, high, then the lock, nothing asked.
        FuseFileCase{"Safe", &kSafeFile, false, false, {kWriteLowE4, kWriteHighF8, kWriteLock2}, false, "", ""},
        // The window's No: asked before anything reaches the chip, nothing written, nothing more said.
        FuseFileCase{"ExternalClockRefused", &kExternalClockFile, false, false, {}, true, "", ""},
        // The window's Yes: asked once, the low fuse written last, the lock not at all.
        FuseFileCase{"ExternalClockAgreed",
                     &kExternalClockFile,
                     false,
                     true,
                     {kWriteHighFF, kWriteLowF0},
                     true,
                     "",
                     LockNotWritten("you agreed")},
        // Agreed beforehand (--force): asked at the write itself, as a single fuse write asks.
        FuseFileCase{"ExternalClockForced",
                     &kExternalClockFile,
                     true,
                     true,
                     {kWriteHighFF, kWriteLowF0},
                     true,
                     "Write Fuse Low Bits.",
                     LockNotWritten("--force asked")}),
    [](const ::testing::TestParamInfo<FuseFileCase>& info) { return std::string(info.param.pszName); });

// What the file gives is shown, a line each, before the first write.
TEST_F(BurnerTest, TheFilesValuesAreShownBeforeTheFirstWrite)
{
    m_burner.WriteFusesFromFile(kSafeFile, false);

    const Lines& events = m_panel.m_events;
    const auto shown = std::find(events.begin(), events.end(), "text:Writing from " + kSafeFile + ":");
    ASSERT_NE(shown, events.end());
    EXPECT_EQ(Lines(shown + 1, shown + 4),
              (Lines{"text:  fuse low       E4", "text:  fuse high      F8",
                     "text:  lock           FC (lock mode 2: no reading back either)"}));
    EXPECT_EQ(*(shown + 4), "text:Write Fuse Low Bits.");
    EXPECT_EQ(m_chip.LockByte() & 0x03, 0x00);
}
}  // namespace
