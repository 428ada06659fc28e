#pragma once

#include "ErasedTail.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Intel HEX text for a flash image read back from the chip: data records of
// 16 bytes from address 0, then the end record. Trailing 0xFF bytes (erased
// flash) are left out unless tail says Keep, so a blank chip gives the end
// record alone; 0xFF runs inside the data are kept. Past 64 KB an extended
// linear address record (type 04) before each further 64 KB gives the upper
// address bits, as srec_cat writes them (avr-objcopy writes extended segment
// address records, type 02, instead; both read back alike).
std::string FormatIntelHex(const std::uint8_t* pData, std::size_t nSize, ErasedTail tail = ErasedTail::LeaveOut);
