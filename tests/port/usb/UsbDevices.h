#pragma once

// The programmers on the emulated bus and their firmware, shared by the
// libusb-1.0 and libusb 0.1 faces of the emulation (UsbEmulation.h tells its
// knobs). Every call holds Mutex().

#include "UsbEmulation.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

namespace UsbEmulation
{
// What a call can meet, as each face names it in its own codes.
enum class Failure { None, NoDevice, Access, Busy, Io };

struct CDeviceFacts
{
    std::uint16_t nVendor;
    std::uint16_t nProduct;
    std::uint16_t nRelease;    // bcdDevice
    std::string strManufacturer;  // string 1
    std::string strProduct;       // string 2
    std::string strSerial;        // string 3; empty: the device has none
    std::uint8_t nBus;
    std::uint8_t nAddress;
};

std::recursive_mutex& Mutex();

// The devices on the bus now (a vanished one is no longer counted), by index.
std::size_t DeviceCount();
// Device nDevice of all ever listed; false when it is no longer on the bus.
bool Present(std::size_t nDevice);
const CDeviceFacts& Facts(std::size_t nDevice);
// The index of the nth present device.
std::size_t PresentDevice(std::size_t nIndex);

Failure Open(std::size_t nDevice);
void Close(std::size_t nDevice);
Failure Claim(std::size_t nDevice);
// A control transfer; the bytes moved, or a failure.
int Control(std::size_t nDevice, std::uint8_t byRequestType, std::uint8_t byRequest, std::uint16_t nValue,
            std::uint16_t nIndex, unsigned char* pData, std::uint16_t nLength, Failure& failure);
// String descriptor nIndex (1..3); false when the device has none.
bool String(std::size_t nDevice, int nIndex, std::string& str);

void State(KorvexUsbEmulState& state);
unsigned long Requests(KorvexUsbEmulRequest* pRequests, unsigned long nMax);
void Reset();
}  // namespace UsbEmulation
