#pragma once

#include <string>
#include <string_view>

// A SerialUPDI adapter (a USB serial chip with a resistor between TX and RX)
// on its serial port, named "updi:DEVICE[@BAUD]": "updi:/dev/ttyUSB0",
// "updi:/dev/ttyUSB0@230400". Its row of the catalog (kUpdiPortKind) builds
// no port of pins: the session hands the burner a UPDI programmer for it.
namespace UpdiPort
{
inline constexpr const char* kPrefix = "updi:";
// The UPDI's own default; every UPDI part takes it on any clock.
inline constexpr unsigned kDefaultBaud = 115200;

// The device and the baud of a name of this kind; false when it is not one
// (no device, or a baud that is not a number the serial port takes).
bool Parse(std::string_view strPort, std::string& strDevice, unsigned& nBaud);
}  // namespace UpdiPort
