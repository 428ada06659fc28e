#pragma once

#include <cstdint>
#include <string>

// One byte in or out at a 16-bit I/O address: the only thing CParallelPort needs
// from whatever stands behind it (the simulated ports, Linux ppdev, x86 IN/OUT).
class PortIo
{
public:
    virtual ~PortIo() = default;

    virtual std::uint8_t In(std::uint16_t wAddress) = 0;
    virtual void Out(std::uint16_t wAddress, std::uint8_t byValue) = 0;

    // Makes the port whose data register is at wBase reachable for one device
    // operation. Returns an empty string when it is, otherwise a message for the
    // user that names the port, the system's reason and what to do about it.
    virtual std::string Claim(std::uint16_t wBase) = 0;
    // Gives the port back after the operation. Lines keep their levels.
    virtual void Release() = 0;
};
