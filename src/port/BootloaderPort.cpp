#include "BootloaderPort.h"

#include "PortKind.h"
#include "SerialDevice.h"

#include <algorithm>
#include <charconv>
#include <filesystem>

bool BootloaderPort::Parse(std::string_view strPort, std::string& strDevice, unsigned& nBaud)
{
    return Parse(strPort, kPrefix, kDefaultBaud, strDevice, nBaud);
}

bool BootloaderPort::Parse(std::string_view strPort, const char* pszPrefix, unsigned nDefaultBaud,
                           std::string& strDevice, unsigned& nBaud)
{
    const std::string_view strPrefix(pszPrefix);
    if (strPort.substr(0, strPrefix.size()) != strPrefix)
        return false;
    std::string_view strRest = strPort.substr(strPrefix.size());
    nBaud = nDefaultBaud;
    if (const std::size_t nAt = strRest.rfind('@'); nAt != std::string_view::npos)
    {
        const std::string_view strBaud = strRest.substr(nAt + 1);
        unsigned nValue = 0;
        const auto [pEnd, ec] = std::from_chars(strBaud.data(), strBaud.data() + strBaud.size(), nValue);
        if (ec != std::errc() || pEnd != strBaud.data() + strBaud.size() || !CSerialDevice::IsKnownBaud(nValue))
            return false;
        nBaud = nValue;
        strRest = strRest.substr(0, nAt);
    }
    if (strRest.empty())
        return false;
    strDevice = std::string(strRest);
    return true;
}

namespace
{
// A bootloader has no lines for a cable.
constexpr CPortLines kBootloaderLines{"an Arduino's bootloader", 0, 0, PortKind::Arduino};
constexpr CPortLines kWiringLines{"the Mega 2560's bootloader", 0, 0, PortKind::Wiring};
constexpr CPortLines kAvr109Lines{"an AVR109 bootloader", 0, 0, PortKind::Avr109};

// The serial ports named pszFirst* or pszSecond* in /dev, each after pszPrefix.
std::vector<std::string> DevicePorts(const char* pszPrefix, const char* pszFirst, const char* pszSecond)
{
    std::vector<std::string> ports;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/dev", ec))
    {
        const std::string strName = entry.path().filename().string();
        if (strName.rfind(pszFirst, 0) == 0 || (pszSecond && strName.rfind(pszSecond, 0) == 0))
            ports.push_back(std::string(pszPrefix) + entry.path().string());
    }
    std::sort(ports.begin(), ports.end());
    return ports;
}

// The serial ports a board shows up as: its own USB (ttyACM) or a USB serial chip (ttyUSB).
std::vector<std::string> SerialPorts(std::string& strNone)
{
    std::vector<std::string> ports = DevicePorts(BootloaderPort::kPrefix, "ttyACM", "ttyUSB");
    if (ports.empty())
        strNone = "(no serial port for an Arduino's bootloader: no /dev/ttyACM* or /dev/ttyUSB*)";
    return ports;
}

// A Mega 2560 shows up through its USB serial chip (an ATmega16U2: ttyACM; a clone's CH340: ttyUSB).
std::vector<std::string> WiringPorts(std::string& strNone)
{
    std::vector<std::string> ports = DevicePorts(BootloaderPort::kWiringPrefix, "ttyACM", "ttyUSB");
    if (ports.empty())
        strNone = "(no serial port for the Mega 2560's bootloader: no /dev/ttyACM* or /dev/ttyUSB*)";
    return ports;
}

// A Leonardo's USB is the AVR's own: always a ttyACM.
std::vector<std::string> Avr109Ports(std::string& strNone)
{
    std::vector<std::string> ports = DevicePorts(BootloaderPort::kAvr109Prefix, "ttyACM", nullptr);
    if (ports.empty())
        strNone = "(no serial port for an AVR109 bootloader: no /dev/ttyACM*)";
    return ports;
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
