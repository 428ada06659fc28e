#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Names.h"
#include "PinPort.h"

// The programming cables between the port and the chip: which of the port's
// lines (PinPort.h) carries which signal. On the PC's parallel port a line is
// a DB-25 pin; which register holds it is the port's business (LptPins.h).
// Our own cable:
//
//   DB-25 pin   signal   direction
//   ---------   ------   -----------------
//       2       SCK      PC -> chip
//       3       RESET    PC -> chip (low = programming)
//       1       MOSI     PC -> chip
//      10       MISO     chip -> PC
//   18-25       ground
namespace Cable
{
struct Line
{
    int nPin;  // the port's line: a DB-25 pin on the parallel port

    constexpr PinMask Bit() const { return LineBit(nPin); }
};

constexpr Line Pin(int nPin)
{
    return {nPin};
}

// Lines driven high while the programmer owns the port (to feed the cable's
// buffer) and lines driven low (to enable it); kNoPin ends a list (an
// adapter has a line 0).
inline constexpr int kNoPin = -1;
inline constexpr std::size_t kMaxListPins = 4;
using PinList = std::array<int, kMaxListPins>;
inline constexpr PinList kNoPins{kNoPin, kNoPin, kNoPin, kNoPin};

constexpr PinList Pins(int nA, int nB = kNoPin, int nC = kNoPin, int nD = kNoPin)
{
    return {nA, nB, nC, nD};
}

// The lines of a list, as one set.
constexpr PinMask Lines(const PinList& pins)
{
    PinMask lines = 0;
    for (const int nPin : pins)
    {
        if (nPin < 0)
            break;
        lines |= LineBit(nPin);
    }
    return lines;
}
}  // namespace Cable

// The kind of port a cable plugs into.
enum class PortKind : std::uint8_t
{
    Parallel,
    Ftdi,
    Gpio,
    Usbasp,
    Usbtiny,
    Arduino,  // a bootloader: a programmer of its own, no cable
    ArduinoIsp,  // the ArduinoISP sketch: a programmer of its own, no cable
    Wiring,   // the Mega 2560's STK500 v2 bootloader
    Avr109,   // Caterina, the Leonardo's
    Updi,     // a SerialUPDI adapter: UPDI, not ISP; no cable
};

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
    PortKind kind = PortKind::Parallel;

    constexpr bool HasSupplyPins() const { return power[0] >= 0 || enable[0] >= 0; }
};

// Every cable, by the kind of port it plugs into; a kind's cables follow
// each other. Our own cable first: it is the default.
//
// On an FTDI adapter a line is the adapter's bit-bang bit (TXD = 0, RXD = 1,
// RTS = 2, CTS = 3, DTR = 4, DSR = 5, DCD = 6, RI = 7); on a GPIO chip its
// line number. The adapters' cables have the names avrdude gives the same
// wirings.
inline constexpr CCable kCables[] = {
    {"korvex", "our own cable", Cable::Pin(2), Cable::Pin(1), Cable::Pin(10), Cable::Pin(3), Cable::kNoPins,
     Cable::kNoPins},
    {"stk200", "STK200 dongle", Cable::Pin(6), Cable::Pin(7), Cable::Pin(10), Cable::Pin(9), Cable::kNoPins,
     Cable::Pins(4, 5)},
    {"dapa", "DAPA cable", Cable::Pin(1), Cable::Pin(2), Cable::Pin(11), Cable::Pin(16), Cable::Pins(3),
     Cable::kNoPins},
    {"bsd", "BSD cable", Cable::Pin(8), Cable::Pin(9), Cable::Pin(10), Cable::Pin(7), Cable::Pins(2, 3, 4, 5),
     Cable::kNoPins},
    {"abcmini", "ABCmini board", Cable::Pin(3), Cable::Pin(2), Cable::Pin(10), Cable::Pin(4), Cable::kNoPins,
     Cable::kNoPins},
    {"dt006", "DT006 board", Cable::Pin(5), Cable::Pin(2), Cable::Pin(11), Cable::Pin(4), Cable::kNoPins,
     Cable::kNoPins},
    // An FT232R breakout wired TXD to SCK, RTS to MOSI, RXD to MISO, DTR to RESET.
    {"ft232r", "FT232R breakout", Cable::Pin(0), Cable::Pin(2), Cable::Pin(1), Cable::Pin(4), Cable::kNoPins,
     Cable::kNoPins, PortKind::Ftdi},
    // The FT232RL of an Arduino board through its X3 header: CTS (X3-1) to
    // MISO, DSR (X3-2) to SCK, DCD (X3-3) to MOSI, RI (X3-4) to RESET.
    {"arduino-ft232r", "Arduino board's X3 header", Cable::Pin(5), Cable::Pin(6), Cable::Pin(3), Cable::Pin(7),
     Cable::kNoPins, Cable::kNoPins, PortKind::Ftdi},
    // A Raspberry Pi's header on gpiochip0 by line number (BCM numbering).
    {"raspberrypi", "Raspberry Pi header", Cable::Pin(11), Cable::Pin(10), Cable::Pin(9), Cable::Pin(25),
     Cable::kNoPins, Cable::kNoPins, PortKind::Gpio},
};

inline constexpr const CCable& kOurCable = kCables[0];

namespace Cable
{
inline constexpr Line Sck = kOurCable.sck;
inline constexpr Line Reset = kOurCable.reset;
inline constexpr Line Mosi = kOurCable.mosi;
inline constexpr Line Miso = kOurCable.miso;

// The cable named strName (any case), of any kind of port, or nullptr.
constexpr const CCable* Find(std::string_view strName)
{
    for (const CCable& cable : kCables)
    {
        if (Names::Same(cable.pszName, strName))
            return &cable;
    }
    return nullptr;
}

// The first cable of a kind of port: the one it takes when nothing chose one.
constexpr const CCable* FirstOf(PortKind kind)
{
    for (const CCable& cable : kCables)
    {
        if (cable.kind == kind)
            return &cable;
    }
    return nullptr;
}

// Empty when cable plugs into a port of this kind; else what to choose instead.
std::string FitsPort(const CCable& cable, PortKind kind);
}  // namespace Cable

static_assert(Cable::Sck.nPin == 2 && Cable::Reset.nPin == 3 && Cable::Mosi.nPin == 1 && Cable::Miso.nPin == 10);
