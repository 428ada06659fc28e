#pragma once

#include "ChipTiming.h"
#include "ConfigTables.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>

// How a part tells that a write is over.
enum class PollKind : std::uint8_t
{
    Timed,        // only by its write time
    DataPolling,  // a byte of the page being written reads 0xFF until it is done
    ReadyBusy,    // Poll RDY/BSY (F0 00 00 oo): bit 0 is 1 while busy
};

// Where Write Lock bits carries the lock bits: in its fourth byte (AC E0 xx
// ii) on every part but the ATtiny26, whose lock bits are the low bits of the
// second byte (AC 111111ii xx xx). Memories.h has the form of each.
enum class LockWriteForm : std::uint8_t
{
    FourthByte,
    SecondByte,
};

// One AVR that speaks the classic serial programming protocol (or a clone
// that keeps its memories and is reached through its bootloader only): all
// the programmer and the simulated chip need to know of it, each fact once.
// Parts are written as rows (CPartRow) that state what differs from a parent.
struct CPart
{
    const char* pszName;
    // The datasheet the part shares with others ("ATmega48/88/168/328"), from
    // its family's parent, and the names of the same chip under other
    // suffixes ("ATmega8A"), separated by spaces, its own row's only.
    const char* pszFamily;
    const char* pszAliases;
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
    LockWriteForm lockWrite;
    // The clock sources CKSEL selects.
    std::span<const CClockSource> clocks;
    // Whether the part answers the serial programming instructions on its SPI
    // pins (ISP). A clone programmed through its maker's own interface (the
    // LGT8F parts: Logic Green's two-wire SWD/SWC) answers none of them: only
    // the bootloader on it reaches it, and a signature that came back over ISP
    // is never its.
    bool bSpeaksIsp;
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
    const char* pszFamily = nullptr;
    const char* pszAliases = nullptr;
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
    std::optional<LockWriteForm> lockWrite = {};
    std::optional<std::span<const CClockSource>> clocks = {};
    std::optional<bool> bSpeaksIsp = {};
};

// The part `row` describes: `parent` with what the row states in its place.
constexpr CPart Derive(const CPart& parent, const CPartRow& row)
{
    CPart part = parent;
    part.pszName = row.pszName ? row.pszName : parent.pszName;
    part.pszFamily = row.pszFamily ? row.pszFamily : parent.pszFamily;
    part.pszAliases = row.pszAliases ? row.pszAliases : "";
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
    part.lockWrite = row.lockWrite.value_or(parent.lockWrite);
    part.clocks = row.clocks.value_or(parent.clocks);
    part.bSpeaksIsp = row.bSpeaksIsp.value_or(parent.bSpeaksIsp);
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
    .pszFamily = "",
    .pszAliases = "",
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
    .lockWrite = LockWriteForm::FourthByte,
    .clocks = {},
    .bSpeaksIsp = true,
    .bExtendedFuse = false,
};

}  // namespace PartTable
