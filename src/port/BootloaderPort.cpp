#include "BootloaderPort.h"

#include "PortKind.h"
#include "SerialPortName.h"

bool BootloaderPort::Parse(std::string_view strPort, std::string& strDevice, unsigned& nBaud)
{
    return SerialPortName::Parse(strPort, kPrefix, kDefaultBaud, strDevice, nBaud);
}

namespace
{
// A bootloader has no lines for a cable.
constexpr CPortLines kBootloaderLines{"an Arduino's bootloader", 0, 0, PortKind::Arduino};

std::vector<std::string> SerialPorts(std::string& strNone)
{
    return SerialPortName::List(BootloaderPort::kPrefix,
                                "(no serial port for an Arduino's bootloader: no /dev/ttyACM* or /dev/ttyUSB*)", strNone);
}
}  // namespace

const CPortKind kArduinoPortKind{
    PortKind::Arduino,
    {"arduino:DEVICE[@BAUD]", nullptr, nullptr},
    "arduino:DEVICE[@BAUD]: an Arduino's bootloader on its serial port (115200 baud unless given)",
    "an Arduino's bootloader",
    "the bootloader on ",
    nullptr,
    kBootloaderLines,
    "line",
    "An Arduino's bootloader (--port arduino:DEVICE): no cable",
    [](std::string_view strPort) {
        std::string strDevice;
        unsigned nBaud = 0;
        return BootloaderPort::Parse(strPort, strDevice, nBaud);
    },
    SerialPorts,
    nullptr,
    true,
};
