#pragma once

#include "ConfigBytes.h"

// The configuration bytes of each family as its datasheet gives them, the
// bits under avr-libc's names: the vocabulary the part rows are written in.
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

// ---- Clock sources --------------------------------------------------------
using K = ClockKind;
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
inline constexpr CClockSource kClockM328p[] = {
    {0, 0, K::ExternalClock, 0, "external clock"},
    {1, 1, K::Reserved, 0, "reserved"},
    {2, 2, K::InternalRc, 8000, "internal RC oscillator 8 MHz"},
    {3, 3, K::Internal128k, 128, "internal 128 kHz oscillator"},
    {4, 5, K::LowFreqCrystal, 0, "low-frequency crystal"},
    {6, 7, K::Crystal, 0, "full-swing crystal oscillator"},
    {8, 15, K::Crystal, 0, "low-power crystal oscillator"},
};
inline constexpr CClockSource kClockT85[] = {
    {0, 0, K::ExternalClock, 0, "external clock"},
    {1, 1, K::Pll, 16000, "PLL 16 MHz"},
    {2, 2, K::InternalRc, 8000, "internal RC oscillator 8 MHz"},
           // The ATtiny15 mode runs the chip on the 6.4 MHz RC through the PLL,
           // divided by 4.
    {3, 3, K::Pll, 1600, "ATtiny15 compatibility mode, 1.6 MHz"},
    {4, 4, K::Internal128k, 128, "internal 128 kHz oscillator"},
    {5, 5, K::Reserved, 0, "reserved"},
    {6, 6, K::LowFreqCrystal, 0, "low-frequency crystal"},
    {7, 7, K::Reserved, 0, "reserved"},
    {8, 15, K::Crystal, 0, "crystal or ceramic resonator"},
};
inline constexpr CClockSource kClockT2313[] = {
    {0, 0, K::ExternalClock, 0, "external clock"},
    {1, 1, K::Reserved, 0, "reserved"},
    {2, 3, K::InternalRc, 4000, "internal RC oscillator 4 MHz"},
    {4, 5, K::InternalRc, 8000, "internal RC oscillator 8 MHz"},
    {6, 7, K::Internal128k, 128, "internal 128 kHz oscillator"},
    {8, 15, K::Crystal, 0, "crystal or ceramic resonator"},
};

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

// ATmega328P, ATtiny85, ATtiny2313: the same low fuse.
inline constexpr CConfigBit kNewLow[] = {{"CKSEL0", 0}, {"CKSEL1", 1}, {"CKSEL2", 2}, {"CKSEL3", 3},
                                         {"SUT0", 4},   {"SUT1", 5},   {"CKOUT", 6},  {"CKDIV8", 7}};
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

inline constexpr CConfigField kT85LowFields[] = {
    {"CKDIV8", 0x80, "clock prescaler", kCkdiv8},
    {"CKOUT", 0x40, "clock output", kCkout},
    {"SUT", 0x30, "start-up time", kSutRc14},
           kCksel,
};
inline constexpr CConfigBit kT85High[] = {{"BODLEVEL0", 0}, {"BODLEVEL1", 1}, {"BODLEVEL2", 2}, {"EESAVE", 3},
                                          {"WDTON", 4},     {"SPIEN", 5},     {"DWEN", 6},      {"RSTDISBL", 7}};
inline constexpr CConfigField kT85HighFields[] = {
    {"RSTDISBL", 0x80, "reset pin", kRstdisbl},
    {"DWEN", 0x40, "debugWIRE", kDwen},
    {"SPIEN", 0x20, "serial programming", kSpien},
    {"WDTON", 0x10, "watchdog", kWdton},
    {"EESAVE", 0x08, "EEPROM through chip erase", kEesave},
    {"BODLEVEL", 0x07, "brown-out level", kBodLevel3},
};
inline constexpr CConfigBit kSelfprgenExt[] = {{"SELFPRGEN", 0}};
inline constexpr CConfigField kSelfprgenExtFields[] = {{"SELFPRGEN", 0x01, "self-programming", kSelfprgen}};

inline constexpr CConfigField kT2313LowFields[] = {
    {"CKDIV8", 0x80, "clock prescaler", kCkdiv8},
    {"CKOUT", 0x40, "clock output", kCkout},
    {"SUT", 0x30, "start-up time", kSutTiny2313},
           kCksel,
};
inline constexpr CConfigBit kT2313High[] = {{"RSTDISBL", 0}, {"BODLEVEL0", 1}, {"BODLEVEL1", 2}, {"BODLEVEL2", 3},
                                            {"WDTON", 4},    {"SPIEN", 5},     {"EESAVE", 6},    {"DWEN", 7}};
inline constexpr CConfigField kT2313HighFields[] = {
    {"DWEN", 0x80, "debugWIRE", kDwen},
    {"EESAVE", 0x40, "EEPROM through chip erase", kEesave},
    {"SPIEN", 0x20, "serial programming", kSpien},
    {"WDTON", 0x10, "watchdog", kWdton},
    {"BODLEVEL", 0x0E, "brown-out level", kBodLevel3},
    {"RSTDISBL", 0x01, "reset pin", kRstdisbl},
};
}  // namespace ConfigTables
