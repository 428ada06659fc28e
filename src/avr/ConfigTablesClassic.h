#pragma once

#include "ConfigTables.h"

// The configuration bytes of the classic ATmega parts: the ATmega163, the
// ATmega8/16/32/64/128 and 8515/8535 with BODEN and CKOPT, and the ATmega162,
// as their datasheets give them, the bits under avr-libc's names.
namespace ConfigTables
{
// ---- What the values of the fields mean ---------------------------------
inline constexpr M kM103c[] = {{0, 0, "ATmega103 compatibility mode"}, {1, 1, "ATmega64/128 mode"}};
inline constexpr M kM161c[] = {{0, 0, "ATmega161 compatibility mode"}, {1, 1, "ATmega162 mode"}};
inline constexpr M kS8515c[] = {{0, 0, "AT90S8515 compatibility mode"}, {1, 1, "ATmega8515 mode"}};
inline constexpr M kS8535c[] = {{0, 0, "AT90S8535 compatibility mode"}, {1, 1, "ATmega8535 mode"}};

// ---- Clock sources --------------------------------------------------------
inline constexpr CClockSource kClockM163[] = {
    {0, 1, K::ExternalClock, 0, "external clock"},
    {2, 4, K::InternalRc, 1000, "internal RC oscillator 1 MHz"},
    {5, 7, K::ExternalRc, 0, "external RC oscillator"},
    {8, 9, K::LowFreqCrystal, 0, "low-frequency crystal"},
    {10, 15, K::Crystal, 0, "crystal or ceramic resonator"},
};
inline constexpr CClockSource kClockM8[] = {
    {0, 0, K::ExternalClock, 0, "external clock"},
    {1, 1, K::InternalRc, 1000, "internal RC oscillator 1 MHz"},
    {2, 2, K::InternalRc, 2000, "internal RC oscillator 2 MHz"},
    {3, 3, K::InternalRc, 4000, "internal RC oscillator 4 MHz"},
    {4, 4, K::InternalRc, 8000, "internal RC oscillator 8 MHz"},
    {5, 8, K::ExternalRc, 0, "external RC oscillator"},
    {9, 9, K::LowFreqCrystal, 0, "low-frequency crystal"},
    {10, 15, K::Crystal, 0, "crystal or ceramic resonator"},
};
inline constexpr CClockSource kClockM162[] = {
    {0, 0, K::ExternalClock, 0, "external clock"},
    {1, 1, K::Reserved, 0, "reserved"},
    {2, 2, K::InternalRc, 8000, "internal RC oscillator 8 MHz"},
    {3, 3, K::Reserved, 0, "reserved"},
    {4, 5, K::LowFreqCrystal, 0, "low-frequency crystal"},
    {6, 7, K::Reserved, 0, "reserved"},
    {8, 15, K::Crystal, 0, "crystal or ceramic resonator"},
};

// ---- Bits -----------------------------------------------------------------
// ATmega163
inline constexpr CConfigBit kM163Low[] = {{"CKSEL0", 0}, {"CKSEL1", 1}, {"CKSEL2", 2}, {"CKSEL3", 3},
                                          {"SPIEN", 5},  {"BODEN", 6},  {"BODLEVEL", 7}};
inline constexpr CConfigField kM163LowFields[] = {
    {"BODLEVEL", 0x80, "brown-out level", kBodLevel1},
    {"BODEN", 0x40, "brown-out detection", kBoden},
    {"SPIEN", 0x20, "serial programming", kSpien},
           kCksel,
};
inline constexpr CConfigBit kM163High[] = {{"BOOTRST", 0}, {"BOOTSZ0", 1}, {"BOOTSZ1", 2}};
inline constexpr CConfigField kM163HighFields[] = {
    {"BOOTSZ", 0x06, "boot section size", kBoot128},
    {"BOOTRST", 0x01, "reset vector", kBootrst},
};
// ATmega8, ATmega16, ATmega32: the same low fuse.
inline constexpr CConfigBit kM8Low[] = {{"CKSEL0", 0}, {"CKSEL1", 1}, {"CKSEL2", 2}, {"CKSEL3", 3},
                                        {"SUT0", 4},   {"SUT1", 5},   {"BODEN", 6},  {"BODLEVEL", 7}};
inline constexpr CConfigField kM8LowFields[] = {
    {"BODLEVEL", 0x80, "brown-out level", kBodLevel1},
    {"BODEN", 0x40, "brown-out detection", kBoden},
    {"SUT", 0x30, "start-up time", kSutRc},
           kCksel,
};
inline constexpr CConfigBit kM8High[] = {{"BOOTRST", 0}, {"BOOTSZ0", 1}, {"BOOTSZ1", 2}, {"EESAVE", 3},
                                         {"CKOPT", 4},   {"SPIEN", 5},   {"WDTON", 6},   {"RSTDISBL", 7}};
inline constexpr CConfigField kM8HighFields[] = {
    {"RSTDISBL", 0x80, "reset pin", kRstdisbl},
    {"WDTON", 0x40, "watchdog", kWdton},
    {"SPIEN", 0x20, "serial programming", kSpien},
    {"CKOPT", 0x10, "oscillator options", kCkopt},
    {"EESAVE", 0x08, "EEPROM through chip erase", kEesave},
    {"BOOTSZ", 0x06, "boot section size", kBoot128},
    {"BOOTRST", 0x01, "reset vector", kBootrst},
};
inline constexpr CConfigBit kM16High[] = {{"BOOTRST", 0}, {"BOOTSZ0", 1}, {"BOOTSZ1", 2}, {"EESAVE", 3},
                                          {"CKOPT", 4},   {"SPIEN", 5},   {"JTAGEN", 6},  {"OCDEN", 7}};
inline constexpr CConfigField kM16HighFields[] = {
    {"OCDEN", 0x80, "on-chip debugging", kOcden},
    {"JTAGEN", 0x40, "JTAG interface", kJtagen},
    {"SPIEN", 0x20, "serial programming", kSpien},
    {"CKOPT", 0x10, "oscillator options", kCkopt},
    {"EESAVE", 0x08, "EEPROM through chip erase", kEesave},
    {"BOOTSZ", 0x06, "boot section size", kBoot128},
    {"BOOTRST", 0x01, "reset vector", kBootrst},
};
inline constexpr CConfigField kM32HighFields[] = {
    {"OCDEN", 0x80, "on-chip debugging", kOcden},
    {"JTAGEN", 0x40, "JTAG interface", kJtagen},
    {"SPIEN", 0x20, "serial programming", kSpien},
    {"CKOPT", 0x10, "oscillator options", kCkopt},
    {"EESAVE", 0x08, "EEPROM through chip erase", kEesave},
    {"BOOTSZ", 0x06, "boot section size", kBoot256},
    {"BOOTRST", 0x01, "reset vector", kBootrst},
};
// ATmega8515, ATmega8535: the ATmega8's bytes with a compatibility bit for RSTDISBL.
inline constexpr CConfigBit kM8515High[] = {{"BOOTRST", 0}, {"BOOTSZ0", 1}, {"BOOTSZ1", 2}, {"EESAVE", 3},
                                            {"CKOPT", 4},   {"SPIEN", 5},   {"WDTON", 6},   {"S8515C", 7}};
inline constexpr CConfigField kM8515HighFields[] = {
    {"S8515C", 0x80, "compatibility", kS8515c},
    {"WDTON", 0x40, "watchdog", kWdton},
    {"SPIEN", 0x20, "serial programming", kSpien},
    {"CKOPT", 0x10, "oscillator options", kCkopt},
    {"EESAVE", 0x08, "EEPROM through chip erase", kEesave},
    {"BOOTSZ", 0x06, "boot section size", kBoot128},
    {"BOOTRST", 0x01, "reset vector", kBootrst},
};
inline constexpr CConfigBit kM8535High[] = {{"BOOTRST", 0}, {"BOOTSZ0", 1}, {"BOOTSZ1", 2}, {"EESAVE", 3},
                                            {"CKOPT", 4},   {"SPIEN", 5},   {"WDTON", 6},   {"S8535C", 7}};
inline constexpr CConfigField kM8535HighFields[] = {
    {"S8535C", 0x80, "compatibility", kS8535c},
    {"WDTON", 0x40, "watchdog", kWdton},
    {"SPIEN", 0x20, "serial programming", kSpien},
    {"CKOPT", 0x10, "oscillator options", kCkopt},
    {"EESAVE", 0x08, "EEPROM through chip erase", kEesave},
    {"BOOTSZ", 0x06, "boot section size", kBoot128},
    {"BOOTRST", 0x01, "reset vector", kBootrst},
};
// ATmega64, ATmega128: the ATmega16's high fuse with larger boot sections, an
// extended fuse with the ATmega103 mode and WDTON.
inline constexpr CConfigField kM128HighFields[] = {
    {"OCDEN", 0x80, "on-chip debugging", kOcden},
    {"JTAGEN", 0x40, "JTAG interface", kJtagen},
    {"SPIEN", 0x20, "serial programming", kSpien},
    {"CKOPT", 0x10, "oscillator options", kCkopt},
    {"EESAVE", 0x08, "EEPROM through chip erase", kEesave},
    {"BOOTSZ", 0x06, "boot section size", kBoot512},
    {"BOOTRST", 0x01, "reset vector", kBootrst},
};
inline constexpr CConfigBit kM128Ext[] = {{"WDTON", 0}, {"M103C", 1}};
inline constexpr CConfigField kM128ExtFields[] = {
    {"M103C", 0x02, "compatibility", kM103c},
    {"WDTON", 0x01, "watchdog", kWdton},
};
inline constexpr CConfigField kM162LowFields[] = {
    {"CKDIV8", 0x80, "clock prescaler", kCkdiv8},
    {"CKOUT", 0x40, "clock output", kCkout},
    {"SUT", 0x30, "start-up time", kSutRc},
           kCksel,
};
inline constexpr CConfigBit kM162Ext[] = {{"BODLEVEL0", 1}, {"BODLEVEL1", 2}, {"BODLEVEL2", 3}, {"M161C", 4}};
inline constexpr CConfigField kM162ExtFields[] = {
    {"M161C", 0x10, "compatibility", kM161c},
    {"BODLEVEL", 0x0E, "brown-out level", kBodLevel3},
};
}  // namespace ConfigTables
