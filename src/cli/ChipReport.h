#pragma once

#include "ChipReader.h"

#include <string>

// Words for what "info" reads from the chip.
namespace ChipReport
{
// The ATmega163's signature bytes.
inline constexpr std::array<BYTE, 3> kAtmega163 = kAtmega163Part.abySignature;

enum class Verdict { Atmega163, AllHigh, AllLow, Other };

Verdict JudgeSignature(const std::array<BYTE, 3>& abySignature);

// Each fuse byte and the lock byte of `part` field by field: the field's
// bits by name, their value and what it means.
std::string DecodedBytes(const CPart& part, const CChipInfo& info);

// The lock mode that LB2 and LB1 (bits 1 and 0; 0 = programmed) give.
std::string LockMode(BYTE byLock);

// The lines for standard output: signature with what it means, lock byte
// with its mode, the fuse bytes and the calibration byte.
std::string Format(const CChipInfo& info);

// One line for standard error when the signature is not the ATmega163's,
// saying what it points to; empty when it is.
std::string SignatureProblem(const std::array<BYTE, 3>& abySignature);

// For a part other than the ATmega163 chosen, or AUTO: the frame has already
// matched the signature with a part; the lines name it and add the extended
// fuse where the part has one.
std::string FormatPart(const CChipInfo& info);
}  // namespace ChipReport
