#include "UpdiPort.h"

#include "PortKind.h"
#include "SerialDevice.h"

#include <algorithm>
#include <charconv>
#include <filesystem>

bool UpdiPort::Parse(std::string_view strPort, std::string& strDevice, unsigned& nBaud)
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
// One wire, no lines for a cable.
constexpr CPortLines kUpdiLines{"a SerialUPDI adapter", 0, 0, PortKind::Updi};

// The serial ports a USB serial adapter shows up as (a CH340, CP2102 or FT232R: ttyUSB; a board's own USB: ttyACM).
std::vector<std::string> SerialPorts(std::string& strNone)
{
    std::vector<std::string> ports;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/dev", ec))
    {
        const std::string strName = entry.path().filename().string();
        if (strName.rfind("ttyUSB", 0) == 0 || strName.rfind("ttyACM", 0) == 0)
            ports.push_back(std::string(UpdiPort::kPrefix) + entry.path().string());
    }
    std::sort(ports.begin(), ports.end());
    if (ports.empty())
        strNone = "(no serial port for a SerialUPDI adapter: no /dev/ttyUSB* or /dev/ttyACM*)";
    return ports;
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
