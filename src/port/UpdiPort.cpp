#include "UpdiPort.h"

#include "PortKind.h"
#include "SerialPortName.h"

bool UpdiPort::Parse(std::string_view strPort, std::string& strDevice, unsigned& nBaud)
{
    return SerialPortName::Parse(strPort, kPrefix, kDefaultBaud, strDevice, nBaud);
}

namespace
{
// One wire, no lines for a cable.
constexpr CPortLines kUpdiLines{"a SerialUPDI adapter", 0, 0, PortKind::Updi};

// The serial ports a USB serial adapter shows up as (a CH340, CP2102 or FT232R: ttyUSB; a board's own USB: ttyACM).
std::vector<std::string> SerialPorts(std::string& strNone)
{
    return SerialPortName::List(UpdiPort::kPrefix,
                                "(no serial port for a SerialUPDI adapter: no /dev/ttyUSB* or /dev/ttyACM*)", strNone);
}
}  // namespace

const CPortKind kUpdiPortKind{
    PortKind::Updi,
    {"updi:DEVICE[@BAUD]", nullptr, nullptr},
    "updi:DEVICE[@BAUD]: a UPDI chip (tinyAVR 0/1/2, megaAVR 0, AVR DA/DB/DD) through a USB serial adapter with a resistor "
    "between TX and RX (115200 baud unless given)",
    "a SerialUPDI adapter",
    "the SerialUPDI adapter on ",
    nullptr,
    kUpdiLines,
    "line",
    "A SerialUPDI adapter (--port updi:DEVICE): no cable",
    [](std::string_view strPort) {
        std::string strDevice;
        unsigned nBaud = 0;
        return UpdiPort::Parse(strPort, strDevice, nBaud);
    },
    SerialPorts,
    nullptr,
    true,
};
