#pragma once

#include "UpdiFuses.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

// The AVRs programmed over UPDI, one wire: their memory map as the UPDI
// sees it (one data space, every memory at its own address), their NVM
// controller and fuses. Each fact once, as rows of families with parents,
// as the serial-programming parts are.

// The NVM controller the System Information Block names ("P:0", "P:2").
enum class UpdiNvm : char
{
    P0 = '0',  // tinyAVR 0/1/2, megaAVR 0: 16-bit addresses, a page buffer and page commands
    P2 = '2',  // AVR DA/DB/DD: 24-bit addresses, flash written a word at a time
};

// Where the high voltage that gives a chip its UPDI back goes.
enum class UpdiHighVoltage : std::uint8_t
{
    OnUpdiPin,  // the UPDI pin shared with RESET (tinyAVR): a 12 V pulse on it
    None,       // a UPDI pin of its own that no fuse takes
    OnReset,    // a fuse can make the UPDI pin a GPIO (AVR DD): a pulse on RESET
};

// The fuse value bits that keep the UPDI pin a UPDI pin: a value v of the
// fuse at nOffset keeps it while (v & byMask) == byKeeps. No mask: the part
// has a UPDI pin that no fuse can take.
struct CUpdiPinFuse
{
    unsigned nOffset;
    std::uint8_t byMask;
    std::uint8_t byKeeps;
    UpdiHighVoltage hv;
    // What undoes it, for the warning.
    const char* pszRecovery;
};

// The write times the NVM controller takes (datasheet, "NVM characteristics"
// of the family), in microseconds.
struct CUpdiNvmTiming
{
    unsigned nPageWriteUs;
    unsigned nPageEraseUs;
    unsigned nChipEraseUs;
    unsigned nEepromWriteUs;  // an EEPROM page (P:0) or byte (P:2) erase-write
    unsigned nFuseWriteUs;
};

struct CUpdiPart
{
    const char* pszName;
    const char* pszFamily;     // the datasheet's family: "tinyAVR 1-series"
    const char* pszSibFamily;  // the family as the SIB's first 8 bytes spell it
    std::array<std::uint8_t, 3> abySignature;
    UpdiNvm nvm;
    char cDebugVersion;  // the SIB's "D:n"
    unsigned nNvmCtrlBase;
    unsigned nSignatureBase;
    unsigned nFlashBase;
    unsigned nFlashBytes;
    unsigned nFlashPageBytes;
    unsigned nEepromBase;
    unsigned nEepromBytes;
    unsigned nEepromPageBytes;  // 0: written a byte at a time (P:2)
    unsigned nUserRowBase;
    unsigned nUserRowBytes;
    unsigned nFuseBase;
    unsigned nFuseBytes;  // the span from the fuse base the fuses live in
    std::span<const CUpdiFuse> fuses;
    unsigned nLockBase;
    unsigned nLockBytes;
    // The lock value of an open chip (P:0 one byte 0xC5; P:2 the 32-bit key
    // 0x5CC5C55C, least significant byte first); any other value locks it.
    std::array<std::uint8_t, 4> abyUnlocked;
    CUpdiPinFuse pin;
    CUpdiNvmTiming timing;
};

// A row: what a part states, the rest from its family's parent.
struct CUpdiPartRow
{
    const char* pszName = nullptr;
    std::optional<std::array<std::uint8_t, 3>> abySignature = {};
    std::optional<unsigned> nFlashBytes = {};
    std::optional<unsigned> nFlashPageBytes = {};
    std::optional<unsigned> nEepromBytes = {};
    std::optional<unsigned> nEepromPageBytes = {};
    std::optional<unsigned> nUserRowBytes = {};
};

