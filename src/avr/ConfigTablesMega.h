#pragma once

#include "ConfigTables.h"

// The configuration bytes of the ATmega families beyond the first ones, as
// their datasheets give them, the bits under avr-libc's names.
namespace ConfigTables
{
// ---- What the values of the fields mean ---------------------------------
inline constexpr M kM103c[] = {{0, 0, "ATmega103 compatibility mode"}, {1, 1, "ATmega64/128 mode"}};
inline constexpr M kM161c[] = {{0, 0, "ATmega161 compatibility mode"}, {1, 1, "ATmega162 mode"}};
inline constexpr M kS8515c[] = {{0, 0, "AT90S8515 compatibility mode"}, {1, 1, "ATmega8515 mode"}};
inline constexpr M kS8535c[] = {{0, 0, "AT90S8535 compatibility mode"}, {1, 1, "ATmega8535 mode"}};
inline constexpr M kHwbe[] = {{0, 0, "HWB pin low at reset starts the boot loader"}, {1, 1, "HWB pin ignored"}};
inline constexpr M kBoot512[] = {{0, 0, "4096 words"}, {1, 1, "2048 words"}, {2, 2, "1024 words"}, {3, 3, "512 words"}};
// ATmega32U4, ATmega16U2: eight brown-out levels.
inline constexpr M kBodLevelUsb[] = {{0, 0, "brown-out at 4.3 V"}, {1, 1, "brown-out at 3.5 V"},
                                     {2, 2, "brown-out at 3.4 V"}, {3, 3, "brown-out at 2.6 V"},
                                     {4, 4, "brown-out at 2.4 V"}, {5, 5, "brown-out at 2.2 V"},
                                     {6, 6, "brown-out at 2.0 V"}, {7, 7, "brown-out detection off"}};

// ---- Clock sources --------------------------------------------------------
inline constexpr CClockSource kClockM162[] = {
    {0, 0, K::ExternalClock, 0, "external clock"},
    {1, 1, K::Reserved, 0, "reserved"},
    {2, 2, K::InternalRc, 8000, "internal RC oscillator 8 MHz"},
    {3, 3, K::Reserved, 0, "reserved"},
    {4, 5, K::LowFreqCrystal, 0, "low-frequency crystal"},
    {6, 7, K::Reserved, 0, "reserved"},
    {8, 15, K::Crystal, 0, "crystal or ceramic resonator"},
};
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

// ATmega162, ATmega164..1284, ATmega640..2561, ATmega32U4: JTAG in the high fuse.
inline constexpr CConfigBit kM644High[] = {{"BOOTRST", 0}, {"BOOTSZ0", 1}, {"BOOTSZ1", 2}, {"EESAVE", 3},
                                           {"WDTON", 4},   {"SPIEN", 5},   {"JTAGEN", 6},  {"OCDEN", 7}};
#define KORVEX_M644_HIGH_FIELDS(boot)                                                                               \
    {"OCDEN", 0x80, "on-chip debugging", kOcden}, {"JTAGEN", 0x40, "JTAG interface", kJtagen},                    \
        {"SPIEN", 0x20, "serial programming", kSpien}, {"WDTON", 0x10, "watchdog", kWdton},                       \
        {"EESAVE", 0x08, "EEPROM through chip erase", kEesave}, {"BOOTSZ", 0x06, "boot section size", boot},      \
        {"BOOTRST", 0x01, "reset vector", kBootrst}
inline constexpr CConfigField kM164HighFields[] = {KORVEX_M644_HIGH_FIELDS(kBoot128)};
inline constexpr CConfigField kM324HighFields[] = {KORVEX_M644_HIGH_FIELDS(kBoot256)};
inline constexpr CConfigField kM644HighFields[] = {KORVEX_M644_HIGH_FIELDS(kBoot512)};
#undef KORVEX_M644_HIGH_FIELDS
inline constexpr CConfigField kM164LowFields[] = {
    {"CKDIV8", 0x80, "clock prescaler", kCkdiv8},
    {"CKOUT", 0x40, "clock output", kCkout},
    {"SUT", 0x30, "start-up time", kSutM328p},
           kCksel,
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
