#include "ChipReader.h"

#include "SimulatedBench.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace
{
using Instruction = std::array<std::uint8_t, 4>;

// What a silent chip makes the ATmega163 on our own cable, both by default, say.
const std::string kNoAnswer =
    "Error! Please check your CPU, power supply and printer port. The cable is korvex (our own cable: SCK pin 2, "
    "MOSI pin 1, MISO pin 10, RESET pin 3), the default; a chip wired for another cable is just as silent, so "
    "check that this is the cable on the port.";

class ChipReaderTest : public testing::Test
{
protected:
    std::unique_ptr<CSimulatedBench> m_pBench = std::make_unique<CSimulatedBench>();
    CSimulatedBench& m_bench = *m_pBench;
    CChipReader m_reader{m_bench.m_burner, m_bench.m_panel};

    std::vector<std::string> Boxes() const
    {
        std::vector<std::string> boxes;
        for (const std::string& strEvent : m_bench.m_panel.m_events)
            if (strEvent.starts_with("box:"))
                boxes.push_back(strEvent.substr(4));
        return boxes;
    }
};

TEST_F(ChipReaderTest, InfoReadsEachByteOnceUnderTheFrame)
{
    m_bench.m_chip.LockByte() = 0xFE;
    m_bench.m_chip.FuseLow() = 0xF4;
    m_bench.m_chip.FuseHigh() = 0xFA;
    CChipInfo info;
    ASSERT_EQ(m_reader.ReadInfo(info), 1);

    const std::vector<Instruction> expected = {
        {0xAC, 0x53, 0x00, 0x00}, {0x30, 0x00, 0x00, 0x00}, {0x30, 0x00, 0x01, 0x00}, {0x30, 0x00, 0x02, 0x00},
        {0x50, 0x00, 0x00, 0x00}, {0x58, 0x08, 0x00, 0x00},  // the frame's fuses
        {0x58, 0x00, 0x00, 0x00}, {0x50, 0x00, 0x00, 0x00}, {0x58, 0x08, 0x00, 0x00}, {0x38, 0x00, 0x00, 0x00},
        {0x50, 0x00, 0x00, 0x00}, {0x58, 0x08, 0x00, 0x00},  // its fuses are as they were
        {0xAC, 0x53, 0x00, 0x00},  // and the chip still answers: the bytes read are its own
    };
    EXPECT_EQ(m_bench.m_sent.m_sent, expected);
    EXPECT_EQ(info.abySignature, (std::array<BYTE, 3>{0x1E, 0x94, 0x02}));
    EXPECT_EQ(info.byLock, 0xFE);
    EXPECT_EQ(info.byFuseLow, 0xF4);
    EXPECT_EQ(info.byFuseHigh, 0xFA);
    EXPECT_EQ(info.byCalibration, CSimulatedChip::kCalibration);
    EXPECT_TRUE(m_bench.Released());
    EXPECT_EQ(m_bench.m_watch.m_nClaims, 1);
    EXPECT_FALSE(m_bench.m_watch.m_bHeld);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_FALSE(m_bench.m_burner.m_bFailed);
}

TEST_F(ChipReaderTest, FlashComesBackWordByWordLowByteFirst)
{
    auto& flash = m_bench.m_chip.Flash();
    for (std::size_t i = 0; i < flash.size(); ++i)
        flash[i] = static_cast<std::uint8_t>(i ^ (i >> 8));
    auto pRead = std::make_unique<CChipReader::FlashImage>();
    ASSERT_EQ(m_reader.ReadFlash(*pRead), 1);

    EXPECT_TRUE(std::equal(flash.begin(), flash.end(), pRead->begin()));
    // Programming Enable, the signature, the lock byte, then every byte of the flash, with
    // Programming Enable again after each page to show the chip still answers.
    const Instruction enable{0xAC, 0x53, 0x00, 0x00};
    const auto& sent = m_bench.m_sent.m_sent;
    ASSERT_EQ(sent.size(), 7u + kAtmega163Part.nFlashBytes + 128u + 3u);
    EXPECT_EQ(sent[1], (Instruction{0x30, 0x00, 0x00, 0x00}));
    EXPECT_EQ(sent[6], (Instruction{0x58, 0x00, 0x00, 0x00}));
    EXPECT_EQ(sent[7], (Instruction{0x20, 0x00, 0x00, 0x00}));
    EXPECT_EQ(sent[8], (Instruction{0x28, 0x00, 0x00, 0x00}));
    EXPECT_EQ(sent[7 + 128], enable);
    EXPECT_EQ(sent[7 + 129], (Instruction{0x20, 0x00, 0x40, 0x00}));
    EXPECT_EQ(sent[sent.size() - 5], (Instruction{0x28, 0x1F, 0xFF, 0x00}));
    EXPECT_EQ(sent[sent.size() - 4], enable);
    EXPECT_EQ(sent.back(), enable);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), enable), 1 + 128 + 1);
    EXPECT_TRUE(m_bench.Released());
    EXPECT_FALSE(m_bench.m_watch.m_bHeld);

    const auto& events = m_bench.m_panel.m_events;
    EXPECT_EQ(std::count(events.begin(), events.end(), "text:Read Flash"), 1);
    EXPECT_EQ(std::count(events.begin(), events.end(), "text:Read Flash 99%"), 163);
    // The bar from 0 to the whole flash, a byte a step.
    EXPECT_EQ(m_bench.m_panel.Only("bar:").size(), kAtmega163Part.nFlashBytes + 1);
    EXPECT_EQ(m_bench.m_panel.Only("bar:").back(), "16384/16384");
    EXPECT_EQ(events.back(), "text:Read Flash Ok");
}

