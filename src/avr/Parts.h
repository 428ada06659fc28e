#pragma once

#include "ChipTiming.h"
#include "ConfigTables.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

// How a part tells that a write is over.
enum class PollKind : std::uint8_t
{
    Timed,        // only by its write time
    DataPolling,  // a byte of the page being written reads 0xFF until it is done
    ReadyBusy,    // Poll RDY/BSY (F0 00 00 oo): bit 0 is 1 while busy
};

// One AVR that speaks the classic serial programming protocol: all the
// programmer and the simulated chip need to know of it, each fact once.
// Parts are written as rows (CPartRow) that state what differs from a parent.
struct CPart
{
    const char* pszName;
    std::array<std::uint8_t, 3> abySignature;
    // Flash: its size and the page of Load/Write Program Memory Page.
    unsigned nFlashBytes;
    unsigned nPageBytes;
    // EEPROM: its size and the page of Load/Write EEPROM Memory Page (C1/C2),
    // 0 on a part that writes its EEPROM a byte at a time only.
    unsigned nEepromBytes;
    unsigned nEepromPageBytes;
    // How a flash or EEPROM write tells that it is over; the write time of
    // each memory and the serial clock the part needs.
    PollKind poll;
    CChipTiming timing;
    // The configuration bytes: their bits, fields and factory values. The
    // used bits are the named ones; the others read as 1 and ignore writes.
    CConfigLayout low;
    CConfigLayout high;
    CConfigLayout ext;  // no bits on a part without an extended fuse
    CConfigLayout lock;
    // The clock sources CKSEL selects.
    std::span<const CClockSource> clocks;
    // Whether ext has bits: set from them (see Derive), never written in a row.
    bool bExtendedFuse;

    constexpr unsigned FlashWords() const { return nFlashBytes / 2; }
    constexpr unsigned PageWords() const { return nPageBytes / 2; }
};

// A part's row: what it states of itself, the rest coming from its parent.
// The members are CPart's, in its order, all optional.
struct CPartRow
{
    const char* pszName = nullptr;
    std::optional<std::array<std::uint8_t, 3>> abySignature = {};
    std::optional<unsigned> nFlashBytes = {};
    std::optional<unsigned> nPageBytes = {};
    std::optional<unsigned> nEepromBytes = {};
    std::optional<unsigned> nEepromPageBytes = {};
    std::optional<PollKind> poll = {};
    // The write times of the part's timing row.
    std::optional<unsigned> nWritePageUs = {};
    std::optional<unsigned> nChipEraseUs = {};
    std::optional<unsigned> nWriteEepromUs = {};
    std::optional<unsigned> nWriteFuseUs = {};
    std::optional<unsigned> nWriteLockUs = {};
    std::optional<CConfigLayout> low = {};
    std::optional<CConfigLayout> high = {};
    std::optional<CConfigLayout> ext = {};
    std::optional<CConfigLayout> lock = {};
    std::optional<std::span<const CClockSource>> clocks = {};
};

// The part `row` describes: `parent` with what the row states in its place.
constexpr CPart Derive(const CPart& parent, const CPartRow& row)
{
    CPart part = parent;
    part.pszName = row.pszName ? row.pszName : parent.pszName;
    part.abySignature = row.abySignature.value_or(parent.abySignature);
    part.nFlashBytes = row.nFlashBytes.value_or(parent.nFlashBytes);
    part.nPageBytes = row.nPageBytes.value_or(parent.nPageBytes);
    part.nEepromBytes = row.nEepromBytes.value_or(parent.nEepromBytes);
    part.nEepromPageBytes = row.nEepromPageBytes.value_or(parent.nEepromPageBytes);
    part.poll = row.poll.value_or(parent.poll);
    part.timing.nWritePageUs = row.nWritePageUs.value_or(parent.timing.nWritePageUs);
    part.timing.nChipEraseUs = row.nChipEraseUs.value_or(parent.timing.nChipEraseUs);
    part.timing.nWriteEepromUs = row.nWriteEepromUs.value_or(parent.timing.nWriteEepromUs);
    part.timing.nWriteFuseUs = row.nWriteFuseUs.value_or(parent.timing.nWriteFuseUs);
    part.timing.nWriteLockUs = row.nWriteLockUs.value_or(parent.timing.nWriteLockUs);
    part.low = row.low.value_or(parent.low);
    part.high = row.high.value_or(parent.high);
    part.ext = row.ext.value_or(parent.ext);
    part.lock = row.lock.value_or(parent.lock);
    part.clocks = row.clocks.value_or(parent.clocks);
    part.bExtendedFuse = !part.ext.bits.empty();
    return part;
}

