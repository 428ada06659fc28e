#pragma once

#include "ConfigTables.h"

// The configuration bytes of the ATmega48/88/168/328 families (P, PA, non-P
// and PB) and of the ATtiny48/88, which share their fuse bytes, as their
// datasheets give them, the bits under avr-libc's names.
namespace ConfigTables
{
// ---- What the values of the fields mean ---------------------------------
// ATmega328PB, ATmega324PB: the clock failure detector switches a failed
// crystal's chip to the internal RC oscillator. Its fuse is active high: the
// factory's CFD = 0 leaves it off (datasheet; Debian's avr-libc has no header
// for the parts, the peer does not give the meaning).
inline constexpr M kCfd[] = {{0, 0, "clock failure detection off"}, {1, 1, "clock failure detection on"}};

// ---- Clock sources --------------------------------------------------------
inline constexpr CClockSource kClockM328p[] = {
    {0, 0, K::ExternalClock, 0, "external clock"},
    {1, 1, K::Reserved, 0, "reserved"},
    {2, 2, K::InternalRc, 8000, "internal RC oscillator 8 MHz"},
    {3, 3, K::Internal128k, 128, "internal 128 kHz oscillator"},
    {4, 5, K::LowFreqCrystal, 0, "low-frequency crystal"},
    {6, 7, K::Crystal, 0, "full-swing crystal oscillator"},
    {8, 15, K::Crystal, 0, "low-power crystal oscillator"},
};
// The PB parts have no full-swing crystal oscillator: CKSEL3..0 = 011x is
// reserved (datasheet).
inline constexpr CClockSource kClockM328pb[] = {
    {0, 0, K::ExternalClock, 0, "external clock"},
    {1, 1, K::Reserved, 0, "reserved"},
    {2, 2, K::InternalRc, 8000, "internal RC oscillator 8 MHz"},
    {3, 3, K::Internal128k, 128, "internal 128 kHz oscillator"},
    {4, 5, K::LowFreqCrystal, 0, "low-frequency crystal"},
    {6, 7, K::Reserved, 0, "reserved"},
    {8, 15, K::Crystal, 0, "low-power crystal oscillator"},
};
// ATtiny48/88: no crystal oscillator; CKSEL3..2 stay unprogrammed, CKSEL1..0
// choose (datasheet; avr-libc names the four bits).
inline constexpr CClockSource kClockT88[] = {
    {0, 11, K::Reserved, 0, "reserved"},
    {12, 12, K::ExternalClock, 0, "external clock"},
    {13, 13, K::Reserved, 0, "reserved"},
    {14, 14, K::InternalRc, 8000, "internal RC oscillator 8 MHz"},
    {15, 15, K::Internal128k, 128, "internal 128 kHz oscillator"},
};

// ---- Bits -----------------------------------------------------------------
inline constexpr CConfigField kM328pLowFields[] = {
    {"CKDIV8", 0x80, "clock prescaler", kCkdiv8},
    {"CKOUT", 0x40, "clock output", kCkout},
    {"SUT", 0x30, "start-up time", kSutM328p},
           kCksel,
};
inline constexpr CConfigBit kM328pHigh[] = {{"BOOTRST", 0}, {"BOOTSZ0", 1}, {"BOOTSZ1", 2}, {"EESAVE", 3},
                                            {"WDTON", 4},   {"SPIEN", 5},   {"DWEN", 6},    {"RSTDISBL", 7}};
inline constexpr CConfigField kM328pHighFields[] = {
    {"RSTDISBL", 0x80, "reset pin", kRstdisbl},
    {"DWEN", 0x40, "debugWIRE", kDwen},
    {"SPIEN", 0x20, "serial programming", kSpien},
    {"WDTON", 0x10, "watchdog", kWdton},
    {"EESAVE", 0x08, "EEPROM through chip erase", kEesave},
    {"BOOTSZ", 0x06, "boot section size", kBoot256},
    {"BOOTRST", 0x01, "reset vector", kBootrst},
};
inline constexpr CConfigBit kM328pExt[] = {{"BODLEVEL0", 0}, {"BODLEVEL1", 1}, {"BODLEVEL2", 2}};
inline constexpr CConfigField kM328pExtFields[] = {{"BODLEVEL", 0x07, "brown-out level", kBodLevel3}};
// ATmega48/88/168: BODLEVEL in the high fuse; the boot fuses (88, 168) or
// SELFPRGEN (48) in the extended one.
inline constexpr CConfigBit kM48High[] = {{"BODLEVEL0", 0}, {"BODLEVEL1", 1}, {"BODLEVEL2", 2}, {"EESAVE", 3},
                                          {"WDTON", 4},     {"SPIEN", 5},     {"DWEN", 6},      {"RSTDISBL", 7}};
inline constexpr CConfigField kM48HighFields[] = {
    {"RSTDISBL", 0x80, "reset pin", kRstdisbl},
    {"DWEN", 0x40, "debugWIRE", kDwen},
    {"SPIEN", 0x20, "serial programming", kSpien},
    {"WDTON", 0x10, "watchdog", kWdton},
    {"EESAVE", 0x08, "EEPROM through chip erase", kEesave},
    {"BODLEVEL", 0x07, "brown-out level", kBodLevel3},
};
inline constexpr CConfigBit kM88Ext[] = {{"BOOTRST", 0}, {"BOOTSZ0", 1}, {"BOOTSZ1", 2}};
inline constexpr CConfigField kM88ExtFields[] = {
    {"BOOTSZ", 0x06, "boot section size", kBoot128},
    {"BOOTRST", 0x01, "reset vector", kBootrst},
};

// ATmega328PB: the ATmega328P's extended fuse with CFD.
inline constexpr CConfigBit kM328pbExt[] = {{"BODLEVEL0", 0}, {"BODLEVEL1", 1}, {"BODLEVEL2", 2}, {"CFD", 3}};
inline constexpr CConfigField kM328pbExtFields[] = {
    {"CFD", 0x08, "clock failure detection", kCfd},
    {"BODLEVEL", 0x07, "brown-out level", kBodLevel3},
};
inline constexpr CConfigField kT88LowFields[] = {
    {"CKDIV8", 0x80, "clock prescaler", kCkdiv8},
    {"CKOUT", 0x40, "clock output", kCkout},
    {"SUT", 0x30, "start-up time", kSutRc14},
           kCksel,
};
}  // namespace ConfigTables
