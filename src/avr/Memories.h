#pragma once

#include "IspInstructions.h"
#include "PartRow.h"

#include <cstddef>
#include <cstdint>

// The memories of a part that are read and written a byte at a time, as
// avrdude names them: the signature, the calibration byte, the lock byte,
// each fuse byte and the EEPROM. One row each: its name, how many bytes the
// part has, and the serial programming instructions that read and write the
// byte at an address, and where in the write the value goes (the fourth
// byte but for the ATtiny26's lock bits). The flash is read in pages (a
// programmer's ReadFlashWords).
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
    // The byte of the write that carries the value, and its bits that do:
    // the others keep the write's own (the ATtiny26's lock write is
    // AC 111111ii, the lock bits in the second byte's low bits).
    int nValueByte;
    std::uint8_t byValueBits;

    constexpr Isp::Instruction ReadAt(unsigned nAddress) const { return At(read, nAddress); }
    constexpr Isp::Instruction WriteAt(unsigned nAddress, std::uint8_t byValue) const
    {
        Isp::Instruction instruction = At(write, nAddress);
        std::uint8_t& byCarrier = instruction[static_cast<std::size_t>(nValueByte)];
        byCarrier = static_cast<std::uint8_t>((byCarrier & ~byValueBits) | (byValue & byValueBits));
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
     [](const CPart&) { return unsigned{Isp::kSignatureBytes}; }, Isp::kWriteIndex, 0xFF},
    {ByteMemory::Calibration, "calibration", {Isp::kReadCalibration, 0x00, 0x00, 0x00}, {}, false,
     [](const CPart&) { return 1u; }, Isp::kWriteIndex, 0xFF},
    {ByteMemory::Lock, "lock", Isp::ReadLock, {Isp::kAccess, 0xE0, 0x00, 0x00}, false,
     [](const CPart&) { return 1u; }, Isp::kWriteIndex, 0xFF},
    {ByteMemory::FuseLow, "lfuse", Isp::ReadFuseLow, {Isp::kAccess, Isp::kWriteFuseLow, 0x00, 0x00}, false,
     [](const CPart&) { return 1u; }, Isp::kWriteIndex, 0xFF},
    {ByteMemory::FuseHigh, "hfuse", Isp::ReadFuseHigh, {Isp::kAccess, Isp::kWriteFuseHigh, 0x00, 0x00}, false,
     [](const CPart&) { return 1u; }, Isp::kWriteIndex, 0xFF},
    {ByteMemory::FuseExt, "efuse", Isp::ReadFuseExt, {Isp::kAccess, Isp::kWriteFuseExt, 0x00, 0x00}, false,
     [](const CPart& part) { return part.bExtendedFuse ? 1u : 0u; }, Isp::kWriteIndex, 0xFF},
    {ByteMemory::Eeprom, "eeprom", {Isp::kReadEeprom, 0x00, 0x00, 0x00}, {Isp::kWriteEeprom, 0x00, 0x00, 0x00}, true,
     [](const CPart& part) { return part.nEepromBytes; }, Isp::kWriteIndex, 0xFF},
};

// The ATtiny26's lock byte: read as every part's, written as AC 111111ii xx
// xx, LB2..1 the second byte's bits 1..0 (its datasheet, and the peer's t26).
inline constexpr CByteMemory kLockInSecondByte{
    ByteMemory::Lock, "lock", Isp::ReadLock, {Isp::kAccess, 0xFC, 0x00, 0x00}, false,
    [](const CPart&) { return 1u; }, 1, Isp::kLockBits};

constexpr const CByteMemory& ByteMemoryRow(ByteMemory memory)
{
    for (const CByteMemory& row : kByteMemories)
        if (row.memory == memory)
            return row;
    return kByteMemories[0];
}

// The row of a memory as the part reads and writes it: the table's, but for
// the lock byte of a part that writes its lock bits in the second byte.
constexpr const CByteMemory& ByteMemoryRow(ByteMemory memory, const CPart& part)
{
    if (memory == ByteMemory::Lock && part.lockWrite == LockWriteForm::SecondByte)
        return kLockInSecondByte;
    return ByteMemoryRow(memory);
}

// The table is in the order of the enumeration, so that a row is found at once.
static_assert(ByteMemoryRow(ByteMemory::Eeprom).memory == ByteMemory::Eeprom &&
              ByteMemoryRow(ByteMemory::FuseExt).read == Isp::ReadFuseExt);
// The lock modes are values of the lock byte's write.
static_assert(ByteMemoryRow(ByteMemory::Lock).WriteAt(0, Isp::WriteLock1[3]) == Isp::WriteLock1 &&
              ByteMemoryRow(ByteMemory::Lock).WriteAt(0, Isp::WriteLock2[3]) == Isp::WriteLock2);
// The second-byte form carries LB2..1 under its fixed ones, whatever the
// other bits of the value.
static_assert(kLockInSecondByte.WriteAt(0, 0xFE) == Isp::Instruction{Isp::kAccess, 0xFE, 0x00, 0x00} &&
              kLockInSecondByte.WriteAt(0, 0x00) == Isp::Instruction{Isp::kAccess, 0xFC, 0x00, 0x00});
