#pragma once

#include "ConfigTables.h"

// The configuration bytes of the USB parts: the ATmega8U2/16U2/32U2, the
// AT90USB82/162, the ATmega16U4/32U4 and the AT90USB646..1287, as their
// datasheets give them, the bits under avr-libc's names.
namespace ConfigTables
{
// ---- What the values of the fields mean ---------------------------------
inline constexpr M kHwbe[] = {{0, 0, "HWB pin low at reset starts the boot loader"}, {1, 1, "HWB pin ignored"}};
// ATmega32U4, ATmega16U2: eight brown-out levels.
inline constexpr M kBodLevelUsb[] = {{0, 0, "brown-out at 4.3 V"}, {1, 1, "brown-out at 3.5 V"},
                                     {2, 2, "brown-out at 3.4 V"}, {3, 3, "brown-out at 2.6 V"},
                                     {4, 4, "brown-out at 2.4 V"}, {5, 5, "brown-out at 2.2 V"},
                                     {6, 6, "brown-out at 2.0 V"}, {7, 7, "brown-out detection off"}};

// ---- Clock sources --------------------------------------------------------
inline constexpr CClockSource kClockUsb[] = {
    {0, 0, K::ExternalClock, 0, "external clock"},
    {1, 1, K::Reserved, 0, "reserved"},
    {2, 2, K::InternalRc, 8000, "internal RC oscillator 8 MHz"},
    {3, 7, K::Reserved, 0, "reserved"},
    {8, 15, K::Crystal, 0, "low-power crystal oscillator"},
};
// AT90USB646..1287: a low-frequency crystal too (datasheet).
inline constexpr CClockSource kClockUsb128[] = {
    {0, 0, K::ExternalClock, 0, "external clock"},
    {1, 1, K::Reserved, 0, "reserved"},
    {2, 2, K::InternalRc, 8000, "internal RC oscillator 8 MHz"},
    {3, 3, K::Reserved, 0, "reserved"},
    {4, 5, K::LowFreqCrystal, 0, "low-frequency crystal"},
    {6, 7, K::Reserved, 0, "reserved"},
    {8, 15, K::Crystal, 0, "low-power crystal oscillator"},
};

// ---- Bits -----------------------------------------------------------------
// ATmega32U4, ATmega16U2: HWBE and eight brown-out levels in the extended fuse.
inline constexpr CConfigBit kUsbExt[] = {{"BODLEVEL0", 0}, {"BODLEVEL1", 1}, {"BODLEVEL2", 2}, {"HWBE", 3}};
inline constexpr CConfigField kUsbExtFields[] = {
    {"HWBE", 0x08, "hardware boot enable", kHwbe},
    {"BODLEVEL", 0x07, "brown-out level", kBodLevelUsb},
};
inline constexpr CConfigBit kM16u2High[] = {{"BOOTRST", 0}, {"BOOTSZ0", 1}, {"BOOTSZ1", 2}, {"EESAVE", 3},
                                            {"WDTON", 4},   {"SPIEN", 5},   {"RSTDISBL", 6}, {"DWEN", 7}};
inline constexpr CConfigField kM16u2HighFields[] = {
    {"DWEN", 0x80, "debugWIRE", kDwen},
    {"RSTDISBL", 0x40, "reset pin", kRstdisbl},
    {"SPIEN", 0x20, "serial programming", kSpien},
    {"WDTON", 0x10, "watchdog", kWdton},
    {"EESAVE", 0x08, "EEPROM through chip erase", kEesave},
    {"BOOTSZ", 0x06, "boot section size", kBoot256},
    {"BOOTRST", 0x01, "reset vector", kBootrst},
};
}  // namespace ConfigTables
