#pragma once

#include "ConfigTablesAutomotive.h"
#include "ConfigTablesClassic.h"
#include "ConfigTablesLcd.h"
#include "ConfigTablesM48.h"
#include "ConfigTablesM644.h"
#include "ConfigTablesRf.h"
#include "ConfigTablesUsb.h"
#include "PartRow.h"

// The ATmega rows. A family's first part is the parent of the others, which
// state only what differs. The write times and the chip erase time are the
// serial programming characteristics' maximum; a part polls as its datasheet
// allows.
namespace PartTable
{
// The programmer's first part. It cannot poll. Its SPIEN reads as 1.
inline constexpr CPart kAtmega163 = Derive(
    kSerialAvr, {.pszName = "ATmega163", .pszFamily = "Classic ATmega", .abySignature = {{0x1E, 0x94, 0x02}},
                 .nFlashBytes = 16384, .nPageBytes = 128, .nEepromBytes = 512, .nEepromPageBytes = 0,
                 .poll = PollKind::Timed,
                 .nWritePageUs = 16000, .nChipEraseUs = 32000, .nWriteEepromUs = 4000, .nWriteFuseUs = 2000,
                 .nWriteLockUs = 2000,
                 .low = Byte(kM163Low, kM163LowFields, 0xF2, 0x20, 0x20),
                 .high = Byte(kM163High, kM163HighFields, 0xFF),
                 .clocks = kClockM163});

// ATmega8, 16, 32, 64, 128, 8515, 8535: BODEN and CKOPT, data polling, the
// EEPROM a byte at a time.
inline constexpr CPart kAtmega8 = Derive(
    kSerialAvr, {.pszName = "ATmega8", .pszFamily = "Classic ATmega", .pszAliases = "ATmega8A",
                 .abySignature = {{0x1E, 0x93, 0x07}},
                 .nFlashBytes = 8192, .nPageBytes = 64, .nEepromBytes = 512, .nEepromPageBytes = 0,
                 .poll = PollKind::DataPolling,
                 .nWritePageUs = 4500, .nChipEraseUs = 10000, .nWriteEepromUs = 9000, .nWriteFuseUs = 2000,
                 .nWriteLockUs = 2000,
                 .low = Byte(kM8Low, kM8LowFields, 0xE1),
                 .high = Byte(kM8High, kM8HighFields, 0xD9, 0x20),
                 .clocks = kClockM8});
inline constexpr CPart kAtmega16 = Derive(
    kAtmega8, {.pszName = "ATmega16", .pszAliases = "ATmega16A", .abySignature = {{0x1E, 0x94, 0x03}},
               .nFlashBytes = 16384, .nPageBytes = 128, .nChipEraseUs = 9000, .nWriteFuseUs = 9000,
               .nWriteLockUs = 9000, .high = Byte(kM16High, kM16HighFields, 0x99, 0x20)});
inline constexpr CPart kAtmega32 = Derive(
    kAtmega16, {.pszName = "ATmega32", .pszAliases = "ATmega32A", .abySignature = {{0x1E, 0x95, 0x02}},
                .nFlashBytes = 32768, .nEepromBytes = 1024, .nWriteFuseUs = 2000, .nWriteLockUs = 2000,
                .high = Byte(kM16High, kM32HighFields, 0x99, 0x20)});
inline constexpr CPart kAtmega64A = Derive(
    kAtmega16, {.pszName = "ATmega64A", .pszAliases = "ATmega64", .abySignature = {{0x1E, 0x96, 0x02}},
                .nFlashBytes = 65536, .nPageBytes = 256, .nEepromBytes = 2048,
                .high = Byte(kM16High, kM128HighFields, 0x99, 0x20), .ext = Byte(kM128Ext, kM128ExtFields, 0xFD)});
inline constexpr CPart kAtmega128A = Derive(
    kAtmega64A, {.pszName = "ATmega128A", .pszAliases = "ATmega128", .abySignature = {{0x1E, 0x97, 0x02}},
                 .nFlashBytes = 131072, .nEepromBytes = 4096});
inline constexpr CPart kAtmega8515 = Derive(
    kAtmega8, {.pszName = "ATmega8515", .abySignature = {{0x1E, 0x93, 0x06}}, .nChipEraseUs = 9000,
               .nWriteFuseUs = 4500, .nWriteLockUs = 4500, .high = Byte(kM8515High, kM8515HighFields, 0xD9, 0x20)});
inline constexpr CPart kAtmega8535 = Derive(
    kAtmega8515, {.pszName = "ATmega8535", .abySignature = {{0x1E, 0x93, 0x08}}, .nWriteFuseUs = 2000,
                  .nWriteLockUs = 2000, .high = Byte(kM8535High, kM8535HighFields, 0xD9, 0x20)});
// ATmega162: the newer clock fuses (CKDIV8), JTAG, BODLEVEL in the extended fuse.
inline constexpr CPart kAtmega162 = Derive(
    kSerialAvr, {.pszName = "ATmega162", .pszFamily = "Classic ATmega", .abySignature = {{0x1E, 0x94, 0x04}},
                 .nFlashBytes = 16384, .nPageBytes = 128, .nEepromBytes = 512, .nEepromPageBytes = 4,
                 .poll = PollKind::ReadyBusy,
                 .nWritePageUs = 4500, .nChipEraseUs = 9000, .nWriteEepromUs = 9000, .nWriteFuseUs = 16000,
                 .nWriteLockUs = 16000,
                 .low = Byte(kNewLow, kM162LowFields, 0x62),
                 .high = Byte(kM644High, kM164HighFields, 0x99, 0x20),
                 .ext = Byte(kM162Ext, kM162ExtFields, 0xFF),
                 .clocks = kClockM162});

// ATmega48/88/168/328: CKDIV8, RDY/BSY polling, EEPROM pages.
inline constexpr CPart kAtmega328P = Derive(
    kSerialAvr, {.pszName = "ATmega328P", .pszFamily = "ATmega48/88/168/328", .abySignature = {{0x1E, 0x95, 0x0F}},
                 .nFlashBytes = 32768, .nPageBytes = 128, .nEepromBytes = 1024, .nEepromPageBytes = 4,
                 .poll = PollKind::ReadyBusy,
                 .nWritePageUs = 4500, .nChipEraseUs = 9000, .nWriteEepromUs = 3600, .nWriteFuseUs = 4500,
                 .nWriteLockUs = 4500,
                 .low = Byte(kNewLow, kM328pLowFields, 0x62),
                 .high = Byte(kM328pHigh, kM328pHighFields, 0xD9, 0x20),
                 .ext = Byte(kM328pExt, kM328pExtFields, 0xFF),
                 .clocks = kClockM328p});
inline constexpr CPart kAtmega88PA = Derive(
    kAtmega328P, {.pszName = "ATmega88PA", .pszAliases = "ATmega88P", .abySignature = {{0x1E, 0x93, 0x0F}},
                  .nFlashBytes = 8192, .nPageBytes = 64, .nEepromBytes = 512,
                  .high = Byte(kM48High, kM48HighFields, 0xDF, 0x20), .ext = Byte(kM88Ext, kM88ExtFields, 0xF9)});
inline constexpr CPart kAtmega168PA = Derive(
    kAtmega88PA, {.pszName = "ATmega168PA", .pszAliases = "ATmega168P", .abySignature = {{0x1E, 0x94, 0x0B}},
                  .nFlashBytes = 16384, .nPageBytes = 128});
// ATmega48PA: no boot section; SELFPRGEN and two lock bits.
inline constexpr CPart kAtmega48PA = Derive(
    kAtmega88PA, {.pszName = "ATmega48PA", .pszAliases = "ATmega48P", .abySignature = {{0x1E, 0x92, 0x0A}},
                  .nFlashBytes = 4096, .nEepromBytes = 256, .nChipEraseUs = 45000,
                  .ext = Byte(kSelfprgenExt, kSelfprgenExtFields, 0xFF), .lock = Byte(kLock2, kLockFields2, 0xFF)});
// Without P: the same fuses, write times and clocks under their own
// signatures; the A parts are the same chips.
inline constexpr CPart kAtmega328 =
    Derive(kAtmega328P, {.pszName = "ATmega328", .abySignature = {{0x1E, 0x95, 0x14}}});
inline constexpr CPart kAtmega168 =
    Derive(kAtmega168PA, {.pszName = "ATmega168", .pszAliases = "ATmega168A", .abySignature = {{0x1E, 0x94, 0x06}}});
inline constexpr CPart kAtmega88 =
    Derive(kAtmega88PA, {.pszName = "ATmega88", .pszAliases = "ATmega88A", .abySignature = {{0x1E, 0x93, 0x0A}}});
inline constexpr CPart kAtmega48 =
    Derive(kAtmega48PA, {.pszName = "ATmega48", .pszAliases = "ATmega48A", .abySignature = {{0x1E, 0x92, 0x05}}});

// LGT8F88P/168P/328P: Logic Green's clones answer with the ATmega88P's,
// 168P's and 328P's signatures; the peer describes each as its ATmega88, 168
// and 328 with that signature, and so do these rows. They do not speak ISP
// (their own interface is a two-wire SWD/SWC): their bootloader alone reaches
// them here. Over ISP the signature is the ATmega's; through a bootloader,
// which gives a word it was built with, it cannot tell clone and original
// apart: AUTO names both (Parts.h).
inline constexpr CPart kLgt8f328p =
    Derive(kAtmega328, {.pszName = "LGT8F328P", .pszFamily = "LGT8F88P/168P/328P",
                        .abySignature = {{0x1E, 0x95, 0x0F}}, .bSpeaksIsp = false});
inline constexpr CPart kLgt8f168p =
    Derive(kAtmega168, {.pszName = "LGT8F168P", .pszFamily = "LGT8F88P/168P/328P",
                        .abySignature = {{0x1E, 0x94, 0x0B}}, .bSpeaksIsp = false});
inline constexpr CPart kLgt8f88p =
    Derive(kAtmega88, {.pszName = "LGT8F88P", .pszFamily = "LGT8F88P/168P/328P",
                       .abySignature = {{0x1E, 0x93, 0x0F}}, .bSpeaksIsp = false});

// ATmega48PB/88PB/168PB/328PB: the PA's bytes, a longer chip erase, no
// full-swing oscillator; the ATmega328PB's extended fuse has CFD.
inline constexpr CPart kAtmega328PB = Derive(
    kAtmega328P, {.pszName = "ATmega328PB", .pszFamily = "ATmega48PB/88PB/168PB/328PB",
                  .abySignature = {{0x1E, 0x95, 0x16}}, .nChipEraseUs = 10500,
                  .ext = Byte(kM328pbExt, kM328pbExtFields, 0xF7), .clocks = kClockM328pb});
inline constexpr CPart kAtmega168PB = Derive(
    kAtmega168PA, {.pszName = "ATmega168PB", .pszFamily = "ATmega48PB/88PB/168PB/328PB",
                   .abySignature = {{0x1E, 0x94, 0x15}}, .nChipEraseUs = 10500, .clocks = kClockM328pb});
inline constexpr CPart kAtmega88PB = Derive(
    kAtmega168PB, {.pszName = "ATmega88PB", .abySignature = {{0x1E, 0x93, 0x16}}, .nFlashBytes = 8192,
                   .nPageBytes = 64});
inline constexpr CPart kAtmega48PB = Derive(
    kAtmega88PB, {.pszName = "ATmega48PB", .abySignature = {{0x1E, 0x92, 0x10}}, .nFlashBytes = 4096,
                  .nEepromBytes = 256, .ext = Byte(kSelfprgenExt, kSelfprgenExtFields, 0xFF),
                  .lock = Byte(kLock2, kLockFields2, 0xFF)});

// ATmega164/324/644/1284: 40 pins, JTAG, BODLEVEL in the extended fuse, RDY/BSY.
inline constexpr CPart kAtmega164PA = Derive(
    kSerialAvr, {.pszName = "ATmega164PA", .pszFamily = "ATmega164/324/644/1284", .pszAliases = "ATmega164P",
                 .abySignature = {{0x1E, 0x94, 0x0A}},
                 .nFlashBytes = 16384, .nPageBytes = 128, .nEepromBytes = 512, .nEepromPageBytes = 4,
                 .poll = PollKind::ReadyBusy,
                 .nWritePageUs = 4500, .nChipEraseUs = 55000, .nWriteEepromUs = 9000, .nWriteFuseUs = 9000,
                 .nWriteLockUs = 9000,
                 .low = Byte(kNewLow, kM164LowFields, 0x62),
                 .high = Byte(kM644High, kM164HighFields, 0x99, 0x20),
                 .ext = Byte(kM328pExt, kM328pExtFields, 0xFF),
                 .clocks = kClockM328p});
inline constexpr CPart kAtmega324PA = Derive(
    kAtmega164PA, {.pszName = "ATmega324PA", .abySignature = {{0x1E, 0x95, 0x11}}, .nFlashBytes = 32768,
                   .nEepromBytes = 1024, .high = Byte(kM644High, kM324HighFields, 0x99, 0x20)});
inline constexpr CPart kAtmega644PA = Derive(
    kAtmega164PA, {.pszName = "ATmega644PA", .pszAliases = "ATmega644P", .abySignature = {{0x1E, 0x96, 0x0A}},
                   .nFlashBytes = 65536, .nPageBytes = 256, .nEepromBytes = 2048, .nEepromPageBytes = 8,
                   .high = Byte(kM644High, kM644HighFields, 0x99, 0x20)});
inline constexpr CPart kAtmega1284P = Derive(
    kAtmega644PA, {.pszName = "ATmega1284P", .abySignature = {{0x1E, 0x97, 0x05}}, .nFlashBytes = 131072,
                   .nEepromBytes = 4096});

// The A and plain parts of the family: the PA and P rows under their own
// signatures.
inline constexpr CPart kAtmega164A =
    Derive(kAtmega164PA, {.pszName = "ATmega164A", .abySignature = {{0x1E, 0x94, 0x0F}}});
inline constexpr CPart kAtmega324A =
    Derive(kAtmega324PA, {.pszName = "ATmega324A", .abySignature = {{0x1E, 0x95, 0x15}}});
inline constexpr CPart kAtmega324P =
    Derive(kAtmega324PA, {.pszName = "ATmega324P", .abySignature = {{0x1E, 0x95, 0x08}}});
inline constexpr CPart kAtmega644 =
    Derive(kAtmega644PA, {.pszName = "ATmega644", .pszAliases = "ATmega644A", .abySignature = {{0x1E, 0x96, 0x09}}});
inline constexpr CPart kAtmega1284 =
    Derive(kAtmega1284P, {.pszName = "ATmega1284", .abySignature = {{0x1E, 0x97, 0x06}}});
// ATmega324PB: the ATmega324PA with the ATmega328PB's clock failure detector
// (CFD in the extended fuse) and no full-swing oscillator.
inline constexpr CPart kAtmega324PB =
    Derive(kAtmega324PA, {.pszName = "ATmega324PB", .abySignature = {{0x1E, 0x95, 0x17}},
                          .ext = Byte(kM328pbExt, kM328pbExtFields, 0xF7), .clocks = kClockM328pb});

// ATmega640/1280/1281/2560/2561: 4 KB of EEPROM; past 128 KB the Load
// Extended Address byte selects the flash's half.
inline constexpr CPart kAtmega2560 = Derive(
    kAtmega644PA, {.pszName = "ATmega2560", .pszFamily = "ATmega640/1280/2560", .abySignature = {{0x1E, 0x98, 0x01}},
                   .nFlashBytes = 262144, .nEepromBytes = 4096, .poll = PollKind::ReadyBusy, .nChipEraseUs = 9000});
inline constexpr CPart kAtmega2561 =
    Derive(kAtmega2560, {.pszName = "ATmega2561", .abySignature = {{0x1E, 0x98, 0x02}}});
inline constexpr CPart kAtmega1280 =
    Derive(kAtmega2560, {.pszName = "ATmega1280", .abySignature = {{0x1E, 0x97, 0x03}}, .nFlashBytes = 131072});
inline constexpr CPart kAtmega1281 =
    Derive(kAtmega2560, {.pszName = "ATmega1281", .abySignature = {{0x1E, 0x97, 0x04}}, .nFlashBytes = 131072});
inline constexpr CPart kAtmega640 =
    Derive(kAtmega2560, {.pszName = "ATmega640", .abySignature = {{0x1E, 0x96, 0x08}}, .nFlashBytes = 65536});

// ATmega128RFA1, ATmega64/128/256RFR2 and 644/1284/2564RFR2: the
// ATmega2561's bytes and memories with a 2.4 GHz transceiver, whose crystal
// can clock the core. The page write is the datasheets' tWD_FLASH (4.5 ms),
// which RDY/BSY ends sooner; the chip erase the longest the peer gives the
// family (55 ms: a wait too long costs time, one too short a broken erase).
inline constexpr CPart kAtmega128RFA1 = Derive(
    kAtmega2561, {.pszName = "ATmega128RFA1", .pszFamily = "RF ATmega", .abySignature = {{0x1E, 0xA7, 0x01}},
                  .nFlashBytes = 131072, .nWritePageUs = 4500, .nChipEraseUs = 55000,
                  .ext = Byte(kRfExt, kRfExtFields, 0xFF), .clocks = kClockRf});
// The RFR2 parts: the EEPROM written in 13 ms, BODLEVEL at 1.8 V from the factory.
inline constexpr CPart kAtmega256RFR2 = Derive(
    kAtmega128RFA1, {.pszName = "ATmega256RFR2", .abySignature = {{0x1E, 0xA8, 0x02}}, .nFlashBytes = 262144,
                     .nEepromBytes = 8192, .nWriteEepromUs = 13000, .ext = Byte(kRfExt, kRfExtFields, 0xFE)});
inline constexpr CPart kAtmega128RFR2 = Derive(
    kAtmega256RFR2, {.pszName = "ATmega128RFR2", .abySignature = {{0x1E, 0xA7, 0x02}}, .nFlashBytes = 131072,
                     .nEepromBytes = 4096});
inline constexpr CPart kAtmega64RFR2 = Derive(
    kAtmega256RFR2, {.pszName = "ATmega64RFR2", .abySignature = {{0x1E, 0xA6, 0x02}}, .nFlashBytes = 65536,
                     .nEepromBytes = 2048});
inline constexpr CPart kAtmega2564RFR2 =
    Derive(kAtmega256RFR2, {.pszName = "ATmega2564RFR2", .abySignature = {{0x1E, 0xA8, 0x03}}});
inline constexpr CPart kAtmega1284RFR2 =
    Derive(kAtmega128RFR2, {.pszName = "ATmega1284RFR2", .abySignature = {{0x1E, 0xA7, 0x03}}});
inline constexpr CPart kAtmega644RFR2 =
    Derive(kAtmega64RFR2, {.pszName = "ATmega644RFR2", .abySignature = {{0x1E, 0xA6, 0x03}}});

// ATmega32U4, ATmega16U2: USB; they leave the factory on a crystal, with a
// boot loader behind HWBE.
inline constexpr CPart kAtmega32U4 = Derive(
    kSerialAvr, {.pszName = "ATmega32U4", .pszFamily = "USB ATmega", .abySignature = {{0x1E, 0x95, 0x87}},
                 .nFlashBytes = 32768, .nPageBytes = 128, .nEepromBytes = 1024, .nEepromPageBytes = 4,
                 .poll = PollKind::ReadyBusy,
                 .nWritePageUs = 4500, .nChipEraseUs = 9000, .nWriteEepromUs = 9000, .nWriteFuseUs = 9000,
                 .nWriteLockUs = 9000,
                 .low = Byte(kNewLow, kM164LowFields, 0x5E),
                 .high = Byte(kM644High, kM324HighFields, 0x99, 0x20),
                 .ext = Byte(kUsbExt, kUsbExtFields, 0xF3),
                 .clocks = kClockUsb});
inline constexpr CPart kAtmega16U2 = Derive(
    kAtmega32U4, {.pszName = "ATmega16U2", .abySignature = {{0x1E, 0x94, 0x89}}, .nFlashBytes = 16384,
                  .nEepromBytes = 512, .high = Byte(kM16u2High, kM16u2HighFields, 0xD9, 0x20),
                  .ext = Byte(kUsbExt, kUsbExtFields, 0xF4)});
inline constexpr CPart kAtmega32U2 = Derive(
    kAtmega16U2, {.pszName = "ATmega32U2", .abySignature = {{0x1E, 0x95, 0x8A}}, .nFlashBytes = 32768,
                  .nEepromBytes = 1024});
inline constexpr CPart kAtmega8U2 =
    Derive(kAtmega16U2, {.pszName = "ATmega8U2", .abySignature = {{0x1E, 0x93, 0x89}}, .nFlashBytes = 8192});
// AT90USB82/162: the ATmega8U2/16U2 before them, the same bytes.
inline constexpr CPart kAt90usb162 =
    Derive(kAtmega16U2, {.pszName = "AT90USB162", .abySignature = {{0x1E, 0x94, 0x82}}});
inline constexpr CPart kAt90usb82 =
    Derive(kAtmega8U2, {.pszName = "AT90USB82", .abySignature = {{0x1E, 0x93, 0x82}}});
inline constexpr CPart kAtmega16U4 = Derive(
    kAtmega32U4, {.pszName = "ATmega16U4", .abySignature = {{0x1E, 0x94, 0x88}}, .nFlashBytes = 16384,
                  .nEepromBytes = 512});
// AT90USB646/647/1286/1287: the ATmega32U4's bytes with 256-byte pages, boot
// sections up to 4096 words, a low-frequency crystal; the 7 parts (USB
// On-The-Go) program as the 6 do.
inline constexpr CPart kAt90usb1286 = Derive(
    kAtmega32U4, {.pszName = "AT90USB1286", .pszAliases = "AT90USB1287", .abySignature = {{0x1E, 0x97, 0x82}},
                  .nFlashBytes = 131072, .nPageBytes = 256, .nEepromBytes = 4096, .nEepromPageBytes = 8,
                  .high = Byte(kM644High, kM644HighFields, 0x99, 0x20), .clocks = kClockUsb128});
inline constexpr CPart kAt90usb646 = Derive(
    kAt90usb1286, {.pszName = "AT90USB646", .pszAliases = "AT90USB647", .abySignature = {{0x1E, 0x96, 0x82}},
                   .nFlashBytes = 65536, .nEepromBytes = 2048});

// AT90CAN32/64/128: the ATmega644PA's high fuse with boot sections up to 4096
// words on all three, BODLEVEL in bits 3..1 of the extended fuse.
inline constexpr CPart kAt90can128 = Derive(
    kSerialAvr, {.pszName = "AT90CAN128", .pszFamily = "AT90CAN32/64/128", .abySignature = {{0x1E, 0x97, 0x81}},
                 .nFlashBytes = 131072, .nPageBytes = 256, .nEepromBytes = 4096, .nEepromPageBytes = 8,
                 .poll = PollKind::ReadyBusy,
                 .nWritePageUs = 4500, .nChipEraseUs = 9000, .nWriteEepromUs = 9000, .nWriteFuseUs = 9000,
                 .nWriteLockUs = 9000,
                 .low = Byte(kNewLow, kM164LowFields, 0x62),
                 .high = Byte(kM644High, kM644HighFields, 0x99, 0x20),
                 .ext = Byte(kCanExt, kCanExtFields, 0xFF),
                 .clocks = kClockCan});
inline constexpr CPart kAt90can64 = Derive(
    kAt90can128, {.pszName = "AT90CAN64", .abySignature = {{0x1E, 0x96, 0x81}}, .nFlashBytes = 65536,
                  .nEepromBytes = 2048});
inline constexpr CPart kAt90can32 = Derive(
    kAt90can128, {.pszName = "AT90CAN32", .abySignature = {{0x1E, 0x95, 0x81}}, .nFlashBytes = 32768,
                  .nEepromBytes = 1024});

// ATmega32M1/64M1: the ATmega328P's low and high fuse, the power stage
// controller's bits in the extended one, a PLL.
inline constexpr CPart kAtmega32M1 = Derive(
    kAtmega328P, {.pszName = "ATmega32M1", .pszFamily = "ATmega32M1/64M1", .abySignature = {{0x1E, 0x95, 0x84}},
                  .ext = Byte(kM1Ext, kM1ExtFields, 0xF9), .clocks = kClockM1});
inline constexpr CPart kAtmega64M1 = Derive(
    kAtmega32M1, {.pszName = "ATmega64M1", .abySignature = {{0x1E, 0x96, 0x84}}, .nFlashBytes = 65536,
                  .nPageBytes = 256, .nEepromBytes = 2048, .nEepromPageBytes = 8,
                  .high = Byte(kM328pHigh, kM64m1HighFields, 0xD9, 0x20)});

// AT90PWM2/3, 2B/3B, 216/316: the lighting and motor parts, the M1 parts'
// clocks; the 3 parts differ from the 2 in pins only.
inline constexpr CPart kAt90pwm2b = Derive(
    kSerialAvr, {.pszName = "AT90PWM2B", .pszFamily = "AT90PWM", .pszAliases = "AT90PWM3B",
                 .abySignature = {{0x1E, 0x93, 0x83}},
                 .nFlashBytes = 8192, .nPageBytes = 64, .nEepromBytes = 512, .nEepromPageBytes = 4,
                 .poll = PollKind::ReadyBusy,
                 .nWritePageUs = 4500, .nChipEraseUs = 9000, .nWriteEepromUs = 4000, .nWriteFuseUs = 9000,
                 .nWriteLockUs = 9000,
                 .low = Byte(kNewLow, kM328pLowFields, 0x62),
                 .high = Byte(kM48High, kPwmHighFields, 0xDF, 0x20),
                 .ext = Byte(kPwmExt, kPwmExtFields, 0xF9),
                 .clocks = kClockM1});
inline constexpr CPart kAt90pwm2 =
    Derive(kAt90pwm2b, {.pszName = "AT90PWM2", .pszAliases = "AT90PWM3", .abySignature = {{0x1E, 0x93, 0x81}}});
inline constexpr CPart kAt90pwm216 = Derive(
    kAt90pwm2b, {.pszName = "AT90PWM216", .pszAliases = "AT90PWM316", .abySignature = {{0x1E, 0x94, 0x83}},
                 .nFlashBytes = 16384, .nPageBytes = 128});

// ATmega165/169: JTAG, BODLEVEL in bits 3..1 of the extended fuse, a 32 kHz
// crystal among the clocks; the 169 drives an LCD (the AVR Butterfly's).
inline constexpr CPart kAtmega169 = Derive(
    kSerialAvr, {.pszName = "ATmega169", .pszFamily = "ATmega165/169", .pszAliases = "ATmega169P ATmega169PA",
                 .abySignature = {{0x1E, 0x94, 0x05}},
                 .nFlashBytes = 16384, .nPageBytes = 128, .nEepromBytes = 512, .nEepromPageBytes = 4,
                 .poll = PollKind::ReadyBusy,
                 .nWritePageUs = 4500, .nChipEraseUs = 9000, .nWriteEepromUs = 9000, .nWriteFuseUs = 2000,
                 .nWriteLockUs = 2000,
                 .low = Byte(kNewLow, kM162LowFields, 0x62),
                 .high = Byte(kM644High, kM164HighFields, 0x99, 0x20),
                 .ext = Byte(kM169Ext, kM169ExtFields, 0xFF),
                 .clocks = kClockLcd});
inline constexpr CPart kAtmega169A =
    Derive(kAtmega169, {.pszName = "ATmega169A", .abySignature = {{0x1E, 0x94, 0x11}}});
inline constexpr CPart kAtmega165 = Derive(
    kAtmega169, {.pszName = "ATmega165", .pszAliases = "ATmega165A", .abySignature = {{0x1E, 0x94, 0x10}}, .nWriteEepromUs = 3600,
                 .nWriteFuseUs = 4500, .nWriteLockUs = 4500});
inline constexpr CPart kAtmega165P =
    Derive(kAtmega165, {.pszName = "ATmega165P", .pszAliases = "ATmega165PA", .abySignature = {{0x1E, 0x94, 0x07}}});

// ATmega325/329/645/649 and the 100-pin 3250/3290/6450/6490: RSTDISBL and two
// BODLEVEL bits in the extended fuse. The P parts have signatures of their
// own, the A and PA parts are the same chips.
inline constexpr CPart kAtmega329 = Derive(
    kAtmega169, {.pszName = "ATmega329", .pszFamily = "ATmega325/329/645/649", .pszAliases = "ATmega329A",
                 .abySignature = {{0x1E, 0x95, 0x03}}, .nFlashBytes = 32768, .nEepromBytes = 1024,
                 .nWriteFuseUs = 4500, .nWriteLockUs = 4500,
                 .high = Byte(kM644High, kM324HighFields, 0x99, 0x20), .ext = Byte(kM329Ext, kM329ExtFields, 0xFF)});
inline constexpr CPart kAtmega329P =
    Derive(kAtmega329, {.pszName = "ATmega329P", .pszAliases = "ATmega329PA", .abySignature = {{0x1E, 0x95, 0x0B}}});
inline constexpr CPart kAtmega3290 =
    Derive(kAtmega329, {.pszName = "ATmega3290", .pszAliases = "ATmega3290A", .abySignature = {{0x1E, 0x95, 0x04}}});
inline constexpr CPart kAtmega3290P = Derive(
    kAtmega329, {.pszName = "ATmega3290P", .pszAliases = "ATmega3290PA", .abySignature = {{0x1E, 0x95, 0x0C}}});
// The 325 parts write their fuses in 9 ms.
inline constexpr CPart kAtmega325 = Derive(
    kAtmega329, {.pszName = "ATmega325", .pszAliases = "ATmega325A", .abySignature = {{0x1E, 0x95, 0x05}},
                 .nWriteFuseUs = 9000, .nWriteLockUs = 9000});
inline constexpr CPart kAtmega325P =
    Derive(kAtmega325, {.pszName = "ATmega325P", .pszAliases = "ATmega325PA", .abySignature = {{0x1E, 0x95, 0x0D}}});
inline constexpr CPart kAtmega3250 =
    Derive(kAtmega325, {.pszName = "ATmega3250", .pszAliases = "ATmega3250A", .abySignature = {{0x1E, 0x95, 0x06}}});
inline constexpr CPart kAtmega3250P = Derive(
    kAtmega325, {.pszName = "ATmega3250P", .pszAliases = "ATmega3250PA", .abySignature = {{0x1E, 0x95, 0x0E}}});
inline constexpr CPart kAtmega649 = Derive(
    kAtmega329, {.pszName = "ATmega649", .pszAliases = "ATmega649A", .abySignature = {{0x1E, 0x96, 0x03}},
                 .nFlashBytes = 65536, .nPageBytes = 256, .nEepromBytes = 2048, .nEepromPageBytes = 8,
                 .high = Byte(kM644High, kM644HighFields, 0x99, 0x20)});
inline constexpr CPart kAtmega649P =
    Derive(kAtmega649, {.pszName = "ATmega649P", .abySignature = {{0x1E, 0x96, 0x0B}}});
inline constexpr CPart kAtmega6490 =
    Derive(kAtmega649, {.pszName = "ATmega6490", .pszAliases = "ATmega6490A", .abySignature = {{0x1E, 0x96, 0x04}}});
inline constexpr CPart kAtmega6490P =
    Derive(kAtmega649, {.pszName = "ATmega6490P", .abySignature = {{0x1E, 0x96, 0x0C}}});
inline constexpr CPart kAtmega645 = Derive(
    kAtmega649, {.pszName = "ATmega645", .pszAliases = "ATmega645A", .abySignature = {{0x1E, 0x96, 0x05}},
                 .nWriteFuseUs = 9000, .nWriteLockUs = 9000});
inline constexpr CPart kAtmega645P =
    Derive(kAtmega645, {.pszName = "ATmega645P", .abySignature = {{0x1E, 0x96, 0x0D}}});
inline constexpr CPart kAtmega6450 =
    Derive(kAtmega645, {.pszName = "ATmega6450", .pszAliases = "ATmega6450A", .abySignature = {{0x1E, 0x96, 0x06}}});
inline constexpr CPart kAtmega6450P =
    Derive(kAtmega645, {.pszName = "ATmega6450P", .abySignature = {{0x1E, 0x96, 0x0E}}});
}  // namespace PartTable
