#pragma once

#include "Programmer.h"

#include "ChipReader.h"

#include <span>
#include <string>

struct CUpdiChipInfo;
struct CUpdiPart;

// Words for what "info" reads from the chip.
namespace ChipReport
{
// Each fuse byte and the lock byte of `part` field by field: the field's
// bits by name, their value and what it means.
std::string DecodedBytes(const CPart& part, const CChipInfo& info);

// The lock mode that LB2 and LB1 (bits 1 and 0; 0 = programmed) give.
std::string LockMode(BYTE byLock);
// The lock mode, then the boot lock bits the byte programs on pPart (when it
// is known): "LB2 LB1 = 11: no memory lock; BLB12..11 = 00: boot section
// locked (mode 3)".
std::string LockSummary(const CPart* pPart, BYTE byLock);

// The lines for standard output: the signature with the part it names, the
// lock byte with its mode, the fuse bytes (the extended one where the part has
// it), the calibration byte, then each byte field by field. The frame that read
// them has matched the signature with the part chosen, or learnt it (AUTO).
// What a programmer that reaches no fuse and no lock byte (a bootloader) can
// tell: the signature it answers, and that the rest is out of its reach.
std::string FormatSignatureOnly(const CChipInfo& info, const CProgrammerCaps& caps);
std::string FormatPart(const CChipInfo& info);

// "EEPROM through a chip erase: kept (EESAVE programmed)" and the like: what
// an erase does to the part's EEPROM with the fuses read.
std::string EepromThroughErase(const CPart& part, const CChipInfo& info);

// A UPDI part's fuse bytes field by field, abyFuses read from its fuse base
// (the span of nFuseBytes): each named fuse with its offset and value, each
// field's name, bits and meaning, and under a fuse what its value risks.
std::string UpdiDecodedFuses(const CUpdiPart& part, std::span<const BYTE> abyFuses);

// What info prints of a UPDI chip, and the window's Detect shows: the part,
// the SIB, the signature, each fuse by name and in words, the lock.
std::string FormatUpdiInfo(const CUpdiChipInfo& info);
}  // namespace ChipReport
