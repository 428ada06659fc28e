#pragma once

#include "ConfigTables.h"

// The configuration bytes of the ATmega164/324/644/1284 and ATmega640..2561
// families (the JTAG high fuse they share with others is in ConfigTables.h),
// as their datasheets give them, the bits under avr-libc's names.
namespace ConfigTables
{
// ---- Bits -----------------------------------------------------------------
// The low fuse of the ATmega164..1284, ATmega640..2561 and AT90CAN parts.
inline constexpr CConfigField kM164LowFields[] = {
    {"CKDIV8", 0x80, "clock prescaler", kCkdiv8},
    {"CKOUT", 0x40, "clock output", kCkout},
    {"SUT", 0x30, "start-up time", kSutM328p},
           kCksel,
};
}  // namespace ConfigTables
