#pragma once

#include "PinPort.h"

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

// The register bit of every pin, by line number (0 and 18-31 are no pin).
struct PinTable
{
    PinBit bits[32] = {};
};
inline constexpr PinTable kPinTable = [] {
    PinTable table;
    for (int nPin = kFirstPin; nPin <= kLastPin; ++nPin)
        table.bits[nPin] = Bit(nPin);
    return table;
}();

// The pins of lines that sit in each register, as that register's mask, and
// back: by shifts, as they run for every step of a sequence; checked against
// Bit() below for every pin.
inline constexpr PinMask kDataPins = 0x3FC;                    // pins 2-9
inline constexpr PinMask kStatusPins = 0xBC00;                 // pins 10-13, 15
inline constexpr PinMask kControlPins = 0x34002;               // pins 1, 14, 16, 17

constexpr std::uint8_t DataMask(PinMask lines)
{
    return static_cast<std::uint8_t>(lines >> 2);
}

constexpr std::uint8_t StatusMask(PinMask lines)
{
    return static_cast<std::uint8_t>(((lines >> 12) & 0x08) | ((lines >> 9) & 0x10) | ((lines >> 7) & 0x20) |
                                     ((lines >> 4) & 0xC0));
}

constexpr std::uint8_t ControlMask(PinMask lines)
{
    return static_cast<std::uint8_t>(((lines >> 1) & 0x01) | ((lines >> 13) & 0x02) | ((lines >> 14) & 0x0C));
}

constexpr std::uint8_t Mask(PinMask lines, Register reg)
{
    return reg == Register::Data ? DataMask(lines) : reg == Register::Status ? StatusMask(lines) : ControlMask(lines);
}

constexpr PinMask DataLines(std::uint8_t byValue)
{
    return PinMask{byValue} << 2;
}

constexpr PinMask StatusLines(std::uint8_t byValue)
{
    const PinMask v = byValue;
    return ((v & 0x08) << 12) | ((v & 0x10) << 9) | ((v & 0x20) << 7) | ((v & 0xC0) << 4);
}

constexpr PinMask ControlLines(std::uint8_t byValue)
{
    const PinMask v = byValue;
    return ((v & 0x01) << 1) | ((v & 0x02) << 13) | ((v & 0x0C) << 14);
}

// The pins whose bits are set in byValue of register reg, as lines.
constexpr PinMask Lines(Register reg, std::uint8_t byValue)
{
    return reg == Register::Data ? DataLines(byValue) : reg == Register::Status ? StatusLines(byValue) : ControlLines(byValue);
}

constexpr bool ShiftsMatchThePins()
{
    for (int nPin = 0; nPin < 32; ++nPin)
    {
        const bool bPin = nPin >= kFirstPin && nPin <= kLastPin;
        for (const Register reg : {Register::Data, Register::Status, Register::Control})
        {
            const std::uint8_t byExpected = bPin && Bit(nPin).reg == reg ? Bit(nPin).mask : 0;
            if (Mask(LineBit(nPin), reg) != byExpected)
                return false;
            if (bPin && byExpected && Lines(reg, byExpected) != LineBit(nPin))
                return false;
            const PinMask pins = reg == Register::Data ? kDataPins : reg == Register::Status ? kStatusPins : kControlPins;
            if (((pins & LineBit(nPin)) != 0) != (byExpected != 0))
                return false;
        }
    }
    return true;
}
static_assert(ShiftsMatchThePins());

}  // namespace Lpt

static_assert(Lpt::Bit(2).reg == Lpt::Register::Data && Lpt::Bit(2).mask == 0x01);
static_assert(Lpt::Bit(10).reg == Lpt::Register::Status && Lpt::Bit(10).mask == 0x40);
static_assert(Lpt::Bit(1).reg == Lpt::Register::Control && Lpt::Bit(1).mask == 0x01);
static_assert(Lpt::Mask(LineBit(4) | LineBit(5) | LineBit(1), Lpt::Register::Data) == 0x0C);
