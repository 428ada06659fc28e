#pragma once

#include <string>
#include <string_view>

// An Arduino's bootloader on the board's serial port, named
// "arduino:DEVICE[@BAUD]": "arduino:/dev/ttyACM0", "arduino:/dev/ttyUSB0@57600".
// Its row of the catalog (kArduinoPortKind) builds no port of pins: the
// session hands the burner a programmer for it (a bootloader programmer).
namespace BootloaderPort
{
inline constexpr const char* kPrefix = "arduino:";
// optiboot's, on the Uno and the newer Nano.
inline constexpr unsigned kDefaultBaud = 115200;

// The device and the baud of a name of this kind; false when it is not one
// (no device, or a baud that is not a number the serial port takes).
bool Parse(std::string_view strPort, std::string& strDevice, unsigned& nBaud);
}  // namespace BootloaderPort
