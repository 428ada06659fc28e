#pragma once

// The USB ids, request numbers and constants of the USBasp and USBtinyISP
// firmware, as the devices define them: the links speak them, and the test
// suite's libusb emulation answers them (the peer checks both).

#include <cstdint>

namespace UsbaspFirmware
{
constexpr std::uint16_t kVendor = 0x16C0;
constexpr std::uint16_t kProduct = 0x05DC;
constexpr std::uint16_t kOldVendor = 0x03EB;
constexpr std::uint16_t kOldProduct = 0xC7B4;
constexpr const char* kManufacturer = "www.fischl.de";
constexpr const char* kProductName = "USBasp";

constexpr std::uint8_t kConnect = 1;
constexpr std::uint8_t kDisconnect = 2;
constexpr std::uint8_t kTransmit = 3;
constexpr std::uint8_t kReadFlash = 4;
constexpr std::uint8_t kEnableProg = 5;
constexpr std::uint8_t kWriteFlash = 6;
constexpr std::uint8_t kReadEeprom = 7;
constexpr std::uint8_t kWriteEeprom = 8;
constexpr std::uint8_t kSetLongAddress = 9;
constexpr std::uint8_t kSetIspSck = 10;
constexpr std::uint8_t kGetCapabilities = 127;

constexpr std::uint8_t kBlockFirst = 1;
constexpr std::uint8_t kBlockLast = 2;
constexpr std::uint32_t kCapTpi = 0x01;
constexpr std::uint32_t kCap3Mhz = 1u << 24;  // option 13 (3 MHz) is there

// SETISPSCK options: 0 the firmware's own (375 kHz), 1..7 software SPI,
// 8..12 the hardware SPI of its 12 MHz ATmega8, 13 3 MHz on some firmware.
constexpr std::uint8_t kSckAuto = 0;
constexpr std::uint8_t kSck8Khz = 5;
constexpr std::uint8_t kSck3Mhz = 13;
constexpr unsigned long kSckHz[] = {375000, 500,    1000,   2000,   4000,    8000,    16000,
                                    32000,  93750,  187500, 375000, 750000, 1500000, 3000000};
// The ISP instructions' waits of the firmware: clockWait() units of 320 us.
constexpr long long kClockWaitNs = 320'000;
constexpr int kEnableTries = 32;
}  // namespace UsbaspFirmware

namespace UsbtinyFirmware
{
constexpr std::uint16_t kVendor = 0x1781;
constexpr std::uint16_t kProduct = 0x0C9F;
constexpr const char* kProductName = "USBtinyISP";

constexpr std::uint8_t kEcho = 0;
constexpr std::uint8_t kPowerUp = 5;
constexpr std::uint8_t kPowerDown = 6;
constexpr std::uint8_t kSpi = 7;
constexpr std::uint8_t kPollBytes = 8;
constexpr std::uint8_t kFlashRead = 9;
constexpr std::uint8_t kFlashWrite = 10;
constexpr std::uint8_t kEepromRead = 11;
constexpr std::uint8_t kEepromWrite = 12;

// The firmware counts the bytes of an IN answer in a byte: a FLASH_READ or
// EEPROM_READ answers at most this many, whatever wLength asks.
constexpr std::uint16_t kMaxInBytes = 255;
}  // namespace UsbtinyFirmware
