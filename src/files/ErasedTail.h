#pragma once

// What a text writer does with the 0xFF bytes at the end of a memory: a flash
// read leaves them out (Program erases first, so they come back as they
// were); an EEPROM backup keeps them, so that restoring it writes every cell.
enum class ErasedTail
{
    LeaveOut,
    Keep,
};
