#pragma once

#include "ConfigBytes.h"

// The vocabulary the families' configuration bytes are written in: what the
// values of the common fields mean, the lock byte, and the bytes several
// families share. Each family's own tables are in a file of its own
// (ConfigTablesClassic.h, ConfigTablesM48.h, ConfigTablesM644.h,
// ConfigTablesUsb.h, ConfigTablesAutomotive.h, ConfigTablesLcd.h,
// ConfigTablesTiny.h), the bits under avr-libc's names.
namespace ConfigTables
{
using M = CFieldMeaning;

// ---- What the values of the fields mean ---------------------------------
inline constexpr M kBoden[] = {{0, 0, "brown-out detection on"}, {1, 1, "brown-out detection off"}};
inline constexpr M kBodLevel1[] = {{0, 0, "brown-out at 4.0 V"}, {1, 1, "brown-out at 2.7 V"}};
inline constexpr M kBodLevel3[] = {{0, 3, "reserved"},
                                   {4, 4, "brown-out at 4.3 V"},
                                   {5, 5, "brown-out at 2.7 V"},
                                   {6, 6, "brown-out at 1.8 V"},
                                   {7, 7, "brown-out detection off"}};
inline constexpr M kSpien[] = {{0, 0, "serial programming enabled"}, {1, 1, "serial programming disabled"}};
inline constexpr M kRstdisbl[] = {{0, 0, "RESET is an I/O pin: no serial programming"}, {1, 1, "RESET pin resets"}};
inline constexpr M kDwen[] = {{0, 0, "debugWIRE on the RESET pin: no serial programming"}, {1, 1, "debugWIRE off"}};
inline constexpr M kWdton[] = {{0, 0, "watchdog always on"}, {1, 1, "watchdog under software control"}};
inline constexpr M kEesave[] = {{0, 0, "EEPROM kept through chip erase"}, {1, 1, "EEPROM erased with the chip"}};
inline constexpr M kCkopt[] = {{0, 0, "full-swing oscillator, XTAL capacitors on"}, {1, 1, "low-power oscillator"}};
inline constexpr M kBootrst[] = {{0, 0, "reset starts the boot section"}, {1, 1, "reset starts at address 0"}};
inline constexpr M kJtagen[] = {{0, 0, "JTAG on"}, {1, 1, "JTAG off"}};
inline constexpr M kOcden[] = {{0, 0, "on-chip debugging on"}, {1, 1, "on-chip debugging off"}};
inline constexpr M kCkdiv8[] = {{0, 0, "clock divided by 8"}, {1, 1, "clock not divided"}};
inline constexpr M kCkout[] = {{0, 0, "clock output on CLKO"}, {1, 1, "no clock output"}};
inline constexpr M kSelfprgen[] = {{0, 0, "self-programming (SPM) allowed"}, {1, 1, "self-programming off"}};
// Boot section sizes in words, BOOTSZ1..0 = 00 the largest.
inline constexpr M kBoot128[] = {{0, 0, "1024 words"}, {1, 1, "512 words"}, {2, 2, "256 words"}, {3, 3, "128 words"}};
inline constexpr M kBoot256[] = {{0, 0, "2048 words"}, {1, 1, "1024 words"}, {2, 2, "512 words"}, {3, 3, "256 words"}};
// Start-up times with an internal oscillator; other clock sources share the
// bits with CKSEL0 and have tables of their own.
inline constexpr M kSutRc[] = {{0, 0, "start-up 6 CK (brown-out detection on)"},
                               {1, 1, "start-up 6 CK + 4.1 ms (fast rising power)"},
                               {2, 2, "start-up 6 CK + 65 ms (slowly rising power)"},
                               {3, 3, "reserved"}};
inline constexpr M kSutM328p[] = {{0, 0, "start-up 6 CK + 14 CK (brown-out detection on)"},
                                  {1, 1, "start-up 6 CK + 14 CK + 4.1 ms (fast rising power)"},
                                  {2, 2, "start-up 6 CK + 14 CK + 65 ms (slowly rising power)"},
                                  {3, 3, "reserved"}};
inline constexpr M kSutRc14[] = {{0, 0, "start-up 6 CK + 14 CK (brown-out detection on)"},
                                 {1, 1, "start-up 6 CK + 14 CK + 4 ms (fast rising power)"},
                                 {2, 2, "start-up 6 CK + 14 CK + 64 ms (slowly rising power)"},
                                 {3, 3, "reserved"}};
inline constexpr M kSutTiny2313[] = {{0, 0, "start-up 14 CK (brown-out detection on)"},
                                     {1, 1, "start-up 14 CK + 4 ms (fast rising power)"},
                                     {2, 2, "start-up 14 CK + 64 ms (slowly rising power)"},
                                     {3, 3, "reserved"}};
// The lock byte: LB2..1, BLB02..01, BLB12..11; the mode numbers are the
// datasheets' (and avr-libc's LB_MODE_n, BLB0_MODE_n, BLB1_MODE_n).
inline constexpr M kLb[] = {{0, 0, "mode 3: flash and EEPROM can be neither written nor read"},
                            {1, 1, "reserved"},
                            {2, 2, "mode 2: flash and EEPROM can no longer be written"},
                            {3, 3, "mode 1: no memory lock"}};
inline constexpr M kBlb0[] = {{0, 0, "mode 3: SPM may not write the application section, LPM in the boot section may not read it"},
                              {1, 1, "mode 4: LPM in the boot section may not read the application section"},
                              {2, 2, "mode 2: SPM may not write the application section"},
                              {3, 3, "mode 1: application section unrestricted"}};
inline constexpr M kBlb1[] = {{0, 0, "mode 3: SPM may not write the boot section, LPM in the application section may not read it"},
                              {1, 1, "mode 4: LPM in the application section may not read the boot section"},
                              {2, 2, "mode 2: SPM may not write the boot section"},
                              {3, 3, "mode 1: boot section unrestricted"}};

// The clock sources' kinds, for the families' tables.
using K = ClockKind;

// ---- Bits -----------------------------------------------------------------
inline constexpr CConfigBit kLock6[] = {{"LB1", 0},   {"LB2", 1},   {"BLB01", 2},
                                        {"BLB02", 3}, {"BLB11", 4}, {"BLB12", 5}};
inline constexpr CConfigBit kLock2[] = {{"LB1", 0}, {"LB2", 1}};
inline constexpr CConfigField kLockFields6[] = {
    {"BLB1", 0x30, "boot section lock", kBlb1},
    {"BLB0", 0x0C, "application section lock", kBlb0},
    {"LB", 0x03, "memory lock", kLb},
};
inline constexpr CConfigField kLockFields2[] = {{"LB", 0x03, "memory lock", kLb}};

inline constexpr CConfigField kCksel{"CKSEL", 0x0F, "clock source"};

// ATmega328P, ATtiny85, ATtiny2313: the same low fuse.
inline constexpr CConfigBit kNewLow[] = {{"CKSEL0", 0}, {"CKSEL1", 1}, {"CKSEL2", 2}, {"CKSEL3", 3},
                                         {"SUT0", 4},   {"SUT1", 5},   {"CKOUT", 6},  {"CKDIV8", 7}};

inline constexpr CConfigBit kSelfprgenExt[] = {{"SELFPRGEN", 0}};
inline constexpr CConfigField kSelfprgenExtFields[] = {{"SELFPRGEN", 0x01, "self-programming", kSelfprgen}};

// ---- Bytes several families share -----------------------------------------
// Boot sections up to 4096 words.
inline constexpr M kBoot512[] = {{0, 0, "4096 words"}, {1, 1, "2048 words"}, {2, 2, "1024 words"}, {3, 3, "512 words"}};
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
}  // namespace ConfigTables
