#pragma once

#include "ConfigTablesAutomotive.h"
#include "ConfigTablesClassic.h"
#include "ConfigTablesM48.h"
#include "ConfigTablesTiny.h"
#include "PartRow.h"

// The ATtiny rows. A family's first part is the parent of the others, which
// state only what differs. All poll RDY/BSY and write their EEPROM in pages
// of 4 bytes; none has a boot section.
namespace PartTable
{
// ATtiny25/45/85: BODLEVEL in the high fuse, SELFPRGEN in the extended one,
// two lock bits.
inline constexpr CPart kAttiny85 = Derive(
    kSerialAvr, {.pszName = "ATtiny85", .pszFamily = "ATtiny 8-pin", .abySignature = {{0x1E, 0x93, 0x0B}},
                 .nFlashBytes = 8192, .nPageBytes = 64, .nEepromBytes = 512, .nEepromPageBytes = 4,
                 .poll = PollKind::ReadyBusy,
                 .nWritePageUs = 4500, .nChipEraseUs = 4500, .nWriteEepromUs = 4000, .nWriteFuseUs = 9000,
                 .nWriteLockUs = 9000,
                 .low = Byte(kNewLow, kT85LowFields, 0x62),
                 .high = Byte(kT85High, kT85HighFields, 0xDF, 0x20),
                 .ext = Byte(kSelfprgenExt, kSelfprgenExtFields, 0xFF),
                 .lock = Byte(kLock2, kLockFields2, 0xFF),
                 .clocks = kClockT85});
inline constexpr CPart kAttiny45 = Derive(
    kAttiny85, {.pszName = "ATtiny45", .abySignature = {{0x1E, 0x92, 0x06}}, .nFlashBytes = 4096, .nEepromBytes = 256});
inline constexpr CPart kAttiny25 = Derive(
    kAttiny85, {.pszName = "ATtiny25", .abySignature = {{0x1E, 0x91, 0x08}}, .nFlashBytes = 2048, .nPageBytes = 32,
                .nEepromBytes = 128});
// ATtiny13A: two CKSEL bits, SPIEN in the low fuse, no extended fuse.
inline constexpr CPart kAttiny13A = Derive(
    kAttiny85, {.pszName = "ATtiny13A", .pszAliases = "ATtiny13", .abySignature = {{0x1E, 0x90, 0x07}},
                .nFlashBytes = 1024, .nPageBytes = 32, .nEepromBytes = 64, .nChipEraseUs = 4000, .nWriteFuseUs = 4500,
                .nWriteLockUs = 4500,
                .low = Byte(kT13Low, kT13LowFields, 0x6A, 0x80), .high = Byte(kT13High, kT13HighFields, 0xFF),
                .ext = Byte({}, {}, 0xFF), .clocks = kClockT13});

// ATtiny24/44/84: the ATtiny85's bytes, no PLL.
inline constexpr CPart kAttiny84A = Derive(
    kAttiny85, {.pszName = "ATtiny84A", .pszFamily = "ATtiny 14/20-pin", .pszAliases = "ATtiny84",
                .abySignature = {{0x1E, 0x93, 0x0C}}, .clocks = kClockT84});
inline constexpr CPart kAttiny44A = Derive(
    kAttiny84A, {.pszName = "ATtiny44A", .pszAliases = "ATtiny44", .abySignature = {{0x1E, 0x92, 0x07}},
                 .nFlashBytes = 4096, .nEepromBytes = 256});
// ATtiny43U: the ATtiny44A's bytes and clocks beside a boost converter,
// 64 bytes of EEPROM, its fuses and lock written in 4.5 ms.
inline constexpr CPart kAttiny43U = Derive(
    kAttiny44A, {.pszName = "ATtiny43U", .abySignature = {{0x1E, 0x92, 0x0C}}, .nEepromBytes = 64,
                 .nWriteFuseUs = 4500, .nWriteLockUs = 4500});
inline constexpr CPart kAttiny24A = Derive(
    kAttiny84A, {.pszName = "ATtiny24A", .pszAliases = "ATtiny24", .abySignature = {{0x1E, 0x91, 0x0B}},
                 .nFlashBytes = 2048, .nPageBytes = 32, .nEepromBytes = 128});
// ATtiny261/461/861: the ATtiny85's bytes, its own clock sources.
inline constexpr CPart kAttiny861A = Derive(
    kAttiny84A, {.pszName = "ATtiny861A", .pszAliases = "ATtiny861", .abySignature = {{0x1E, 0x93, 0x0D}},
                 .nChipEraseUs = 4000, .nWriteFuseUs = 4500, .nWriteLockUs = 4500, .clocks = kClockT861});
inline constexpr CPart kAttiny461A = Derive(
    kAttiny861A, {.pszName = "ATtiny461A", .pszAliases = "ATtiny461", .abySignature = {{0x1E, 0x92, 0x08}},
                  .nFlashBytes = 4096, .nEepromBytes = 256});
inline constexpr CPart kAttiny261A = Derive(
    kAttiny861A, {.pszName = "ATtiny261A", .pszAliases = "ATtiny261", .abySignature = {{0x1E, 0x91, 0x0C}},
                  .nFlashBytes = 2048, .nPageBytes = 32, .nEepromBytes = 128});
// ATtiny26: the ATtiny261A's forerunner, the ATmega8's clocks with PLLCK;
// data polling, the EEPROM a byte at a time, no extended fuse, two lock bits
// written in the second byte of their instruction.
inline constexpr CPart kAttiny26 = Derive(
    kSerialAvr, {.pszName = "ATtiny26", .pszFamily = "ATtiny 14/20-pin", .abySignature = {{0x1E, 0x91, 0x09}},
                 .nFlashBytes = 2048, .nPageBytes = 32, .nEepromBytes = 128, .nEepromPageBytes = 0,
                 .poll = PollKind::DataPolling,
                 .nWritePageUs = 4500, .nChipEraseUs = 9000, .nWriteEepromUs = 9000, .nWriteFuseUs = 9000,
                 .nWriteLockUs = 9000,
                 .low = Byte(kT26Low, kT26LowFields, 0xE1),
                 .high = Byte(kT26High, kT26HighFields, 0xF7, 0x08),
                 .lock = Byte(kLock2, kLockFields2, 0xFF),
                 .lockWrite = LockWriteForm::SecondByte,
                 .clocks = kClockM8});
// ATtiny2313/4313: the ATtiny85's extended fuse and lock, their own low and high fuse.
inline constexpr CPart kAttiny2313 = Derive(
    kAttiny84A, {.pszName = "ATtiny2313", .pszAliases = "ATtiny2313A", .abySignature = {{0x1E, 0x91, 0x0A}},
                 .nFlashBytes = 2048, .nPageBytes = 32, .nEepromBytes = 128, .nChipEraseUs = 9000,
                 .low = Byte(kNewLow, kT2313LowFields, 0x64),
                 .high = Byte(kT2313High, kT2313HighFields, 0xDF, 0x20),
                 .clocks = kClockT2313});
inline constexpr CPart kAttiny4313 = Derive(
    kAttiny2313, {.pszName = "ATtiny4313", .abySignature = {{0x1E, 0x92, 0x0D}}, .nFlashBytes = 4096,
                  .nPageBytes = 64, .nEepromBytes = 256});
// ATtiny441/841, ATtiny1634: one SUT bit, brown-out modes in the extended fuse.
inline constexpr CPart kAttiny841 = Derive(
    kAttiny84A, {.pszName = "ATtiny841", .pszAliases = "", .abySignature = {{0x1E, 0x93, 0x15}},
                 .nPageBytes = 16, .low = Byte(kT841Low, kT841LowFields, 0x62),
                 .ext = Byte(kT841Ext, kT841ExtFields, 0xFF), .clocks = kClockT841});
inline constexpr CPart kAttiny441 = Derive(
    kAttiny841, {.pszName = "ATtiny441", .abySignature = {{0x1E, 0x92, 0x15}}, .nFlashBytes = 4096,
                 .nEepromBytes = 256});
inline constexpr CPart kAttiny1634 = Derive(
    kAttiny841, {.pszName = "ATtiny1634", .pszAliases = "ATtiny1634R", .abySignature = {{0x1E, 0x94, 0x12}}, .nFlashBytes = 16384,
                 .nPageBytes = 32, .nEepromBytes = 256, .nChipEraseUs = 9000, .nWriteEepromUs = 3600,
                 .nWriteFuseUs = 4500, .nWriteLockUs = 4500, .ext = Byte(kT1634Ext, kT1634ExtFields, 0xFF)});
// ATtiny828: 32 pins, a boot section with its lock bits, the brown-out
// modes of the ATtiny841 beside it in the extended fuse.
inline constexpr CPart kAttiny828 = Derive(
    kAttiny84A, {.pszName = "ATtiny828", .pszFamily = "ATtiny828", .pszAliases = "ATtiny828R", .abySignature = {{0x1E, 0x93, 0x14}},
                 .nEepromBytes = 256, .nChipEraseUs = 15000, .nWriteEepromUs = 3600, .nWriteFuseUs = 4500,
                 .nWriteLockUs = 4500, .low = Byte(kT828Low, kT828LowFields, 0x6E),
                 .ext = Byte(kT828Ext, kT828ExtFields, 0xFF), .lock = Byte(kLock6, kLockFields6, 0xFF),
                 .clocks = kClockT828});
// ATtiny48/88: the ATmega88's fuse bytes with SELFPRGEN for the boot fuses,
// two lock bits, 64 bytes of EEPROM; the internal oscillators only.
inline constexpr CPart kAttiny88 = Derive(
    kSerialAvr, {.pszName = "ATtiny88", .pszFamily = "ATtiny48/88", .abySignature = {{0x1E, 0x93, 0x11}},
                 .nFlashBytes = 8192, .nPageBytes = 64, .nEepromBytes = 64, .nEepromPageBytes = 4,
                 .poll = PollKind::ReadyBusy,
                 .nWritePageUs = 4500, .nChipEraseUs = 9000, .nWriteEepromUs = 3600, .nWriteFuseUs = 4500,
                 .nWriteLockUs = 4500,
                 .low = Byte(kNewLow, kT88LowFields, 0x6E),
                 .high = Byte(kM48High, kM48HighFields, 0xDF, 0x20),
                 .ext = Byte(kSelfprgenExt, kSelfprgenExtFields, 0xFF),
                 .lock = Byte(kLock2, kLockFields2, 0xFF),
                 .clocks = kClockT88});
inline constexpr CPart kAttiny48 = Derive(
    kAttiny88, {.pszName = "ATtiny48", .abySignature = {{0x1E, 0x92, 0x09}}, .nFlashBytes = 4096,
                .nChipEraseUs = 15000});
// ATtiny87/167: the ATtiny88's bytes with a crystal oscillator, 128-byte pages.
inline constexpr CPart kAttiny167 = Derive(
    kAttiny88, {.pszName = "ATtiny167", .pszFamily = "ATtiny87/167", .abySignature = {{0x1E, 0x94, 0x87}},
                .nFlashBytes = 16384, .nPageBytes = 128, .nEepromBytes = 512, .nChipEraseUs = 15000,
                .nWriteEepromUs = 4000, .nWriteFuseUs = 9000, .nWriteLockUs = 9000,
                .low = Byte(kNewLow, kT88LowFields, 0x62), .clocks = kClockT167});
inline constexpr CPart kAttiny87 =
    Derive(kAttiny167, {.pszName = "ATtiny87", .abySignature = {{0x1E, 0x93, 0x87}}, .nFlashBytes = 8192});
}  // namespace PartTable
