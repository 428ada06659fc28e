#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "Names.h"

// The programming cables between the PC's parallel port and the chip: which
// DB-25 pin carries which line. The port's registers hold the pins
//
//   data    (base)     pins 2-9 = bits 0-7
//   status  (base + 1) pin 15 = bit 3, 13 = 4, 12 = 5, 10 = 6, 11 = 7 (bit 7 inverted by the port)
//   control (base + 2) pin 1 = bit 0, 14 = 1, 16 = 2, 17 = 3 (bits 0, 1 and 3 inverted by the port)
//
// Bits here are pin-level: 1 is a high pin, after CParallelPort has undone the
// inversions of the port hardware. Our own cable:
//
//   DB-25 pin   port register, bit      signal   direction
//   ---------   ---------------------   ------   -----------------
//       2       data    bit 0 (D0)      SCK      PC -> chip
//       3       data    bit 1 (D1)      RESET    PC -> chip (low = programming)
//       1       control bit 0 (nStrobe) MOSI     PC -> chip
//      10       status  bit 6 (nAck)    MISO     chip -> PC
//   18-25       ground
namespace Cable
{
enum class Register : std::uint8_t { Data, Status, Control };

struct Line
{
    Register reg;
    std::uint8_t mask;  // the one bit of that register
    int nPin;           // DB-25 pin
};

// The register bit of a DB-25 signal pin (1-17).
constexpr Line Pin(int nPin)
{
    if (nPin >= 2 && nPin <= 9)
        return {Register::Data, static_cast<std::uint8_t>(1u << (nPin - 2)), nPin};
    switch (nPin)
    {
    case 15:
        return {Register::Status, 0x08, nPin};
    case 13:
        return {Register::Status, 0x10, nPin};
    case 12:
        return {Register::Status, 0x20, nPin};
    case 10:
        return {Register::Status, 0x40, nPin};
    case 11:
        return {Register::Status, 0x80, nPin};
    case 1:
        return {Register::Control, 0x01, nPin};
    case 14:
        return {Register::Control, 0x02, nPin};
    case 16:
        return {Register::Control, 0x04, nPin};
    default:  // 17
        return {Register::Control, 0x08, nPin};
    }
}

// Pins driven high while the programmer owns the port (to feed the cable's
// buffer) and pins driven low (to enable it); 0 ends a list.
using PinList = std::array<int, 4>;

// The pins of pins that sit in register reg, as one mask.
constexpr std::uint8_t Mask(const PinList& pins, Register reg)
{
    std::uint8_t byMask = 0;
    for (const int nPin : pins)
        if (nPin != 0 && Pin(nPin).reg == reg)
            byMask = static_cast<std::uint8_t>(byMask | Pin(nPin).mask);
    return byMask;
}
}  // namespace Cable

struct CCable
{
    const char* pszName;
    const char* pszTitle;
    Cable::Line sck;
    Cable::Line mosi;
    Cable::Line miso;
    Cable::Line reset;
    Cable::PinList power;   // high while claimed
    Cable::PinList enable;  // low while claimed

    constexpr bool HasSupplyPins() const { return power[0] != 0 || enable[0] != 0; }
};

// Our own cable first: it is the default.
inline constexpr CCable kCables[] = {
    {"korvex", "our own cable", Cable::Pin(2), Cable::Pin(1), Cable::Pin(10), Cable::Pin(3), {}, {}},
    {"stk200", "STK200 dongle", Cable::Pin(6), Cable::Pin(7), Cable::Pin(10), Cable::Pin(9), {}, {4, 5}},
    {"dapa", "DAPA cable", Cable::Pin(1), Cable::Pin(2), Cable::Pin(11), Cable::Pin(16), {3}, {}},
    {"bsd", "BSD cable", Cable::Pin(8), Cable::Pin(9), Cable::Pin(10), Cable::Pin(7), {2, 3, 4, 5}, {}},
    {"abcmini", "ABCmini board", Cable::Pin(3), Cable::Pin(2), Cable::Pin(10), Cable::Pin(4), {}, {}},
    {"dt006", "DT006 board", Cable::Pin(5), Cable::Pin(2), Cable::Pin(11), Cable::Pin(4), {}, {}},
};

inline constexpr const CCable& kOurCable = kCables[0];

namespace Cable
{
inline constexpr Line Sck = kOurCable.sck;
inline constexpr Line Reset = kOurCable.reset;
inline constexpr Line Mosi = kOurCable.mosi;
inline constexpr Line Miso = kOurCable.miso;

// The cable named strName (any case), or nullptr.
constexpr const CCable* Find(std::string_view strName)
{
    for (const CCable& cable : kCables)
    {
        if (Names::Same(cable.pszName, strName))
            return &cable;
    }
    return nullptr;
}
}  // namespace Cable

static_assert(Cable::Sck.reg == Cable::Register::Data && Cable::Sck.mask == 0x01);
static_assert(Cable::Reset.mask == 0x02 && Cable::Mosi.reg == Cable::Register::Control && Cable::Miso.mask == 0x40);
