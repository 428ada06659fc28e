#pragma once

#include <cstdint>

// The bytes of the STK500 version 2 protocol as the Arduino Mega 2560's
// bootloader ("wiring") speaks it: a message is kMessageStart, a sequence
// number, the body's size (16 bits, high byte first), kToken, the body, and
// the XOR of every byte before it. The answer carries the same sequence
// number; its body starts with the command and a status.
namespace Stk500v2 {

inline constexpr std::uint8_t kMessageStart = 0x1B;
inline constexpr std::uint8_t kToken = 0x0E;

inline constexpr std::uint8_t kSignOn = 0x01;
inline constexpr std::uint8_t kSetParameter = 0x02;
inline constexpr std::uint8_t kGetParameter = 0x03;
inline constexpr std::uint8_t kLoadAddress = 0x06;
inline constexpr std::uint8_t kEnterProgmodeIsp = 0x10;
inline constexpr std::uint8_t kLeaveProgmodeIsp = 0x11;
inline constexpr std::uint8_t kChipEraseIsp = 0x12;
inline constexpr std::uint8_t kProgramFlashIsp = 0x13;
inline constexpr std::uint8_t kReadFlashIsp = 0x14;
inline constexpr std::uint8_t kProgramEepromIsp = 0x15;
inline constexpr std::uint8_t kReadEepromIsp = 0x16;
inline constexpr std::uint8_t kReadSignatureIsp = 0x1B;

inline constexpr std::uint8_t kStatusOk = 0x00;
inline constexpr std::uint8_t kStatusTimeout = 0x80;
inline constexpr std::uint8_t kStatusFailed = 0xC0;
inline constexpr std::uint8_t kStatusChecksumError = 0xC1;
inline constexpr std::uint8_t kStatusUnknown = 0xC9;
// The answer's command byte when the other end's checksum did not match.
inline constexpr std::uint8_t kAnswerChecksumError = 0xB0;

inline constexpr std::uint8_t kParamHardwareVersion = 0x90;
inline constexpr std::uint8_t kParamSoftwareMajor = 0x91;
inline constexpr std::uint8_t kParamSoftwareMinor = 0x92;

// LOAD_ADDRESS's bit 31: a programmer sends Load Extended Address (4D) to a
// part past 64 K words before the next block; the bootloader shifts it out.
inline constexpr std::uint32_t kExtendedAddressFlag = 0x80000000u;

// ENTER_PROGMODE_ISP's parameters for an ISP programmer (the bootloader takes
// them without looking): timeout, stabilising delay, command delay, sync
// loops, byte delay, poll value, poll index, Programming Enable.
inline constexpr std::uint8_t kEnterProgmodeBody[] = {kEnterProgmodeIsp, 0xC8, 0x64, 0x19, 0x20, 0x00,
                                                      0x53,              0x03, 0xAC, 0x53, 0x00, 0x00};
// LEAVE_PROGMODE_ISP's pre- and post-delay (ms).
inline constexpr std::uint8_t kLeaveProgmodeBody[] = {kLeaveProgmodeIsp, 0x01, 0x01};
// PROGRAM_*_ISP's mode (page mode, RDY/BSY polling, write the page), its
// delay, and the ISP instructions load page, write page, read; poll values.
inline constexpr std::uint8_t kPageMode = 0xC1;
inline constexpr std::uint8_t kPageDelayMs = 0x0A;
inline constexpr std::uint8_t kFlashInstructions[] = {0x40, 0x4C, 0x20};
inline constexpr std::uint8_t kEepromInstructions[] = {0xC1, 0xC2, 0xA0};
inline constexpr std::uint8_t kReadSignatureInstruction = 0x30;
// The header before a PROGRAM_*_ISP block's bytes, and the largest block the
// bootloader's buffer takes.
inline constexpr unsigned kProgramHeaderBytes = 10;
inline constexpr unsigned kMaxBlockBytes = 256;

}  // namespace Stk500v2
