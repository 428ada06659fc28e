#pragma once

#include "ConfigTablesClassic.h"

// The configuration bytes of the ATmega165/169 and ATmega325/329/645/649
// families (and their 100-pin 3250/3290/6450/6490), as their datasheets give
// them, the bits under avr-libc's names.
namespace ConfigTables
{
// ---- Clock sources --------------------------------------------------------
// A 32 kHz crystal for the LCD and the asynchronous timer is a clock source
// of its own (CKSEL3..0 = 011x; datasheet).
inline constexpr CClockSource kClockLcd[] = {
    {0, 0, K::ExternalClock, 0, "external clock"},
    {1, 1, K::Reserved, 0, "reserved"},
    {2, 2, K::InternalRc, 8000, "internal RC oscillator 8 MHz"},
    {3, 5, K::Reserved, 0, "reserved"},
    {6, 7, K::LowFreqCrystal, 0, "low-frequency crystal"},
    {8, 15, K::Crystal, 0, "crystal or ceramic resonator"},
};

// ---- Bits -----------------------------------------------------------------
// ATmega165/169: BODLEVEL2..0 in bits 3..1 of the extended fuse, RSTDISBL in
// bit 0 (the high fuse is full), as the ATmega165PA/169PA headers and the
// peer's extended fuse write (bits 3..0) have it.
inline constexpr CConfigBit kM169Ext[] = {{"RSTDISBL", 0}, {"BODLEVEL0", 1}, {"BODLEVEL1", 2}, {"BODLEVEL2", 3}};
inline constexpr CConfigField kM169ExtFields[] = {{"BODLEVEL", 0x0E, "brown-out level", kBodLevel3},
                                                  {"RSTDISBL", 0x01, "reset pin", kRstdisbl}};
// ATmega325..6490: RSTDISBL in bit 0 of the extended fuse, two BODLEVEL bits.
inline constexpr CConfigBit kM329Ext[] = {{"RSTDISBL", 0}, {"BODLEVEL0", 1}, {"BODLEVEL1", 2}};
inline constexpr M kBodLevel2Lcd[] = {{0, 0, "brown-out at 4.3 V"},
                                      {1, 1, "brown-out at 2.7 V"},
                                      {2, 2, "brown-out at 1.8 V"},
                                      {3, 3, "brown-out detection off"}};
inline constexpr CConfigField kM329ExtFields[] = {
    {"BODLEVEL", 0x06, "brown-out level", kBodLevel2Lcd},
    {"RSTDISBL", 0x01, "reset pin", kRstdisbl},
};
}  // namespace ConfigTables