constexpr CUpdiPart Derive(const CUpdiPart& parent, const CUpdiPartRow& row)
{
    CUpdiPart part = parent;
    part.pszName = row.pszName ? row.pszName : parent.pszName;
    part.abySignature = row.abySignature.value_or(parent.abySignature);
    part.nFlashBytes = row.nFlashBytes.value_or(parent.nFlashBytes);
    part.nFlashPageBytes = row.nFlashPageBytes.value_or(parent.nFlashPageBytes);
    part.nEepromBytes = row.nEepromBytes.value_or(parent.nEepromBytes);
    part.nEepromPageBytes = row.nEepromPageBytes.value_or(parent.nEepromPageBytes);
    part.nUserRowBytes = row.nUserRowBytes.value_or(parent.nUserRowBytes);
    return part;
}

namespace UpdiPartTable
{
using namespace UpdiFuseTables;

// The NVM P:0 families (tinyAVR 0/1/2, megaAVR 0 datasheets, "Memories"):
// NVMCTRL at 0x1000, signature 0x1100, fuses 0x1280, lock 0x128A, user row
// 0x1300, EEPROM 0x1400; the flash mapped at 0x8000 (tinyAVR) or 0x4000
// (megaAVR 0). Page write 2 ms, page erase 2 ms, chip erase 4 ms, an EEPROM
// page erase-write 4 ms.
inline constexpr CUpdiNvmTiming kP0Timing{.nPageWriteUs = 2000, .nPageEraseUs = 2000, .nChipEraseUs = 4000,
                                          .nEepromWriteUs = 4000, .nFuseWriteUs = 4000};
inline constexpr CUpdiPinFuse kTinyPin{.nOffset = 5, .byMask = 0x0C, .byKeeps = 0x04,
                                       .hv = UpdiHighVoltage::OnUpdiPin, .pszRecovery = "a 12 V pulse on the UPDI pin"};
inline constexpr CUpdiPart kTiny1{
    .pszName = "",
    .pszFamily = "tinyAVR 1-series",
    .pszSibFamily = "tinyAVR ",
    .abySignature = {},
    .nvm = UpdiNvm::P0,
    .cDebugVersion = '0',
    .nNvmCtrlBase = 0x1000,
    .nSignatureBase = 0x1100,
    .nFlashBase = 0x8000,
    .nFlashBytes = 16384,
    .nFlashPageBytes = 64,
    .nEepromBase = 0x1400,
    .nEepromBytes = 256,
    .nEepromPageBytes = 32,
    .nUserRowBase = 0x1300,
    .nUserRowBytes = 32,
    .nFuseBase = 0x1280,
    .nFuseBytes = 9,
    .fuses = kTiny01Fuses,
    .nLockBase = 0x128A,
    .nLockBytes = 1,
    .abyUnlocked = {0xC5, 0, 0, 0},
    .pin = kTinyPin,
    .timing = kP0Timing,
};
inline constexpr CUpdiPart kTiny0 = [] {
    CUpdiPart part = kTiny1;
    part.pszFamily = "tinyAVR 0-series";
    part.fuses = kTiny0Fuses;
    return part;
}();
inline constexpr CUpdiPart kTiny2 = [] {
    CUpdiPart part = kTiny1;
    part.pszFamily = "tinyAVR 2-series";
    part.cDebugVersion = '1';
    part.fuses = kTiny2Fuses;
    return part;
}();
// megaAVR 0: a UPDI pin of its own; bigger pages and user row.
inline constexpr CUpdiPart kMega0 = [] {
    CUpdiPart part = kTiny1;
    part.pszFamily = "megaAVR 0-series";
    part.pszSibFamily = "megaAVR ";
    part.cDebugVersion = '1';
    part.nFlashBase = 0x4000;
    part.nFlashBytes = 49152;
    part.nFlashPageBytes = 128;
    part.nEepromPageBytes = 64;
    part.nUserRowBytes = 64;
    part.fuses = kMegaFuses;
    part.pin = {.nOffset = 0, .byMask = 0, .byKeeps = 0, .hv = UpdiHighVoltage::None, .pszRecovery = ""};
    return part;
}();

// NVM P:2 (AVR DA/DB/DD datasheets, "Memories"): the flash at 0x800000,
// fuses 0x1050, lock key 0x1040, user row 0x1080; pages of 512 bytes for
// erase, written a word at a time; the EEPROM a byte at a time. Their
// write times are an estimate no simulation uses yet; check them against the
// datasheet before one does.
inline constexpr CUpdiPart kAvrDa{
    .pszName = "",
    .pszFamily = "AVR DA",
    .pszSibFamily = "AVR     ",
    .abySignature = {},
    .nvm = UpdiNvm::P2,
    .cDebugVersion = '1',
    .nNvmCtrlBase = 0x1000,
    .nSignatureBase = 0x1100,
    .nFlashBase = 0x800000,
    .nFlashBytes = 131072,
    .nFlashPageBytes = 512,
    .nEepromBase = 0x1400,
    .nEepromBytes = 512,
    .nEepromPageBytes = 0,
    .nUserRowBase = 0x1080,
    .nUserRowBytes = 32,
    .nFuseBase = 0x1050,
    .nFuseBytes = 9,
    .fuses = kDaFuses,
    .nLockBase = 0x1040,
    .nLockBytes = 4,
    .abyUnlocked = {0x5C, 0xC5, 0xC5, 0x5C},
    .pin = {.nOffset = 0, .byMask = 0, .byKeeps = 0, .hv = UpdiHighVoltage::None, .pszRecovery = ""},
    .timing = {.nPageWriteUs = 70, .nPageEraseUs = 10000, .nChipEraseUs = 50000, .nEepromWriteUs = 11000,
               .nFuseWriteUs = 11000},
};
inline constexpr CUpdiPart kAvrDb = [] {
    CUpdiPart part = kAvrDa;
    part.pszFamily = "AVR DB";
    part.fuses = kDbFuses;
    return part;
}();
inline constexpr CUpdiPart kAvrDd = [] {
    CUpdiPart part = kAvrDa;
    part.pszFamily = "AVR DD";
    part.nFlashBytes = 65536;
    part.nEepromBytes = 256;
    part.fuses = kDdFuses;
    part.pin = {.nOffset = 5, .byMask = 0x10, .byKeeps = 0x10, .hv = UpdiHighVoltage::OnReset, .pszRecovery = "a high-voltage pulse on RESET"};
    return part;
}();
}  // namespace UpdiPartTable

