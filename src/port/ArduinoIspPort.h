#pragma once

#include <string>
#include <string_view>

// An Arduino running the ArduinoISP sketch ("Arduino as ISP"), on the
// Arduino's serial port, named "arduinoisp:DEVICE[@BAUD]":
// "arduinoisp:/dev/ttyACM0", "arduinoisp:/dev/ttyUSB0@19200". Its row of the
// catalog (kArduinoIspPortKind) builds no port of pins: the sketch clocks the
// ISP instructions itself, and the session hands the burner a programmer for it.
namespace ArduinoIspPort
{
inline constexpr const char* kPrefix = "arduinoisp:";
// The sketch's own (its Serial.begin).
inline constexpr unsigned kDefaultBaud = 19200;

// The device and the baud of a name of this kind; false when it is not one.
bool Parse(std::string_view strPort, std::string& strDevice, unsigned& nBaud);
}  // namespace ArduinoIspPort
