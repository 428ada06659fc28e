#pragma once

#include "ConfigTables.h"

// The configuration bytes of the ATtiny families, as their datasheets give
// them, the bits under avr-libc's names (the ATtiny48/88's are with the
// ATmega48's, the ATtiny87/167's with the LIN parts').
namespace ConfigTables
{
// ---- What the values of the fields mean ---------------------------------
inline constexpr M kBodLevel2[] = {{0, 0, "brown-out at 4.3 V"},
                                   {1, 1, "brown-out at 2.7 V"},
                                   {2, 2, "brown-out at 1.8 V"},
                                   {3, 3, "brown-out detection off"}};
// How brown-out detection runs while active (BODACT) and asleep (BODPD).
inline constexpr M kBodMode[] = {{0, 0, "reserved"},
                                 {1, 1, "brown-out detection sampled"},
                                 {2, 2, "brown-out detection on"},
                                 {3, 3, "brown-out detection off"}};
inline constexpr M kUlposcsel[] = {{0, 2, "reserved"},          {3, 3, "ULP oscillator 512 kHz"},
                                   {4, 4, "ULP oscillator 256 kHz"}, {5, 5, "ULP oscillator 128 kHz"},
                                   {6, 6, "ULP oscillator 64 kHz"},  {7, 7, "ULP oscillator 32 kHz"}};
inline constexpr M kSut1[] = {{0, 0, "start-up 16 CK (brown-out detection on or fast rising power)"},
                              {1, 1, "start-up 16 CK + 16 ms (slowly rising power)"}};

// ATtiny26: PLLCK programmed with CKSEL3..0 = 0001 runs the chip on the
// PLL, 16 MHz, in place of the 1 MHz RC oscillator.
inline constexpr M kPllck[] = {{0, 0, "PLL clock (16 MHz) with CKSEL 0001"}, {1, 1, "no PLL clock"}};

// ---- Clock sources --------------------------------------------------------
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
// ATtiny13A: CKSEL1..0 below SUT1..0; a clock row per value of the four bits.
#define KORVEX_T13_CLOCKS(sut)                                                                                    \
    {(sut) * 4 + 0, (sut) * 4 + 0, K::ExternalClock, 0, "external clock"},                                       \
        {(sut) * 4 + 1, (sut) * 4 + 1, K::InternalRc, 4800, "internal RC oscillator 4.8 MHz"},                    \
        {(sut) * 4 + 2, (sut) * 4 + 2, K::InternalRc, 9600, "internal RC oscillator 9.6 MHz"},                    \
        {(sut) * 4 + 3, (sut) * 4 + 3, K::Internal128k, 128, "internal 128 kHz oscillator"}
inline constexpr CClockSource kClockT13[] = {KORVEX_T13_CLOCKS(0), KORVEX_T13_CLOCKS(1), KORVEX_T13_CLOCKS(2),
                                             KORVEX_T13_CLOCKS(3)};
#undef KORVEX_T13_CLOCKS
inline constexpr CClockSource kClockT84[] = {
    {0, 0, K::ExternalClock, 0, "external clock"},
    {1, 1, K::Reserved, 0, "reserved"},
    {2, 2, K::InternalRc, 8000, "internal RC oscillator 8 MHz"},
    {3, 3, K::Reserved, 0, "reserved"},
    {4, 4, K::Internal128k, 128, "internal 128 kHz oscillator"},
    {5, 5, K::Reserved, 0, "reserved"},
    {6, 6, K::LowFreqCrystal, 0, "low-frequency crystal"},
    {7, 7, K::Reserved, 0, "reserved"},
    {8, 15, K::Crystal, 0, "crystal or ceramic resonator"},
};
inline constexpr CClockSource kClockT861[] = {
    {0, 0, K::ExternalClock, 0, "external clock"},
    {1, 1, K::Pll, 16000, "PLL 16 MHz"},
    {2, 2, K::InternalRc, 8000, "internal RC oscillator 8 MHz"},
    {3, 3, K::Internal128k, 128, "internal 128 kHz oscillator"},
    {4, 7, K::LowFreqCrystal, 0, "low-frequency crystal"},
    {8, 15, K::Crystal, 0, "crystal or ceramic resonator"},
};
// ATtiny441/841, ATtiny1634: the ultra-low-power oscillator, 32 kHz as it
// leaves the factory, is the slowest.
inline constexpr CClockSource kClockT841[] = {
    {0, 0, K::ExternalClock, 0, "external clock"},
    {1, 1, K::Reserved, 0, "reserved"},
    {2, 2, K::InternalRc, 8000, "internal RC oscillator 8 MHz"},
    {3, 3, K::Reserved, 0, "reserved"},
    {4, 4, K::Internal128k, 32, "internal ultra-low-power oscillator 32 kHz"},
    {5, 5, K::Reserved, 0, "reserved"},
    {6, 6, K::LowFreqCrystal, 0, "low-frequency crystal"},
    {7, 7, K::Reserved, 0, "reserved"},
    {8, 15, K::Crystal, 0, "crystal or ceramic resonator"},
};

// ATtiny828: CKSEL1..0 only, bits 3..2 unused (they read as 1); a clock row
// per value of the low four bits, as for the ATtiny13A.
#define KORVEX_T828_CLOCKS(unused)                                                                                \
    {(unused) * 4 + 0, (unused) * 4 + 0, K::ExternalClock, 0, "external clock"},                                 \
        {(unused) * 4 + 1, (unused) * 4 + 1, K::Reserved, 0, "reserved"},                                         \
        {(unused) * 4 + 2, (unused) * 4 + 2, K::InternalRc, 8000, "internal RC oscillator 8 MHz"},                \
        {(unused) * 4 + 3, (unused) * 4 + 3, K::Internal128k, 32, "internal ultra-low-power oscillator 32 kHz"}
inline constexpr CClockSource kClockT828[] = {KORVEX_T828_CLOCKS(0), KORVEX_T828_CLOCKS(1), KORVEX_T828_CLOCKS(2),
                                              KORVEX_T828_CLOCKS(3)};
#undef KORVEX_T828_CLOCKS

// ---- Bits -----------------------------------------------------------------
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
// ATtiny13A: SPIEN, EESAVE and WDTON in the low fuse, two CKSEL bits.
inline constexpr CConfigBit kT13Low[] = {{"CKSEL0", 0}, {"CKSEL1", 1}, {"SUT0", 2},   {"SUT1", 3},
                                         {"CKDIV8", 4}, {"WDTON", 5},  {"EESAVE", 6}, {"SPIEN", 7}};
inline constexpr CConfigField kT13LowFields[] = {
    {"SPIEN", 0x80, "serial programming", kSpien},
    {"EESAVE", 0x40, "EEPROM through chip erase", kEesave},
    {"WDTON", 0x20, "watchdog", kWdton},
    {"CKDIV8", 0x10, "clock prescaler", kCkdiv8},
    {"SUT", 0x0C, "start-up time", kSutTiny2313},
    {"CKSEL", 0x03, "clock source"},
};
inline constexpr CConfigBit kT13High[] = {{"RSTDISBL", 0}, {"BODLEVEL0", 1}, {"BODLEVEL1", 2}, {"DWEN", 3},
                                          {"SELFPRGEN", 4}};
inline constexpr CConfigField kT13HighFields[] = {
    {"SELFPRGEN", 0x10, "self-programming", kSelfprgen},
    {"DWEN", 0x08, "debugWIRE", kDwen},
    {"BODLEVEL", 0x06, "brown-out level", kBodLevel2},
    {"RSTDISBL", 0x01, "reset pin", kRstdisbl},
};

// ATtiny26: the ATmega8's clock fuses with PLLCK, BODEN and BODLEVEL in the
// high fuse, no extended fuse. Its clock sources are the ATmega8's
// (ConfigTablesClassic.h).
inline constexpr CConfigBit kT26Low[] = {{"CKSEL0", 0}, {"CKSEL1", 1}, {"CKSEL2", 2}, {"CKSEL3", 3},
                                         {"SUT0", 4},   {"SUT1", 5},   {"CKOPT", 6},  {"PLLCK", 7}};
inline constexpr CConfigField kT26LowFields[] = {
    {"PLLCK", 0x80, "PLL clock", kPllck},
    {"CKOPT", 0x40, "oscillator options", kCkopt},
    {"SUT", 0x30, "start-up time", kSutRc},
           kCksel,
};
inline constexpr CConfigBit kT26High[] = {{"BODEN", 0}, {"BODLEVEL", 1}, {"EESAVE", 2}, {"SPIEN", 3}, {"RSTDISBL", 4}};
inline constexpr CConfigField kT26HighFields[] = {
    {"RSTDISBL", 0x10, "reset pin", kRstdisbl},
    {"SPIEN", 0x08, "serial programming", kSpien},
    {"EESAVE", 0x04, "EEPROM through chip erase", kEesave},
    {"BODLEVEL", 0x02, "brown-out level", kBodLevel1},
    {"BODEN", 0x01, "brown-out detection", kBoden},
};

// ATtiny441/841, ATtiny1634: one SUT bit, brown-out modes in the extended fuse.
inline constexpr CConfigBit kT841Low[] = {{"CKSEL0", 0}, {"CKSEL1", 1}, {"CKSEL2", 2}, {"CKSEL3", 3},
                                          {"SUT", 4},    {"CKOUT", 6},  {"CKDIV8", 7}};
inline constexpr CConfigField kT841LowFields[] = {
    {"CKDIV8", 0x80, "clock prescaler", kCkdiv8},
    {"CKOUT", 0x40, "clock output", kCkout},
    {"SUT", 0x10, "start-up time", kSut1},
           kCksel,
};
inline constexpr CConfigBit kT1634Ext[] = {{"SELFPRGEN", 0}, {"BODACT0", 1}, {"BODACT1", 2}, {"BODPD0", 3},
                                           {"BODPD1", 4}};
inline constexpr CConfigField kT1634ExtFields[] = {
    {"BODPD", 0x18, "brown-out detection asleep", kBodMode},
    {"BODACT", 0x06, "brown-out detection active", kBodMode},
    {"SELFPRGEN", 0x01, "self-programming", kSelfprgen},
};
inline constexpr CConfigBit kT841Ext[] = {{"SELFPRGEN", 0}, {"BODACT0", 1},    {"BODACT1", 2},   {"BODPD0", 3},
                                          {"BODPD1", 4},    {"ULPOSCSEL0", 5}, {"ULPOSCSEL1", 6}, {"ULPOSCSEL2", 7}};
inline constexpr CConfigField kT841ExtFields[] = {
    {"ULPOSCSEL", 0xE0, "ULP oscillator frequency", kUlposcsel},
    {"BODPD", 0x18, "brown-out detection asleep", kBodMode},
    {"BODACT", 0x06, "brown-out detection active", kBodMode},
    {"SELFPRGEN", 0x01, "self-programming", kSelfprgen},
};
// ATtiny828: SUT1..0 in bits 5..4 above two unused bits and CKSEL1..0; the
// boot section and the brown-out modes in the extended fuse, bit 3 unused.
inline constexpr CConfigBit kT828Low[] = {{"CKSEL0", 0}, {"CKSEL1", 1}, {"SUT0", 4},
                                          {"SUT1", 5},   {"CKOUT", 6},  {"CKDIV8", 7}};
inline constexpr CConfigField kT828LowFields[] = {
    {"CKDIV8", 0x80, "clock prescaler", kCkdiv8},
    {"CKOUT", 0x40, "clock output", kCkout},
    {"SUT", 0x30, "start-up time", kSutM328p},
    {"CKSEL", 0x03, "clock source"},
};
inline constexpr CConfigBit kT828Ext[] = {{"BOOTRST", 0}, {"BOOTSZ0", 1}, {"BOOTSZ1", 2}, {"BODACT0", 4},
                                          {"BODACT1", 5}, {"BODPD0", 6},  {"BODPD1", 7}};
// Its boot section is 1024 words at most, from word 0x0C00 (Microchip's
// device description for the part; neither avr-libc nor the peer has sizes).
inline constexpr CConfigField kT828ExtFields[] = {
    {"BODPD", 0xC0, "brown-out detection asleep", kBodMode},
    {"BODACT", 0x30, "brown-out detection active", kBodMode},
    {"BOOTSZ", 0x06, "boot section size", kBoot128},
    {"BOOTRST", 0x01, "reset vector", kBootrst},
};
}  // namespace ConfigTables
