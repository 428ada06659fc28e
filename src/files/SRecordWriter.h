#pragma once

#include "ErasedTail.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Motorola S-record text for a memory read back from the chip: an S0 header,
// data records of 16 bytes from address 0 with 2, 3 or 4 address bytes (S1,
// S2 or S3), a count record (S5) and the matching end record (S9, S8 or S7).
// Trailing 0xFF bytes are left out unless tail says Keep, as in the Intel HEX
// writer. Data past 64 KB take 3 address bytes (S2) at least, whatever
// nAddressBytes asks: 2 would wrap them onto the start of the memory.
std::string FormatSRecord(const std::uint8_t* pData, std::size_t nSize, int nAddressBytes,
                          ErasedTail tail = ErasedTail::LeaveOut);
