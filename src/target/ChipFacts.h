#pragma once

#include <cstdint>
#include <string_view>

// What each chip's datasheet says of its fuses and EEPROM, as the simulated
// chip needs it: kept here on its own rather than taken from the programmer's
// part rows, so that a mistake in those rows is not shared by both sides.
namespace ChipFacts
{
// A fuse bit: its byte (0 low, 1 high, 2 extended) and mask; mask 0 where the
// part has no such bit.
struct CFuseBit
{
    int nByte;
    std::uint8_t byMask;
};

// CKSEL3..0 of the low fuse, one entry each: the internal clock in kHz, or
// kOutside for a clock from a part on the board, or kReserved.
inline constexpr unsigned kOutside = 0;
inline constexpr unsigned kReserved = ~0u;

struct CChipFacts
{
    const char* pszPart;
    CFuseBit eesave;        // programmed: a chip erase keeps the EEPROM
    unsigned nEepromPage;   // the EEPROM page of C1/C2; 0: none
    CFuseBit rstdisbl;      // programmed: RESET is a port pin
    CFuseBit dwen;          // programmed: RESET is the debugWIRE line
    CFuseBit spien;         // unprogrammed: serial programming is off; never changed over the cable
    std::uint8_t byCkdiv8;  // low fuse bit that divides the clock by 8
    unsigned anCksel[16];
    // Write Lock bits is AC 1111 11ii xx xx, the lock bits in the second
    // byte (the ATtiny26), not AC 111x xxxx xx ii.
    bool bLockInSecondByte = false;
};

// The chip named strPart, or nullptr.
const CChipFacts* Find(std::string_view strPart);
}  // namespace ChipFacts