// Every UPDI part, the families in the order of their datasheets.
inline constexpr CUpdiPart kUpdiParts[] = {
    Derive(UpdiPartTable::kTiny0, {.pszName = "ATtiny202", .abySignature = {{0x1E, 0x91, 0x23}}, .nFlashBytes = 2048, .nEepromBytes = 64}),
    Derive(UpdiPartTable::kTiny0, {.pszName = "ATtiny204", .abySignature = {{0x1E, 0x91, 0x22}}, .nFlashBytes = 2048, .nEepromBytes = 64}),
    Derive(UpdiPartTable::kTiny0, {.pszName = "ATtiny402", .abySignature = {{0x1E, 0x92, 0x27}}, .nFlashBytes = 4096, .nEepromBytes = 128}),
    Derive(UpdiPartTable::kTiny0, {.pszName = "ATtiny404", .abySignature = {{0x1E, 0x92, 0x26}}, .nFlashBytes = 4096, .nEepromBytes = 128}),
    Derive(UpdiPartTable::kTiny0, {.pszName = "ATtiny406", .abySignature = {{0x1E, 0x92, 0x25}}, .nFlashBytes = 4096, .nEepromBytes = 128}),
    Derive(UpdiPartTable::kTiny0, {.pszName = "ATtiny804", .abySignature = {{0x1E, 0x93, 0x25}}, .nFlashBytes = 8192, .nEepromBytes = 128}),
    Derive(UpdiPartTable::kTiny0, {.pszName = "ATtiny806", .abySignature = {{0x1E, 0x93, 0x24}}, .nFlashBytes = 8192, .nEepromBytes = 128}),
    Derive(UpdiPartTable::kTiny0, {.pszName = "ATtiny807", .abySignature = {{0x1E, 0x93, 0x23}}, .nFlashBytes = 8192, .nEepromBytes = 128}),
    Derive(UpdiPartTable::kTiny0, {.pszName = "ATtiny1604", .abySignature = {{0x1E, 0x94, 0x25}}}),
    Derive(UpdiPartTable::kTiny0, {.pszName = "ATtiny1606", .abySignature = {{0x1E, 0x94, 0x24}}}),
    Derive(UpdiPartTable::kTiny0, {.pszName = "ATtiny1607", .abySignature = {{0x1E, 0x94, 0x23}}}),
    Derive(UpdiPartTable::kTiny1, {.pszName = "ATtiny212", .abySignature = {{0x1E, 0x91, 0x21}}, .nFlashBytes = 2048, .nEepromBytes = 64}),
    Derive(UpdiPartTable::kTiny1, {.pszName = "ATtiny214", .abySignature = {{0x1E, 0x91, 0x20}}, .nFlashBytes = 2048, .nEepromBytes = 64}),
    Derive(UpdiPartTable::kTiny1, {.pszName = "ATtiny412", .abySignature = {{0x1E, 0x92, 0x23}}, .nFlashBytes = 4096, .nEepromBytes = 128}),
    Derive(UpdiPartTable::kTiny1, {.pszName = "ATtiny414", .abySignature = {{0x1E, 0x92, 0x22}}, .nFlashBytes = 4096, .nEepromBytes = 128}),
    Derive(UpdiPartTable::kTiny1, {.pszName = "ATtiny416", .abySignature = {{0x1E, 0x92, 0x21}}, .nFlashBytes = 4096, .nEepromBytes = 128}),
    Derive(UpdiPartTable::kTiny1, {.pszName = "ATtiny417", .abySignature = {{0x1E, 0x92, 0x20}}, .nFlashBytes = 4096, .nEepromBytes = 128}),
    Derive(UpdiPartTable::kTiny1, {.pszName = "ATtiny814", .abySignature = {{0x1E, 0x93, 0x22}}, .nFlashBytes = 8192, .nEepromBytes = 128}),
    Derive(UpdiPartTable::kTiny1, {.pszName = "ATtiny816", .abySignature = {{0x1E, 0x93, 0x21}}, .nFlashBytes = 8192, .nEepromBytes = 128}),
    Derive(UpdiPartTable::kTiny1, {.pszName = "ATtiny817", .abySignature = {{0x1E, 0x93, 0x20}}, .nFlashBytes = 8192, .nEepromBytes = 128}),
    Derive(UpdiPartTable::kTiny1, {.pszName = "ATtiny1614", .abySignature = {{0x1E, 0x94, 0x22}}}),
    Derive(UpdiPartTable::kTiny1, {.pszName = "ATtiny1616", .abySignature = {{0x1E, 0x94, 0x21}}}),
    Derive(UpdiPartTable::kTiny1, {.pszName = "ATtiny1617", .abySignature = {{0x1E, 0x94, 0x20}}}),
    Derive(UpdiPartTable::kTiny1, {.pszName = "ATtiny3216", .abySignature = {{0x1E, 0x95, 0x21}}, .nFlashBytes = 32768, .nFlashPageBytes = 128, .nEepromPageBytes = 64, .nUserRowBytes = 64}),
    Derive(UpdiPartTable::kTiny1, {.pszName = "ATtiny3217", .abySignature = {{0x1E, 0x95, 0x22}}, .nFlashBytes = 32768, .nFlashPageBytes = 128, .nEepromPageBytes = 64, .nUserRowBytes = 64}),
    Derive(UpdiPartTable::kTiny2, {.pszName = "ATtiny424", .abySignature = {{0x1E, 0x92, 0x2C}}, .nFlashBytes = 4096, .nEepromBytes = 128}),
    Derive(UpdiPartTable::kTiny2, {.pszName = "ATtiny426", .abySignature = {{0x1E, 0x92, 0x2B}}, .nFlashBytes = 4096, .nEepromBytes = 128}),
    Derive(UpdiPartTable::kTiny2, {.pszName = "ATtiny427", .abySignature = {{0x1E, 0x92, 0x2A}}, .nFlashBytes = 4096, .nEepromBytes = 128}),
    Derive(UpdiPartTable::kTiny2, {.pszName = "ATtiny824", .abySignature = {{0x1E, 0x93, 0x29}}, .nFlashBytes = 8192, .nEepromBytes = 128}),
    Derive(UpdiPartTable::kTiny2, {.pszName = "ATtiny826", .abySignature = {{0x1E, 0x93, 0x28}}, .nFlashBytes = 8192, .nEepromBytes = 128}),
    Derive(UpdiPartTable::kTiny2, {.pszName = "ATtiny827", .abySignature = {{0x1E, 0x93, 0x27}}, .nFlashBytes = 8192, .nEepromBytes = 128}),
    Derive(UpdiPartTable::kTiny2, {.pszName = "ATtiny1624", .abySignature = {{0x1E, 0x94, 0x2A}}}),
    Derive(UpdiPartTable::kTiny2, {.pszName = "ATtiny1626", .abySignature = {{0x1E, 0x94, 0x29}}}),
    Derive(UpdiPartTable::kTiny2, {.pszName = "ATtiny1627", .abySignature = {{0x1E, 0x94, 0x28}}}),
    Derive(UpdiPartTable::kTiny2, {.pszName = "ATtiny3224", .abySignature = {{0x1E, 0x95, 0x28}}, .nFlashBytes = 32768, .nFlashPageBytes = 128, .nEepromPageBytes = 64}),
    Derive(UpdiPartTable::kTiny2, {.pszName = "ATtiny3226", .abySignature = {{0x1E, 0x95, 0x27}}, .nFlashBytes = 32768, .nFlashPageBytes = 128, .nEepromPageBytes = 64}),
    Derive(UpdiPartTable::kTiny2, {.pszName = "ATtiny3227", .abySignature = {{0x1E, 0x95, 0x26}}, .nFlashBytes = 32768, .nFlashPageBytes = 128, .nEepromPageBytes = 64}),
    Derive(UpdiPartTable::kMega0, {.pszName = "ATmega808", .abySignature = {{0x1E, 0x93, 0x26}}, .nFlashBytes = 8192, .nFlashPageBytes = 64, .nEepromPageBytes = 32, .nUserRowBytes = 32}),
    Derive(UpdiPartTable::kMega0, {.pszName = "ATmega809", .abySignature = {{0x1E, 0x93, 0x2A}}, .nFlashBytes = 8192, .nFlashPageBytes = 64, .nEepromPageBytes = 32, .nUserRowBytes = 32}),
    Derive(UpdiPartTable::kMega0, {.pszName = "ATmega1608", .abySignature = {{0x1E, 0x94, 0x27}}, .nFlashBytes = 16384, .nFlashPageBytes = 64, .nEepromPageBytes = 32, .nUserRowBytes = 32}),
    Derive(UpdiPartTable::kMega0, {.pszName = "ATmega1609", .abySignature = {{0x1E, 0x94, 0x26}}, .nFlashBytes = 16384, .nFlashPageBytes = 64, .nEepromPageBytes = 32, .nUserRowBytes = 32}),
    Derive(UpdiPartTable::kMega0, {.pszName = "ATmega3208", .abySignature = {{0x1E, 0x95, 0x30}}, .nFlashBytes = 32768}),
    Derive(UpdiPartTable::kMega0, {.pszName = "ATmega3209", .abySignature = {{0x1E, 0x95, 0x31}}, .nFlashBytes = 32768}),
    Derive(UpdiPartTable::kMega0, {.pszName = "ATmega4808", .abySignature = {{0x1E, 0x96, 0x50}}}),
    Derive(UpdiPartTable::kMega0, {.pszName = "ATmega4809", .abySignature = {{0x1E, 0x96, 0x51}}}),
    Derive(UpdiPartTable::kAvrDa, {.pszName = "AVR32DA28", .abySignature = {{0x1E, 0x95, 0x34}}, .nFlashBytes = 32768}),
    Derive(UpdiPartTable::kAvrDa, {.pszName = "AVR32DA32", .abySignature = {{0x1E, 0x95, 0x33}}, .nFlashBytes = 32768}),
    Derive(UpdiPartTable::kAvrDa, {.pszName = "AVR32DA48", .abySignature = {{0x1E, 0x95, 0x32}}, .nFlashBytes = 32768}),
    Derive(UpdiPartTable::kAvrDa, {.pszName = "AVR64DA28", .abySignature = {{0x1E, 0x96, 0x15}}, .nFlashBytes = 65536}),
    Derive(UpdiPartTable::kAvrDa, {.pszName = "AVR64DA32", .abySignature = {{0x1E, 0x96, 0x14}}, .nFlashBytes = 65536}),
    Derive(UpdiPartTable::kAvrDa, {.pszName = "AVR64DA48", .abySignature = {{0x1E, 0x96, 0x13}}, .nFlashBytes = 65536}),
    Derive(UpdiPartTable::kAvrDa, {.pszName = "AVR64DA64", .abySignature = {{0x1E, 0x96, 0x12}}, .nFlashBytes = 65536}),
    Derive(UpdiPartTable::kAvrDa, {.pszName = "AVR128DA28", .abySignature = {{0x1E, 0x97, 0x0A}}}),
    Derive(UpdiPartTable::kAvrDa, {.pszName = "AVR128DA32", .abySignature = {{0x1E, 0x97, 0x09}}}),
    Derive(UpdiPartTable::kAvrDa, {.pszName = "AVR128DA48", .abySignature = {{0x1E, 0x97, 0x08}}}),
    Derive(UpdiPartTable::kAvrDa, {.pszName = "AVR128DA64", .abySignature = {{0x1E, 0x97, 0x07}}}),
    Derive(UpdiPartTable::kAvrDb, {.pszName = "AVR32DB28", .abySignature = {{0x1E, 0x95, 0x37}}, .nFlashBytes = 32768}),
    Derive(UpdiPartTable::kAvrDb, {.pszName = "AVR32DB32", .abySignature = {{0x1E, 0x95, 0x36}}, .nFlashBytes = 32768}),
    Derive(UpdiPartTable::kAvrDb, {.pszName = "AVR32DB48", .abySignature = {{0x1E, 0x95, 0x35}}, .nFlashBytes = 32768}),
    Derive(UpdiPartTable::kAvrDb, {.pszName = "AVR64DB28", .abySignature = {{0x1E, 0x96, 0x19}}, .nFlashBytes = 65536}),
    Derive(UpdiPartTable::kAvrDb, {.pszName = "AVR64DB32", .abySignature = {{0x1E, 0x96, 0x18}}, .nFlashBytes = 65536}),
    Derive(UpdiPartTable::kAvrDb, {.pszName = "AVR64DB48", .abySignature = {{0x1E, 0x96, 0x17}}, .nFlashBytes = 65536}),
    Derive(UpdiPartTable::kAvrDb, {.pszName = "AVR64DB64", .abySignature = {{0x1E, 0x96, 0x16}}, .nFlashBytes = 65536}),
    Derive(UpdiPartTable::kAvrDb, {.pszName = "AVR128DB28", .abySignature = {{0x1E, 0x97, 0x0E}}}),
    Derive(UpdiPartTable::kAvrDb, {.pszName = "AVR128DB32", .abySignature = {{0x1E, 0x97, 0x0D}}}),
    Derive(UpdiPartTable::kAvrDb, {.pszName = "AVR128DB48", .abySignature = {{0x1E, 0x97, 0x0C}}}),
    Derive(UpdiPartTable::kAvrDb, {.pszName = "AVR128DB64", .abySignature = {{0x1E, 0x97, 0x0B}}}),
    Derive(UpdiPartTable::kAvrDd, {.pszName = "AVR16DD14", .abySignature = {{0x1E, 0x94, 0x34}}, .nFlashBytes = 16384}),
    Derive(UpdiPartTable::kAvrDd, {.pszName = "AVR16DD20", .abySignature = {{0x1E, 0x94, 0x33}}, .nFlashBytes = 16384}),
    Derive(UpdiPartTable::kAvrDd, {.pszName = "AVR16DD28", .abySignature = {{0x1E, 0x94, 0x32}}, .nFlashBytes = 16384}),
    Derive(UpdiPartTable::kAvrDd, {.pszName = "AVR16DD32", .abySignature = {{0x1E, 0x94, 0x31}}, .nFlashBytes = 16384}),
    Derive(UpdiPartTable::kAvrDd, {.pszName = "AVR32DD14", .abySignature = {{0x1E, 0x95, 0x3B}}, .nFlashBytes = 32768}),
    Derive(UpdiPartTable::kAvrDd, {.pszName = "AVR32DD20", .abySignature = {{0x1E, 0x95, 0x3A}}, .nFlashBytes = 32768}),
    Derive(UpdiPartTable::kAvrDd, {.pszName = "AVR32DD28", .abySignature = {{0x1E, 0x95, 0x39}}, .nFlashBytes = 32768}),
    Derive(UpdiPartTable::kAvrDd, {.pszName = "AVR32DD32", .abySignature = {{0x1E, 0x95, 0x38}}, .nFlashBytes = 32768}),
    Derive(UpdiPartTable::kAvrDd, {.pszName = "AVR64DD14", .abySignature = {{0x1E, 0x96, 0x1D}}}),
    Derive(UpdiPartTable::kAvrDd, {.pszName = "AVR64DD20", .abySignature = {{0x1E, 0x96, 0x1C}}}),
    Derive(UpdiPartTable::kAvrDd, {.pszName = "AVR64DD28", .abySignature = {{0x1E, 0x96, 0x1B}}}),
    Derive(UpdiPartTable::kAvrDd, {.pszName = "AVR64DD32", .abySignature = {{0x1E, 0x96, 0x1A}}}),
};

