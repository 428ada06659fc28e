#pragma once

#include "Cable.h"
#include "CustomCable.h"

#include <string>
#include <string_view>

// The cables for the ports that are not a parallel port: an FTDI adapter's
// bit-bang pins (line n is the adapter's bit n: TXD = 0, RXD = 1, RTS = 2,
// CTS = 3, DTR = 4, DSR = 5, DCD = 6, RI = 7) and a GPIO chip's lines. The
// names are the ones avrdude gives the same wirings.
inline constexpr CCable kAdapterCables[] = {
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

// The lines of an FTDI adapter: all eight bits go either way.
inline constexpr CPortLines kFtdiPortLines{"the FTDI adapter", 0xFF, 0xFF, PortKind::Ftdi};
// The lines of a GPIO chip: any line a chip can have, either way; whether this
// chip has it is its own business when the line is requested.
inline constexpr CPortLines kGpioPortLines{"the GPIO chip", ~PinMask{0}, ~PinMask{0}, PortKind::Gpio};

namespace Cable
{
// The lines of a port of that kind.
constexpr const CPortLines& PortLinesOf(PortKind kind)
{
    return kind == PortKind::Ftdi ? kFtdiPortLines : kind == PortKind::Gpio ? kGpioPortLines : kParallelPortLines;
}

// A parallel cable or an adapter's cable named strName (any case), or nullptr.
constexpr const CCable* FindAny(std::string_view strName)
{
    if (const CCable* pCable = Find(strName))
        return pCable;
    for (const CCable& cable : kAdapterCables)
    {
        if (Names::Same(cable.pszName, strName))
            return &cable;
    }
    return nullptr;
}

// The port kind in words: "the parallel port", "an FTDI adapter", "a GPIO chip".
std::string KindName(PortKind kind);

// Empty when cable plugs into a port of this kind; else what to choose instead.
std::string FitsPort(const CCable& cable, PortKind kind);
}  // namespace Cable
