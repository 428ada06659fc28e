#pragma once

#include "ChipTiming.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

// How a part tells that a write is over.
enum class PollKind : std::uint8_t
{
    Timed,        // only by its write time
    DataPolling,  // a byte of the page being written reads 0xFF until it is done
    ReadyBusy,    // Poll RDY/BSY (F0 00 00 oo): bit 0 is 1 while busy
};

// One AVR that speaks the classic serial programming protocol: what the
// programmer and the simulated chip need to know of it. Masks name the fuse
// and lock bits the part uses; the others read as 1 and ignore writes.
struct CPart
{
    const char* pszName;
    std::array<std::uint8_t, 3> abySignature;
    unsigned nFlashBytes;
    unsigned nPageBytes;
    unsigned nEepromBytes;
    bool bExtendedFuse;
    std::uint8_t byLockUsed;
    std::uint8_t byFuseLowUsed;
    std::uint8_t byFuseHighUsed;
    std::uint8_t byFuseExtUsed;
    std::uint8_t byFactoryLow;
    std::uint8_t byFactoryHigh;
    std::uint8_t byFactoryExt;
    PollKind poll;
    CChipTiming timing;
    // The EEPROM page of Load/Write EEPROM Memory Page (C1/C2), in bytes; 0 on a
    // part that writes its EEPROM a byte at a time only.
    unsigned nEepromPageBytes;
    // The programmer's first part: its messages, its "info" report and the
    // window's caption keep the words they had before other parts came, which
    // do not name it.
    bool bClassicTexts = false;

    constexpr unsigned FlashWords() const { return nFlashBytes / 2; }
    constexpr unsigned PageWords() const { return nPageBytes / 2; }
};

namespace PartTable
{
// Every part leaves the factory on a 1 MHz clock, so the SCK rule and the
// wait after RESET are the ATmega163's for all of them; only the write times
// differ.
constexpr CChipTiming Timing(unsigned nPageUs, unsigned nEraseUs, unsigned nFuseLockUs, unsigned nEepromUs)
{
    CChipTiming timing = kAtmega163Timing;
    timing.nWritePageUs = nPageUs;
    timing.nChipEraseUs = nEraseUs;
    timing.nWriteFuseUs = nFuseLockUs;
    timing.nWriteLockUs = nFuseLockUs;
    timing.nWriteEepromUs = nEepromUs;
    return timing;
}
}  // namespace PartTable

// The parts, the ATmega163 first: it is the default and keeps its own row.
inline constexpr CPart kParts[] = {
    // name          signature           flash  page EEPROM ext    lock  low   high  ext   factory           poll, timing, EEPROM page
    {"ATmega163", {0x1E, 0x94, 0x02}, 16384, 128, 512, false, 0x3F, 0xCF, 0x07, 0x00, 0xF2, 0xFF, 0xFF,
     PollKind::Timed, kAtmega163Timing, 0, true},
    {"ATmega8", {0x1E, 0x93, 0x07}, 8192, 64, 512, false, 0x3F, 0xFF, 0xFF, 0x00, 0xE1, 0xD9, 0xFF,
     PollKind::DataPolling, PartTable::Timing(4500, 10000, 2000, 9000), 0},
    {"ATmega16", {0x1E, 0x94, 0x03}, 16384, 128, 512, false, 0x3F, 0xFF, 0xFF, 0x00, 0xE1, 0x99, 0xFF,
     PollKind::DataPolling, PartTable::Timing(4500, 9000, 9000, 9000), 0},
    {"ATmega32", {0x1E, 0x95, 0x02}, 32768, 128, 1024, false, 0x3F, 0xFF, 0xFF, 0x00, 0xE1, 0x99, 0xFF,
     PollKind::DataPolling, PartTable::Timing(4500, 9000, 2000, 9000), 0},
    {"ATmega328P", {0x1E, 0x95, 0x0F}, 32768, 128, 1024, true, 0x3F, 0xFF, 0xFF, 0x07, 0x62, 0xD9, 0xFF,
     PollKind::ReadyBusy, PartTable::Timing(4500, 9000, 4500, 3600), 4},
    {"ATtiny85", {0x1E, 0x93, 0x0B}, 8192, 64, 512, true, 0x03, 0xFF, 0xFF, 0x01, 0x62, 0xDF, 0xFF,
     PollKind::ReadyBusy, PartTable::Timing(4500, 4500, 9000, 4000), 4},
    {"ATtiny2313", {0x1E, 0x91, 0x0A}, 2048, 32, 128, true, 0x03, 0xFF, 0xFF, 0x01, 0x64, 0xDF, 0xFF,
     PollKind::ReadyBusy, PartTable::Timing(4500, 9000, 9000, 4000), 4},
};

inline constexpr const CPart& kAtmega163Part = kParts[0];

// The most EEPROM any part has: what a file is held against while the part is
// not known yet.
inline constexpr unsigned kMaxEepromBytes = [] {
    unsigned nBytes = 0;
    for (const CPart& part : kParts)
        nBytes = std::max(nBytes, part.nEepromBytes);
    return nBytes;
}();

// The most flash any part has: room enough for a read of any of them.
inline constexpr unsigned kMaxFlashBytes = [] {
    unsigned nBytes = 0;
    for (const CPart& part : kParts)
        nBytes = std::max(nBytes, part.nFlashBytes);
    return nBytes;
}();

// The part named strName (any case), or nullptr.
const CPart* FindPart(std::string_view strName);
// The part whose signature is aby, or nullptr.
const CPart* FindPartBySignature(std::span<const std::uint8_t, 3> aby);
