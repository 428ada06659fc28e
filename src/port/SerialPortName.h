#pragma once

#include <string>
#include <string_view>
#include <vector>

// The names of the kinds of port that are a serial port, "PREFIX:DEVICE[@BAUD]"
// ("arduino:/dev/ttyACM0", "arduinoisp:/dev/ttyUSB0@19200"), and the serial
// ports a board shows up as.
namespace SerialPortName
{
// The device and the baud (nDefaultBaud when none is given) of a name that
// starts with strPrefix; false when it is not one (no device, or a baud that
// is not a number the serial port takes).
bool Parse(std::string_view strPort, std::string_view strPrefix, unsigned nDefaultBaud, std::string& strDevice,
           unsigned& nBaud);

// The serial ports a board shows up as, each named with strPrefix: its own
// USB (ttyACM) or a USB serial chip (ttyUSB). With none, strNone is pszNone.
std::vector<std::string> List(std::string_view strPrefix, const char* pszNone, std::string& strNone);
}  // namespace SerialPortName
