#pragma once

#include "Parts.h"

#include <cstdint>
#include <string>

// The lock byte as a whole: LB2..1 lock the memories against the programmer,
// the boot lock bits BLB02..01 and BLB12..11 (on the parts with a boot
// section) restrict what SPM and LPM may do to the application and the boot
// section. A lock bit is programmed (0) by a write and goes back to 1 only
// with a chip erase.
namespace LockBits
{
// The lock bits byValue programs that the part does not have (an ATtiny's
// boot lock bits): 0 when the part has every bit byValue programs. Bits no
// part names (7 and 6) are left out: the Arduino cores write 0F and 3F.
std::uint8_t Missing(const CPart& part, std::uint8_t byValue);
// The lock bits that read programmed in byNow and that byValue leaves
// unprogrammed: writing byValue cannot give the chip that byte without a
// chip erase first.
std::uint8_t ToUnprogram(const CPart& part, std::uint8_t byNow, std::uint8_t byValue);
// LB2 LB1 = 01 (LB2 alone programmed) is no lock mode of any part.
bool ReservedMode(std::uint8_t byValue);
// The bits of byMask by name, highest first: "BLB12, BLB11".
std::string BitNames(const CPart& part, std::uint8_t byMask);
// The boot lock fields byLock programs, in a line for a summary:
// "; BLB12..11 = 00: boot section locked (mode 3)"; "" when none is.
std::string BootLockSummary(const CPart& part, std::uint8_t byLock);
}  // namespace LockBits
