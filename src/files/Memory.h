#pragma once

// The memory a HEX, S-record or binary file is for (an ELF says it itself),
// and the memory a read writes to a file.
enum class Memory
{
    Flash,
    Eeprom,
};
