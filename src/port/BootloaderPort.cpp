#include "BootloaderPort.h"

#include "PortKind.h"
#include "SerialPortName.h"

bool BootloaderPort::Parse(std::string_view strPort, std::string& strDevice, unsigned& nBaud)
{
    return Parse(strPort, kPrefix, kDefaultBaud, strDevice, nBaud);
}

bool BootloaderPort::Parse(std::string_view strPort, const char* pszPrefix, unsigned nDefaultBaud,
                           std::string& strDevice, unsigned& nBaud)
{
    return SerialPortName::Parse(strPort, pszPrefix, nDefaultBaud, strDevice, nBaud);
}

namespace
{
// A bootloader has no lines for a cable.
constexpr CPortLines kBootloaderLines{"an Arduino's bootloader", 0, 0, PortKind::Arduino};
constexpr CPortLines kWiringLines{"the Mega 2560's bootloader", 0, 0, PortKind::Wiring};
constexpr CPortLines kAvr109Lines{"an AVR109 bootloader", 0, 0, PortKind::Avr109};

std::vector<std::string> SerialPorts(std::string& strNone)
{
    return SerialPortName::List(BootloaderPort::kPrefix,
                                "(no serial port for an Arduino's bootloader: no /dev/ttyACM* or /dev/ttyUSB*)", strNone);
}

// A Mega 2560 shows up through its USB serial chip (an ATmega16U2: ttyACM; a clone's CH340: ttyUSB).
std::vector<std::string> WiringPorts(std::string& strNone)
{
    return SerialPortName::List(BootloaderPort::kWiringPrefix,
                                "(no serial port for the Mega 2560's bootloader: no /dev/ttyACM* or /dev/ttyUSB*)",
                                strNone);
}

// A Leonardo's USB is the AVR's own (ttyACM); a clone's may be listed as ttyUSB too.
std::vector<std::string> Avr109Ports(std::string& strNone)
{
    return SerialPortName::List(BootloaderPort::kAvr109Prefix,
                                "(no serial port for an AVR109 bootloader: no /dev/ttyACM* or /dev/ttyUSB*)", strNone);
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
    "arduino",
};

const CPortKind kWiringPortKind{
    PortKind::Wiring,
    {"wiring:DEVICE[@BAUD]", nullptr, nullptr},
    "wiring:DEVICE[@BAUD]: the Mega 2560's STK500 v2 bootloader on its serial port (115200 baud unless given)",
    "the Mega 2560's bootloader",
    "the bootloader on ",
    nullptr,
    kWiringLines,
    "line",
    "The Mega 2560's bootloader (--port wiring:DEVICE): no cable",
    [](std::string_view strPort) {
        std::string strDevice;
        unsigned nBaud = 0;
        return BootloaderPort::Parse(strPort, BootloaderPort::kWiringPrefix, BootloaderPort::kWiringDefaultBaud,
                                     strDevice, nBaud);
    },
    WiringPorts,
    nullptr,
    true,
    "wiring",
};

const CPortKind kAvr109PortKind{
    PortKind::Avr109,
    {"avr109:DEVICE[@BAUD]", nullptr, nullptr},
    "avr109:DEVICE[@BAUD]: the AVR109 bootloader of a Leonardo, Micro or Pro Micro, started by the 1200-baud "
    "touch on the sketch's port (57600 baud unless given)",
    "an AVR109 bootloader",
    "the bootloader on ",
    nullptr,
    kAvr109Lines,
    "line",
    "An AVR109 bootloader (--port avr109:DEVICE): no cable",
    [](std::string_view strPort) {
        std::string strDevice;
        unsigned nBaud = 0;
        return BootloaderPort::Parse(strPort, BootloaderPort::kAvr109Prefix, BootloaderPort::kAvr109DefaultBaud,
                                     strDevice, nBaud);
    },
    Avr109Ports,
    nullptr,
    true,
    "avr109",
};
