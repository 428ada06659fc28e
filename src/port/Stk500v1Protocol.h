#pragma once

#include <cstdint>

// The bytes of the STK500 version 1 protocol as the ArduinoISP sketch and the
// Arduino bootloaders (optiboot, ATmegaBOOT) speak it: a command, its
// arguments and kCrcEop; the answer kInSync, any data, kOk.
namespace Stk500v1 {

inline constexpr std::uint8_t kCrcEop = 0x20;  // Sync_CRC_EOP: ends every frame
inline constexpr std::uint8_t kInSync = 0x14;
inline constexpr std::uint8_t kNoSync = 0x15;   // the frame did not end with kCrcEop
inline constexpr std::uint8_t kOk = 0x10;
inline constexpr std::uint8_t kFailed = 0x11;
inline constexpr std::uint8_t kUnknown = 0x12;

inline constexpr std::uint8_t kGetSync = 0x30;
inline constexpr std::uint8_t kGetParameter = 0x41;
inline constexpr std::uint8_t kSetDevice = 0x42;
inline constexpr std::uint8_t kSetDeviceExt = 0x45;
inline constexpr std::uint8_t kEnterProgmode = 0x50;
inline constexpr std::uint8_t kLeaveProgmode = 0x51;
inline constexpr std::uint8_t kLoadAddress = 0x55;
inline constexpr std::uint8_t kUniversal = 0x56;
inline constexpr std::uint8_t kProgPage = 0x64;
inline constexpr std::uint8_t kReadPage = 0x74;
inline constexpr std::uint8_t kReadSign = 0x75;

inline constexpr std::uint8_t kMemoryFlash = 'F';
inline constexpr std::uint8_t kMemoryEeprom = 'E';

inline constexpr std::uint8_t kParmHardwareVersion = 0x80;
inline constexpr std::uint8_t kParmSoftwareMajor = 0x81;
inline constexpr std::uint8_t kParmSoftwareMinor = 0x82;
// The programming mode: the ArduinoISP sketch answers 'S' (serial
// programming); a bootloader answers a constant of its own (optiboot 3,
// ATmegaBOOT 0).
inline constexpr std::uint8_t kParmProgMode = 0x93;
inline constexpr std::uint8_t kProgModeSerial = 'S';

// SET_DEVICE's 20 parameter bytes; the ArduinoISP sketch reads the flash page
// size (bytes 12-13), the EEPROM size (14-15) and the flash size (16-19), all
// big-endian.
inline constexpr int kSetDeviceBytes = 20;
inline constexpr int kSetDevicePageSize = 12;
inline constexpr int kSetDeviceEepromSize = 14;
inline constexpr int kSetDeviceFlashSize = 16;
// SET_DEVICE_EXT's 5 bytes (its own length counted) as the sketch takes them.
inline constexpr int kSetDeviceExtBytes = 5;

// The ISP instruction Load Extended Address (4D 00 ext 00): the flash's 64 K
// word half, for parts past 128 KB. ArduinoISP hands it to the chip; optiboot
// takes it as its own.
inline constexpr std::uint8_t kLoadExtendedAddress = 0x4D;
// The largest block PROG_PAGE and READ_PAGE carry.
inline constexpr unsigned kMaxBlockBytes = 256;

}  // namespace Stk500v1
