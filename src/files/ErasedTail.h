#pragma once

#include <cstddef>
#include <cstdint>

// What a text writer does with the 0xFF bytes at the end of a memory: a flash
// read leaves them out (Program erases first, so they come back as they
// were); an EEPROM backup keeps them, so that restoring it writes every cell.
enum class ErasedTail
{
    LeaveOut,
    Keep,
};

// The end of the bytes a text writer writes of nSize: with LeaveOut, the
// trailing 0xFF go, but never the first byte. A file without a data record
// says nothing of the memory and is refused as holding nothing to write; the
// backup of a blank flash keeps its first byte, 0xFF, so that it verifies on
// the blank chip it came from and restores it, and every HEX or S-record
// reader takes it.
inline std::size_t ErasedTailEnd(const std::uint8_t* pData, std::size_t nSize, ErasedTail tail)
{
    std::size_t nEnd = nSize;
    while (tail == ErasedTail::LeaveOut && nEnd > 1 && pData[nEnd - 1] == 0xFF)
        --nEnd;
    return nEnd;
}
