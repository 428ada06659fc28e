#pragma once

#include "ConfigTablesM48.h"
#include "ConfigTablesM644.h"

// The configuration bytes of the CAN, LIN and lighting families: the
// AT90CAN32/64/128, the ATmega32M1/64M1, the AT90PWM parts and the ATtiny87/167, as their datasheets give them,
// the bits under avr-libc's names. The meanings below are the datasheets';
// neither avr-libc nor the peer's configuration has them.
namespace ConfigTables
{
// ---- What the values of the fields mean ---------------------------------
inline constexpr M kBodLevelCan[] = {{0, 0, "brown-out at 2.5 V"}, {1, 1, "brown-out at 2.6 V"},
                                     {2, 2, "brown-out at 2.7 V"}, {3, 3, "brown-out at 3.8 V"},
                                     {4, 4, "brown-out at 3.9 V"}, {5, 5, "brown-out at 4.0 V"},
                                     {6, 6, "brown-out at 4.1 V"}, {7, 7, "brown-out detection off"}};
inline constexpr M kBodLevelM1[] = {{0, 0, "brown-out at 2.6 V"}, {1, 1, "brown-out at 2.8 V"},
                                    {2, 2, "brown-out at 4.2 V"}, {3, 3, "brown-out at 4.4 V"},
                                    {4, 4, "brown-out at 4.3 V"}, {5, 5, "brown-out at 2.7 V"},
                                    {6, 6, "brown-out at 4.5 V"}, {7, 7, "brown-out detection off"}};
// The power stage controller's outputs while the chip is in reset.
inline constexpr M kPscrb[] = {{0, 0, "PSC outputs driven to their reset values in reset"},
                               {1, 1, "PSC outputs high-impedance in reset"}};
inline constexpr M kPscnrb[] = {{0, 0, "PSC outputs driven to the reset value in reset"},
                                {1, 1, "PSC outputs high-impedance in reset"}};
inline constexpr M kPscrv[] = {{0, 0, "PSCOUT reset value 0"}, {1, 1, "PSCOUT reset value 1"}};
inline constexpr M kPscrva[] = {{0, 0, "PSCOUTnA reset value 0"}, {1, 1, "PSCOUTnA reset value 1"}};
inline constexpr M kPscrvb[] = {{0, 0, "PSCOUTnB reset value 0"}, {1, 1, "PSCOUTnB reset value 1"}};

// ---- Clock sources --------------------------------------------------------
inline constexpr CClockSource kClockCan[] = {
    {0, 0, K::ExternalClock, 0, "external clock"},
    {1, 1, K::Reserved, 0, "reserved"},
    {2, 2, K::InternalRc, 8000, "internal RC oscillator 8 MHz"},
    {3, 3, K::Reserved, 0, "reserved"},
    {4, 7, K::LowFreqCrystal, 0, "low-frequency crystal"},
    {8, 15, K::Crystal, 0, "crystal or ceramic resonator"},
};
// The PLL (64 MHz, divided by 4 for the core) runs from the RC oscillator
// or from a clock on the board.
inline constexpr CClockSource kClockM1[] = {
    {0, 0, K::ExternalClock, 0, "external clock"},
    {1, 1, K::ExternalClock, 0, "PLL from the external clock, 16 MHz"},
    {2, 2, K::InternalRc, 8000, "internal RC oscillator 8 MHz"},
    {3, 3, K::Pll, 16000, "PLL from the internal RC oscillator, 16 MHz"},
    {4, 7, K::Reserved, 0, "reserved"},
    {8, 15, K::Crystal, 0, "crystal or ceramic resonator"},
};
inline constexpr CClockSource kClockT167[] = {
    {0, 0, K::ExternalClock, 0, "external clock"},
    {1, 1, K::Reserved, 0, "reserved"},
    {2, 2, K::InternalRc, 8000, "internal RC oscillator 8 MHz"},
    {3, 3, K::Internal128k, 128, "internal 128 kHz oscillator"},
    {4, 7, K::LowFreqCrystal, 0, "low-frequency crystal"},
    {8, 15, K::Crystal, 0, "crystal or ceramic resonator"},
};

// ---- Bits -----------------------------------------------------------------
// AT90CAN: BODLEVEL in bits 3..1 of the extended fuse; bit 0 (TA0SEL) is the
// factory's and stays 1.
inline constexpr CConfigBit kCanExt[] = {{"BODLEVEL0", 1}, {"BODLEVEL1", 2}, {"BODLEVEL2", 3}};
inline constexpr CConfigField kCanExtFields[] = {{"BODLEVEL", 0x0E, "brown-out level", kBodLevelCan}};
// ATmega32M1/64M1: the ATmega328P's high fuse; the extended one has the
// power stage controller's reset bits above BODLEVEL.
inline constexpr CConfigBit kM1Ext[] = {{"BODLEVEL0", 0}, {"BODLEVEL1", 1}, {"BODLEVEL2", 2},
                                        {"PSCRVB", 3},    {"PSCRVA", 4},    {"PSCRB", 5}};
inline constexpr CConfigField kM1ExtFields[] = {
    {"PSCRB", 0x20, "PSC reset behaviour", kPscrb},
    {"PSCRVA", 0x10, "PSCOUTnA reset value", kPscrva},
    {"PSCRVB", 0x08, "PSCOUTnB reset value", kPscrvb},
    {"BODLEVEL", 0x07, "brown-out level", kBodLevelM1},
};
inline constexpr CConfigField kM64m1HighFields[] = {
    {"RSTDISBL", 0x80, "reset pin", kRstdisbl},
    {"DWEN", 0x40, "debugWIRE", kDwen},
    {"SPIEN", 0x20, "serial programming", kSpien},
    {"WDTON", 0x10, "watchdog", kWdton},
    {"EESAVE", 0x08, "EEPROM through chip erase", kEesave},
    {"BOOTSZ", 0x06, "boot section size", kBoot512},
    {"BOOTRST", 0x01, "reset vector", kBootrst},
};
// AT90PWM2/3, 2B/3B, 216/316: the ATmega88's bytes with the M1 parts'
// brown-out levels, and each power stage controller's reset behaviour above
// the boot fuses.
inline constexpr CConfigField kPwmHighFields[] = {
    {"RSTDISBL", 0x80, "reset pin", kRstdisbl},
    {"DWEN", 0x40, "debugWIRE", kDwen},
    {"SPIEN", 0x20, "serial programming", kSpien},
    {"WDTON", 0x10, "watchdog", kWdton},
    {"EESAVE", 0x08, "EEPROM through chip erase", kEesave},
    {"BODLEVEL", 0x07, "brown-out level", kBodLevelM1},
};
inline constexpr CConfigBit kPwmExt[] = {{"BOOTRST", 0}, {"BOOTSZ0", 1}, {"BOOTSZ1", 2}, {"PSCRV", 4},
                                         {"PSC0RB", 5},  {"PSC1RB", 6},  {"PSC2RB", 7}};
inline constexpr CConfigField kPwmExtFields[] = {
    {"PSC2RB", 0x80, "PSC2 reset behaviour", kPscnrb},
    {"PSC1RB", 0x40, "PSC1 reset behaviour", kPscnrb},
    {"PSC0RB", 0x20, "PSC0 reset behaviour", kPscnrb},
    {"PSCRV", 0x10, "PSCOUT reset value", kPscrv},
    {"BOOTSZ", 0x06, "boot section size", kBoot128},
    {"BOOTRST", 0x01, "reset vector", kBootrst},
};
}  // namespace ConfigTables
