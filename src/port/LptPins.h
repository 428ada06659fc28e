#pragma once

#include "PinPort.h"

#include <bit>
#include <cstdint>

// The PC parallel port's lines are its DB-25 signal pins (1-17), held in its
// three registers:
//
//   data    (base)     pins 2-9 = bits 0-7
//   status  (base + 1) pin 15 = bit 3, 13 = 4, 12 = 5, 10 = 6, 11 = 7 (bit 7 inverted by the port)
//   control (base + 2) pin 1 = bit 0, 14 = 1, 16 = 2, 17 = 3 (bits 0, 1 and 3 inverted by the port)
//
// Bits here are pin-level: 1 is a high pin, after CParallelPort has undone the
// inversions of the port hardware. Pins 18-25 are ground.
namespace Lpt
{
enum class Register : std::uint8_t { Data, Status, Control };

struct PinBit
{
    Register reg;
    std::uint8_t mask;  // the one bit of that register
};

// The register bit of a DB-25 signal pin (1-17).
constexpr PinBit Bit(int nPin)
{
    if (nPin >= 2 && nPin <= 9)
        return {Register::Data, static_cast<std::uint8_t>(1u << (nPin - 2))};
    switch (nPin)
    {
    case 15:
        return {Register::Status, 0x08};
    case 13:
        return {Register::Status, 0x10};
    case 12:
        return {Register::Status, 0x20};
    case 10:
        return {Register::Status, 0x40};
    case 11:
        return {Register::Status, 0x80};
    case 1:
        return {Register::Control, 0x01};
    case 14:
        return {Register::Control, 0x02};
    case 16:
        return {Register::Control, 0x04};
    default:  // 17
        return {Register::Control, 0x08};
    }
}

inline constexpr int kFirstPin = 1;
inline constexpr int kLastPin = 17;
inline constexpr PinMask kSignalPins = ((PinMask{1} << (kLastPin + 1)) - 1) & ~PinMask{1};

// The pins of lines that sit in register reg, as that register's mask.
constexpr std::uint8_t Mask(PinMask lines, Register reg)
{
    std::uint8_t byMask = 0;
    for (PinMask left = lines & kSignalPins; left != 0; left &= left - 1)
    {
        const PinBit bit = Bit(std::countr_zero(left));
        if (bit.reg == reg)
            byMask = static_cast<std::uint8_t>(byMask | bit.mask);
    }
    return byMask;
}

// The pins whose bits are set in byValue of register reg, as lines.
constexpr PinMask Lines(Register reg, std::uint8_t byValue)
{
    PinMask lines = 0;
    for (int nPin = kFirstPin; nPin <= kLastPin; ++nPin)
        if (Bit(nPin).reg == reg && (byValue & Bit(nPin).mask) != 0)
            lines |= LineBit(nPin);
    return lines;
}
}  // namespace Lpt

static_assert(Lpt::Bit(2).reg == Lpt::Register::Data && Lpt::Bit(2).mask == 0x01);
static_assert(Lpt::Bit(10).reg == Lpt::Register::Status && Lpt::Bit(10).mask == 0x40);
static_assert(Lpt::Bit(1).reg == Lpt::Register::Control && Lpt::Bit(1).mask == 0x01);
static_assert(Lpt::Mask(LineBit(4) | LineBit(5) | LineBit(1), Lpt::Register::Data) == 0x0C);