// The parts' rows. A family's first part is the parent of the others, which
// state only what differs; a part's entry is its copy in kParts below.
namespace PartTable
{
using namespace ConfigTables;

// A configuration byte: its bits and fields, its factory value, and the named
// bits serial programming cannot change (SPIEN) or reads as 1.
constexpr CConfigLayout Byte(std::span<const CConfigBit> bits, std::span<const CConfigField> fields,
                             std::uint8_t byFactory, std::uint8_t bySerialFixed = 0, std::uint8_t byReadsOne = 0)
{
    return {bits, fields, byFactory, bySerialFixed, byReadsOne};
}

// What every part shares unless its row says otherwise: it leaves the factory
// on a 1 MHz clock, so the SCK rule and the wait after RESET are the same for
// all; a lock byte with boot lock bits, no extended fuse. Every row gives its
// own sizes and write times (checked below).
inline constexpr CPart kSerialAvr{
    .pszName = "",
    .abySignature = {},
    .nFlashBytes = 0,
    .nPageBytes = 0,
    .nEepromBytes = 0,
    .nEepromPageBytes = 0,
    .poll = PollKind::Timed,
    .timing = {.nDefaultClockKhz = 1000,
               .nFastClockKhz = 12000,
               .nSckCycles = 2,
               .nSckCyclesFast = 3,
               .nResetToEnableUs = 20000,
               .nWritePageUs = 0,
               .nChipEraseUs = 0,
               .nWriteEepromUs = 0,
               .nWriteFuseUs = 0,
               .nWriteLockUs = 0},
    .low = {},
    .high = {},
    .ext = Byte({}, {}, 0xFF),
    .lock = Byte(kLock6, kLockFields6, 0xFF),
    .clocks = {},
    .bExtendedFuse = false,
};

// The programmer's first part. Its write times are the maximum the serial
// programming characteristics give; it cannot poll. Its SPIEN reads as 1.
inline constexpr CPart kAtmega163 = Derive(
    kSerialAvr, {.pszName = "ATmega163", .abySignature = {{0x1E, 0x94, 0x02}},
                 .nFlashBytes = 16384, .nPageBytes = 128, .nEepromBytes = 512, .nEepromPageBytes = 0,
                 .poll = PollKind::Timed,
                 .nWritePageUs = 16000, .nChipEraseUs = 32000, .nWriteEepromUs = 4000, .nWriteFuseUs = 2000,
                 .nWriteLockUs = 2000,
                 .low = Byte(kM163Low, kM163LowFields, 0xF2, 0x20, 0x20),
                 .high = Byte(kM163High, kM163HighFields, 0xFF),
                 .clocks = kClockM163});

// ATmega8, ATmega16, ATmega32: BODEN and CKOPT, data polling.
inline constexpr CPart kAtmega8 = Derive(
    kSerialAvr, {.pszName = "ATmega8", .abySignature = {{0x1E, 0x93, 0x07}},
                 .nFlashBytes = 8192, .nPageBytes = 64, .nEepromBytes = 512, .nEepromPageBytes = 0,
                 .poll = PollKind::DataPolling,
                 .nWritePageUs = 4500, .nChipEraseUs = 10000, .nWriteEepromUs = 9000, .nWriteFuseUs = 2000,
                 .nWriteLockUs = 2000,
                 .low = Byte(kM8Low, kM8LowFields, 0xE1),
                 .high = Byte(kM8High, kM8HighFields, 0xD9, 0x20),
                 .clocks = kClockM8});
inline constexpr CPart kAtmega16 = Derive(
    kAtmega8, {.pszName = "ATmega16", .abySignature = {{0x1E, 0x94, 0x03}}, .nFlashBytes = 16384,
               .nPageBytes = 128, .nChipEraseUs = 9000, .nWriteFuseUs = 9000, .nWriteLockUs = 9000,
               .high = Byte(kM16High, kM16HighFields, 0x99, 0x20)});
inline constexpr CPart kAtmega32 = Derive(
    kAtmega16, {.pszName = "ATmega32", .abySignature = {{0x1E, 0x95, 0x02}}, .nFlashBytes = 32768,
                .nEepromBytes = 1024, .nWriteFuseUs = 2000, .nWriteLockUs = 2000,
                .high = Byte(kM16High, kM32HighFields, 0x99, 0x20)});

// ATmega328P: CKDIV8, an extended fuse with BODLEVEL, RDY/BSY polling, EEPROM pages.
inline constexpr CPart kAtmega328P = Derive(
    kSerialAvr, {.pszName = "ATmega328P", .abySignature = {{0x1E, 0x95, 0x0F}},
                 .nFlashBytes = 32768, .nPageBytes = 128, .nEepromBytes = 1024, .nEepromPageBytes = 4,
                 .poll = PollKind::ReadyBusy,
                 .nWritePageUs = 4500, .nChipEraseUs = 9000, .nWriteEepromUs = 3600, .nWriteFuseUs = 4500,
                 .nWriteLockUs = 4500,
                 .low = Byte(kNewLow, kM328pLowFields, 0x62),
                 .high = Byte(kM328pHigh, kM328pHighFields, 0xD9, 0x20),
                 .ext = Byte(kM328pExt, kM328pExtFields, 0xFF),
                 .clocks = kClockM328p});

// ATtiny85: BODLEVEL in the high fuse, SELFPRGEN in the extended one, two lock bits.
inline constexpr CPart kAttiny85 = Derive(
    kSerialAvr, {.pszName = "ATtiny85", .abySignature = {{0x1E, 0x93, 0x0B}},
                 .nFlashBytes = 8192, .nPageBytes = 64, .nEepromBytes = 512, .nEepromPageBytes = 4,
                 .poll = PollKind::ReadyBusy,
                 .nWritePageUs = 4500, .nChipEraseUs = 4500, .nWriteEepromUs = 4000, .nWriteFuseUs = 9000,
                 .nWriteLockUs = 9000,
                 .low = Byte(kNewLow, kT85LowFields, 0x62),
                 .high = Byte(kT85High, kT85HighFields, 0xDF, 0x20),
                 .ext = Byte(kSelfprgenExt, kSelfprgenExtFields, 0xFF),
                 .lock = Byte(kLock2, kLockFields2, 0xFF),
                 .clocks = kClockT85});

// ATtiny2313: the ATtiny85's extended fuse and lock, its own low and high fuse.
inline constexpr CPart kAttiny2313 = Derive(
    kAttiny85, {.pszName = "ATtiny2313", .abySignature = {{0x1E, 0x91, 0x0A}},
                .nFlashBytes = 2048, .nPageBytes = 32, .nEepromBytes = 128, .nChipEraseUs = 9000,
                .low = Byte(kNewLow, kT2313LowFields, 0x64),
                .high = Byte(kT2313High, kT2313HighFields, 0xDF, 0x20),
                .clocks = kClockT2313});
}  // namespace PartTable

// The parts, the ATmega163 first: it is the default.
inline constexpr CPart kParts[] = {
    PartTable::kAtmega163, PartTable::kAtmega8,  PartTable::kAtmega16,   PartTable::kAtmega32,
    PartTable::kAtmega328P, PartTable::kAttiny85, PartTable::kAttiny2313,
};

// Every row gives what no parent can: a name, a signature, its sizes, its
// write times, its fuse bytes and clock sources.
static_assert(std::ranges::all_of(kParts, [](const CPart& part) {
    return part.pszName[0] != '\0' && part.abySignature[0] == 0x1E && part.nFlashBytes % part.nPageBytes == 0 &&
           part.nEepromBytes != 0 && part.timing.nWritePageUs != 0 && part.timing.nChipEraseUs != 0 &&
           part.timing.nWriteEepromUs != 0 && part.timing.nWriteFuseUs != 0 && part.timing.nWriteLockUs != 0 &&
           !part.low.bits.empty() && !part.high.bits.empty() && !part.clocks.empty();
}));

inline constexpr const CPart& kAtmega163Part = kParts[0];
// The clock and write times the programmer and the simulated chip start from
// before a part is chosen.
inline constexpr const CChipTiming& kAtmega163Timing = kAtmega163Part.timing;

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
