#pragma once

#include "IspInstructions.h"
#include "PartRow.h"

#include <cstdint>

// The memories of a part that are read and written a byte at a time, as
// avrdude names them: the signature, the calibration byte, the lock byte,
// each fuse byte and the EEPROM. One row each: its name, how many bytes the
// part has, and the serial programming instructions that read and write the
// byte at an address (the value written goes in the fourth byte).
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
    // The read and the write instruction for address 0; a write of all
    // zeros: the cable cannot write it.
    Isp::Instruction read;
    Isp::Instruction write;
    // Where the address goes: the third byte alone (the signature's byte
    // number), or the second and third (high, low: the EEPROM's address).
    bool bWordAddress;
    // How many bytes of it the part has.
    unsigned (*pfnSize)(const CPart& part);

    constexpr Isp::Instruction ReadAt(unsigned nAddress) const { return At(read, nAddress); }
    constexpr Isp::Instruction WriteAt(unsigned nAddress, std::uint8_t byValue) const
    {
        Isp::Instruction instruction = At(write, nAddress);
        instruction[3] = byValue;
        return instruction;
    }
    constexpr bool Writable() const { return write[0] != 0; }

private:
    constexpr Isp::Instruction At(Isp::Instruction instruction, unsigned nAddress) const
    {
        if (bWordAddress)
            instruction[1] = Isp::High(nAddress);
        instruction[2] = Isp::Low(nAddress);
        return instruction;
    }
};

inline constexpr CByteMemory kByteMemories[] = {
    {ByteMemory::Signature, "signature", {Isp::kReadSignature, 0x00, 0x00, 0x00}, {}, false,
     [](const CPart&) { return unsigned{Isp::kSignatureBytes}; }},
    {ByteMemory::Calibration, "calibration", {Isp::kReadCalibration, 0x00, 0x00, 0x00}, {}, false,
     [](const CPart&) { return 1u; }},
    {ByteMemory::Lock, "lock", Isp::ReadLock, {Isp::kAccess, 0xE0, 0x00, 0x00}, false,
     [](const CPart&) { return 1u; }},
    {ByteMemory::FuseLow, "lfuse", Isp::ReadFuseLow, {Isp::kAccess, Isp::kWriteFuseLow, 0x00, 0x00}, false,
     [](const CPart&) { return 1u; }},
    {ByteMemory::FuseHigh, "hfuse", Isp::ReadFuseHigh, {Isp::kAccess, Isp::kWriteFuseHigh, 0x00, 0x00}, false,
     [](const CPart&) { return 1u; }},
    {ByteMemory::FuseExt, "efuse", Isp::ReadFuseExt, {Isp::kAccess, Isp::kWriteFuseExt, 0x00, 0x00}, false,
     [](const CPart& part) { return part.bExtendedFuse ? 1u : 0u; }},
    {ByteMemory::Eeprom, "eeprom", {Isp::kReadEeprom, 0x00, 0x00, 0x00}, {Isp::kWriteEeprom, 0x00, 0x00, 0x00}, true,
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
// The lock modes are values of the lock byte's write.
static_assert(ByteMemoryRow(ByteMemory::Lock).WriteAt(0, Isp::WriteLock1[3]) == Isp::WriteLock1 &&
              ByteMemoryRow(ByteMemory::Lock).WriteAt(0, Isp::WriteLock2[3]) == Isp::WriteLock2);
