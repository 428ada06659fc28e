#pragma once

#include "ErasedTail.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Intel HEX text for a flash image read back from the chip: data records of
// 16 bytes from address 0, then the end record. Trailing 0xFF bytes (erased
// flash) are left out unless tail says Keep, so a blank chip gives the end
// record alone; 0xFF runs inside the data are kept. Addresses fit 16 bits (the
// image is at most 64 KB).
std::string FormatIntelHex(const std::uint8_t* pData, std::size_t nSize, ErasedTail tail = ErasedTail::LeaveOut);
