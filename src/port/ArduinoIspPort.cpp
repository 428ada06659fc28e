#include "ArduinoIspPort.h"

#include "PortKind.h"
#include "SerialPortName.h"

bool ArduinoIspPort::Parse(std::string_view strPort, std::string& strDevice, unsigned& nBaud)
{
    return SerialPortName::Parse(strPort, kPrefix, kDefaultBaud, strDevice, nBaud);
}

namespace
{
// The sketch's ISP pins are its own: no lines for a cable.
constexpr CPortLines kArduinoIspLines{"an Arduino as ISP", 0, 0, PortKind::ArduinoIsp};
}  // namespace

const CPortKind kArduinoIspPortKind{
    PortKind::ArduinoIsp,
    {"arduinoisp:DEVICE[@BAUD]", nullptr, nullptr},
    "arduinoisp:DEVICE[@BAUD]: an Arduino running the ArduinoISP sketch, on its serial port (19200 baud unless "
    "given; the sketch clocks SCK itself)",
    "an Arduino as ISP",
    "the Arduino as ISP on ",
    nullptr,
    kArduinoIspLines,
    "line",
    "An Arduino as ISP (--port arduinoisp:DEVICE): its wiring is fixed, there is no cable to choose",
    [](std::string_view strPort) {
        std::string strDevice;
        unsigned nBaud = 0;
        return ArduinoIspPort::Parse(strPort, strDevice, nBaud);
    },
    [](std::string& strNone) {
        return SerialPortName::List(ArduinoIspPort::kPrefix,
                                    "(no serial port for an Arduino as ISP: no /dev/ttyACM* or /dev/ttyUSB*)", strNone);
    },
    nullptr,
    true,
};
