#include "BootloaderPort.h"

#include "PortKind.h"
#include "SerialDevice.h"

#include <algorithm>
#include <charconv>
#include <filesystem>

bool BootloaderPort::Parse(std::string_view strPort, std::string& strDevice, unsigned& nBaud)
{
    if (strPort.substr(0, std::string_view(kPrefix).size()) != kPrefix)
        return false;
    std::string_view strRest = strPort.substr(std::string_view(kPrefix).size());
    nBaud = kDefaultBaud;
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

// The serial ports a board shows up as: its own USB (ttyACM) or a USB serial chip (ttyUSB).
std::vector<std::string> SerialPorts(std::string& strNone)
{
    std::vector<std::string> ports;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/dev", ec))
    {
        const std::string strName = entry.path().filename().string();
        if (strName.rfind("ttyACM", 0) == 0 || strName.rfind("ttyUSB", 0) == 0)
            ports.push_back(std::string(BootloaderPort::kPrefix) + entry.path().string());
    }
    std::sort(ports.begin(), ports.end());
    if (ports.empty())
        strNone = "(no serial port for an Arduino's bootloader: no /dev/ttyACM* or /dev/ttyUSB*)";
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
};
