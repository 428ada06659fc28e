#pragma once

#include "ConfigTables.h"

// The configuration bytes of the ATmega128RFA1 and the ATmega64/128/256RFR2
// and 644/1284/2564RFR2: the ATmega2561's bytes (ConfigTablesM644.h), with
// the brown-out levels and clock sources of a 1.8..3.6 V part with a 2.4 GHz
// transceiver. The meanings below are the datasheets'; neither avr-libc nor
// the peer's configuration has them.
namespace ConfigTables
{
// ---- What the values of the fields mean ---------------------------------
inline constexpr M kBodLevelRf[] = {{0, 0, "brown-out at 2.4 V"}, {1, 1, "brown-out at 2.4 V"},
                                    {2, 2, "brown-out at 2.3 V"}, {3, 3, "brown-out at 2.2 V"},
                                    {4, 4, "brown-out at 2.0 V"}, {5, 5, "brown-out at 1.9 V"},
                                    {6, 6, "brown-out at 1.8 V"}, {7, 7, "brown-out detection off"}};

// ---- Clock sources --------------------------------------------------------
// The transceiver's 16 MHz crystal oscillator clocks the core too (011x,
// CKSEL0 one of its start-up bits); there is no other crystal oscillator.
inline constexpr CClockSource kClockRf[] = {
    {0, 0, K::ExternalClock, 0, "external clock"},
    {1, 1, K::Reserved, 0, "reserved"},
    {2, 2, K::InternalRc, 8000, "internal RC oscillator 8 MHz"},
    {3, 3, K::Internal128k, 128, "internal 128 kHz oscillator"},
    {4, 5, K::Reserved, 0, "reserved"},
    {6, 7, K::Crystal, 0, "transceiver crystal oscillator 16 MHz"},
    {8, 15, K::Reserved, 0, "reserved"},
};

// ---- Bits -----------------------------------------------------------------
inline constexpr CConfigBit kRfExt[] = {{"BODLEVEL0", 0}, {"BODLEVEL1", 1}, {"BODLEVEL2", 2}};
inline constexpr CConfigField kRfExtFields[] = {{"BODLEVEL", 0x07, "brown-out level", kBodLevelRf}};
}  // namespace ConfigTables
