#pragma once

#include "IspInstructions.h"
#include "PartRow.h"

#include <cstdint>

// The memories of a part that are read a byte at a time, as avrdude names
// them: the signature, the calibration byte, the lock byte, each fuse byte
// and the EEPROM. One row each: its name, how many bytes the part has, and
// the serial programming instruction that reads the byte at an address.
// The flash is read in pages (a programmer's ReadFlashWords).
enum class ByteMemory : std::uint8_t
{
    Signature,
    Calibration,
    Lock,
    FuseLow,
    FuseHigh,
    FuseExt,
    Eeprom,
};

struct CByteMemory
{
    ByteMemory memory;
    const char* pszName;
    // The read instruction for address 0.
    Isp::Instruction read;
    // Where the address goes: the third byte alone (the signature's byte
    // number), or the second and third (high, low: the EEPROM's address).
    bool bWordAddress;
    // How many bytes of it the part has.
    unsigned (*pfnSize)(const CPart& part);

    constexpr Isp::Instruction ReadAt(unsigned nAddress) const
    {
        Isp::Instruction instruction = read;
        if (bWordAddress)
            instruction[1] = Isp::High(nAddress);
        instruction[2] = Isp::Low(nAddress);
        return instruction;
    }
};

inline constexpr CByteMemory kByteMemories[] = {
    {ByteMemory::Signature, "signature", {Isp::kReadSignature, 0x00, 0x00, 0x00}, false,
     [](const CPart&) { return unsigned{Isp::kSignatureBytes}; }},
    {ByteMemory::Calibration, "calibration", {Isp::kReadCalibration, 0x00, 0x00, 0x00}, false,
     [](const CPart&) { return 1u; }},
    {ByteMemory::Lock, "lock", Isp::ReadLock, false, [](const CPart&) { return 1u; }},
    {ByteMemory::FuseLow, "lfuse", Isp::ReadFuseLow, false, [](const CPart&) { return 1u; }},
    {ByteMemory::FuseHigh, "hfuse", Isp::ReadFuseHigh, false, [](const CPart&) { return 1u; }},
    {ByteMemory::FuseExt, "efuse", Isp::ReadFuseExt, false,
     [](const CPart& part) { return part.bExtendedFuse ? 1u : 0u; }},
    {ByteMemory::Eeprom, "eeprom", {Isp::kReadEeprom, 0x00, 0x00, 0x00}, true,
     [](const CPart& part) { return part.nEepromBytes; }},
};

constexpr const CByteMemory& ByteMemoryRow(ByteMemory memory)
{
    for (const CByteMemory& row : kByteMemories)
        if (row.memory == memory)
            return row;
    return kByteMemories[0];
}

// The table is in the order of the enumeration, so that a row is found at once.
static_assert(ByteMemoryRow(ByteMemory::Eeprom).memory == ByteMemory::Eeprom &&
              ByteMemoryRow(ByteMemory::FuseExt).read == Isp::ReadFuseExt);
