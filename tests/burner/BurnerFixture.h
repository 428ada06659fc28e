#pragma once

#include "SimulatedBench.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

using Instruction = std::array<std::uint8_t, 4>;
using Instructions = std::vector<Instruction>;
using Lines = std::vector<std::string>;

inline const Instruction kEnable{0xAC, 0x53, 0x00, 0x00};
// The three Read Signature instructions every frame sends after Programming Enable.
inline const Instruction kSignature0{0x30, 0x00, 0x00, 0x00};
inline const Instruction kSignature1{0x30, 0x00, 0x01, 0x00};
inline const Instruction kSignature2{0x30, 0x00, 0x02, 0x00};
inline const Instruction kChipErase{0xAC, 0x80, 0x00, 0x00};
// The ATmega163's fuse bytes, low then high: read after the signature and
// again before the operation lets the target go.
inline const Instruction kReadFuseLow{0x50, 0x00, 0x00, 0x00};
inline const Instruction kReadFuseHigh{0x58, 0x08, 0x00, 0x00};
inline const Instruction kReadFuseExt{0x50, 0x08, 0x00, 0x00};
// One data record of a file: its address and bytes.
using FileRecord = std::pair<std::uint32_t, std::vector<std::uint8_t>>;

// What a silent chip makes the ATmega163 on our own cable, both by default, say.
inline const std::string kNoAnswer =
    "Error! Please check your CPU, power supply and printer port. The cable is korvex (our own cable: SCK pin 2, "
    "MOSI pin 1, MISO pin 10, RESET pin 3), the default; a chip wired for another cable is just as silent, so "
    "check that this is the cable on the port.";

// A test on the standard bench, the chip on LPT1 and LPT1 stored.
class BurnerTest : public ::testing::Test
{
protected:
    CSimulatedBench m_bench;
    CBurner& m_burner = m_bench.m_burner;
    CSimulatedChip& m_chip = m_bench.m_chip;
    CRecordingPanel& m_panel = m_bench.m_panel;

    // A recognisable image: no byte is 0xFF, so a byte left unwritten shows.
    void SetPatternImage(std::uint32_t nLastAddress)
    {
        std::vector<std::uint8_t> bytes(kAtmega163Part.nFlashBytes);
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<std::uint8_t>((i * 7 + 1) % 255);
        m_bench.SetImage(bytes, nLastAddress);
    }

    // The image a file of these data records leaves: only their bytes given.
    void SetRecords(const std::vector<FileRecord>& records)
    {
        m_burner.Flash().ClearImage();
        for (const auto& [nAddress, bytes] : records)
            m_burner.Flash().StoreBytes(nAddress, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    }

    // Puts the image into the chip's flash, as a programmed chip holds it:
    // the file's bytes, and byGap where the file gives none (0xFF as a
    // programmer that leaves gaps erased writes it).
    void CopyImageToChip(std::uint8_t byGap = 0xFF)
    {
        for (std::uint32_t a = 0; a < kAtmega163Part.nFlashBytes; ++a)
            m_chip.Flash()[a] = m_burner.Flash().IsDefined(a) ? m_burner.Flash().ImageByte(a) : byGap;
    }

    // Records each panel event as it happens, with whether the target was
    // released at that moment.
    void WatchReleaseAt(std::vector<std::pair<std::string, bool>>& seen)
    {
        m_panel.m_onEvent = [this, &seen](const std::string& strEvent) {
            seen.emplace_back(strEvent, m_bench.Released());
        };
    }
};

// The events a successful SelectPort of LPT1 records.
inline const Lines kSelectLpt1{"lpt:1"};

// What the chip receives in a frame: Programming Enable, the signature and
// the fuses, then rest.
inline Instructions Framed(const Instructions& rest = {})
{
    Instructions all{kEnable, kSignature0, kSignature1, kSignature2, kReadFuseLow, kReadFuseHigh};
    all.insert(all.end(), rest.begin(), rest.end());
    return all;
}

// A frame that ends by releasing the target: the fuses are read once more first.
inline Instructions FramedAndReleased(const Instructions& rest = {})
{
    Instructions all = Framed(rest);
    all.insert(all.end(), {kReadFuseLow, kReadFuseHigh});
    return all;
}

// A frame that went well: the fuses read once more, then Programming Enable,
// whose echo only a chip that still answers gives, before the release.
inline Instructions FramedAndProved(const Instructions& rest = {})
{
    Instructions all = FramedAndReleased(rest);
    all.push_back(kEnable);
    return all;
}

inline Lines Concat(Lines a, const Lines& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