// Mode 1 still lets the flash be read; mode 2 would give a file of 0xFF.
TEST_F(ChipReaderTest, LockBitsThatForbidReadingFailTheRead)
{
    auto pRead = std::make_unique<CChipReader::FlashImage>();
    m_bench.m_chip.Flash()[0] = 0x0C;
    m_bench.m_chip.LockByte() = 0xFE;
    ASSERT_EQ(m_reader.ReadFlash(*pRead), 1);
    EXPECT_EQ((*pRead)[0], 0x0C);

    m_bench.m_chip.LockByte() = 0xFC;
    m_bench.m_sent.m_sent.clear();
    EXPECT_EQ(m_reader.ReadFlash(*pRead), 0);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"The lock bits forbid reading the flash (lock byte FC): it would "
                                                "read as FF. Only a chip erase clears them."});
    EXPECT_EQ(m_bench.m_sent.m_sent.size(), 7u + 3u);
    EXPECT_TRUE(m_bench.Released());
    EXPECT_FALSE(m_bench.m_watch.m_bHeld);
    EXPECT_TRUE(m_bench.m_burner.m_bFailed);
}

// A chip that stops answering after the frame reads as all ones: the read
// and the report say it gave no answer instead, with the port given back.
TEST_F(ChipReaderTest, AChipThatFellSilentGaveNoAnswer)
{
    m_bench.m_chip.Flash().fill(0x00);
    m_bench.m_chip.StopAnsweringAfter(4);
    auto pRead = std::make_unique<CChipReader::FlashImage>();
    EXPECT_EQ(m_reader.ReadFlash(*pRead), 0);
    // The frame, the lock byte, one page, then the check.
    EXPECT_EQ(m_bench.m_sent.m_sent.size(), 6u + 1u + 128u + 1u);
    m_bench.m_chip.StopAnsweringAfter(4);
    CChipInfo info;
    EXPECT_EQ(m_reader.ReadInfo(info), 0);

    EXPECT_EQ(Boxes(), (std::vector<std::string>{kNoAnswer, kNoAnswer}));
    const auto& events = m_bench.m_panel.m_events;
    EXPECT_EQ(std::count(events.begin(), events.end(), "text:Read Flash Ok"), 0);
    // The frame with the signature, the four other bytes, the fuses (all
    // ones, as at the frame's start), then the check.
    EXPECT_EQ(m_bench.m_sent.m_sent.size(), 136u + 6u + 4u + 2u + 1u);
    EXPECT_TRUE(m_bench.Released());
    EXPECT_EQ(m_bench.m_watch.m_nReleases, m_bench.m_watch.m_nClaims);
    EXPECT_FALSE(m_bench.m_watch.m_bHeld);
    EXPECT_TRUE(m_bench.m_burner.m_bFailed);
}

// Each way the frame can fail: reported once, nothing read, the port given back.
TEST_F(ChipReaderTest, NoChipOnTheCable)
{
    m_bench.m_chip.SetMisoFault(CSimulatedChip::MisoFault::StuckHigh);
    auto pRead = std::make_unique<CChipReader::FlashImage>();
    EXPECT_EQ(m_reader.ReadFlash(*pRead), 0);
    EXPECT_EQ(Boxes(), std::vector<std::string>{kNoAnswer});
    EXPECT_EQ(m_bench.m_sent.m_sent.size(), 1u);
    EXPECT_TRUE(m_bench.Released());
    EXPECT_FALSE(m_bench.m_watch.m_bHeld);
    EXPECT_TRUE(m_bench.m_burner.m_bFailed);
}

TEST_F(ChipReaderTest, PortCannotBeClaimed)
{
    m_bench.m_watch.m_strClaimError = "Cannot open /dev/parport0: Permission denied.";
    CChipInfo info;
    EXPECT_EQ(m_reader.ReadInfo(info), 0);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Cannot open /dev/parport0: Permission denied."});
    EXPECT_TRUE(m_bench.m_sent.m_sent.empty());
    EXPECT_EQ(m_bench.m_watch.m_nReleases, 0);
    EXPECT_TRUE(m_bench.m_burner.m_bFailed);
}

TEST_F(ChipReaderTest, NoPortChosen)
{
    m_bench.m_panel.m_nStoredPort = 0;
    CChipInfo info;
    EXPECT_EQ(m_reader.ReadInfo(info), 0);
    const auto& events = m_bench.m_panel.m_events;
    EXPECT_NE(std::find(events.begin(), events.end(), "lpt:0"), events.end());
    EXPECT_EQ(m_bench.m_watch.m_nClaims, 0);
    EXPECT_EQ(m_bench.m_watch.m_nAccesses, 0u);
    EXPECT_TRUE(m_bench.m_burner.m_bFailed);
}
}  // namespace
