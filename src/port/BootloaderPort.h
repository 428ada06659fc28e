#pragma once

#include <string>
#include <string_view>

// An Arduino's bootloader on the board's serial port, named
// "arduino:DEVICE[@BAUD]": "arduino:/dev/ttyACM0", "arduino:/dev/ttyUSB0@57600";
// the Mega 2560's "wiring:DEVICE[@BAUD]", the Leonardo's "avr109:DEVICE[@BAUD]".
// Their rows of the catalog (kArduinoPortKind, kWiringPortKind,
// kAvr109PortKind) build no port of pins: the session hands the burner a
// programmer for each (a bootloader programmer).
namespace BootloaderPort
{
inline constexpr const char* kPrefix = "arduino:";
// optiboot's, on the Uno and the newer Nano.
inline constexpr unsigned kDefaultBaud = 115200;
// The Mega 2560's STK500 v2 bootloader.
inline constexpr const char* kWiringPrefix = "wiring:";
inline constexpr unsigned kWiringDefaultBaud = 115200;
// Caterina's port is USB: the baud is the host's alone, and the peer's default.
inline constexpr const char* kAvr109Prefix = "avr109:";
inline constexpr unsigned kAvr109DefaultBaud = 57600;

// The device and the baud of a name of this kind; false when it is not one
// (no device, or a baud that is not a number the serial port takes).
bool Parse(std::string_view strPort, std::string& strDevice, unsigned& nBaud);
// The same for the kind named pszPrefix, nDefaultBaud without "@BAUD".
bool Parse(std::string_view strPort, const char* pszPrefix, unsigned nDefaultBaud, std::string& strDevice,
           unsigned& nBaud);
}  // namespace BootloaderPort