// Every row is whole: a signature, flash in whole pages, fuses inside their span.
static_assert(std::ranges::all_of(kUpdiParts, [](const CUpdiPart& part) {
    return part.pszName[0] != '\0' && part.abySignature[0] == 0x1E && part.nFlashBytes % part.nFlashPageBytes == 0 &&
           std::ranges::all_of(part.fuses, [&](const CUpdiFuse& fuse) { return fuse.nOffset < part.nFuseBytes; });
}));

// The part named strName (any case), or nullptr.
const CUpdiPart* FindUpdiPart(std::string_view strName);
// The part with this signature, or nullptr.
const CUpdiPart* FindUpdiPartBySignature(std::span<const std::uint8_t, 3> aby);
// The fuse named pszName of a part (any case), or nullptr.
const CUpdiFuse* FindUpdiFuse(const CUpdiPart& part, std::string_view strName);
// Whether a value of the fuse at nOffset leaves the UPDI pin a UPDI pin.
constexpr bool KeepsUpdiPin(const CUpdiPart& part, unsigned nOffset, std::uint8_t byValue)
{
    return part.pin.byMask == 0 || nOffset != part.pin.nOffset || (byValue & part.pin.byMask) == part.pin.byKeeps;
}
// The 32 bytes the SIB answers: "tinyAVR P:0D:0-3M2 (...)".
std::array<std::uint8_t, 32> UpdiSib(const CUpdiPart& part);
