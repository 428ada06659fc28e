#pragma once

#include <array>
#include <cstdint>

// The AVR serial programming instructions as the programmer sends them: four
// bytes each, the data of a read arriving with the fourth (hex; a = address
// bits, i = data in, o = data out, x = don't care).
//
//   Programming Enable               AC 53 xx xx   the 0x53 echoes back with the third byte
//   Chip Erase                       AC 80 xx xx
//   Load Extended Address byte       4D 00 ee 00   bits 23..16 of the word address (past 128 KB)
//   Read Program Memory low / high   20 / 28  aa aa  o
//   Load Program Memory Page l / h   40 / 48  xx aa  i
//   Write Program Memory Page        4C aa aa xx
//   Read EEPROM Memory               A0 0a aa o    address bits as the part's EEPROM needs
//   Write EEPROM Memory              C0 0a aa i
//   Load EEPROM Memory Page          C1 00 0a i    a: the byte within the 4-byte page
//   Write EEPROM Memory Page         C2 0a aa xx   (the parts with an EEPROM page)
//   Write Lock bits                  AC E0 xx i    (111x xxxx in the second byte; the
//                                                 ATtiny26: AC 1111 11ii xx xx, Memories.h)
//   Write fuse low / high / ext      AC A0 / A8 / A4  xx i
//   Read Lock bits                   58 00 xx o
//   Read fuse low / high / ext       50 00 / 58 08 / 50 08  xx o
//   Read Signature byte n            30 xx n o     n = 0..2
//   Read calibration byte            38 xx 00 o
//   Poll RDY/BSY                     F0 00 xx o    bit 0 is 1 while busy
//
// The simulated chip decodes these on its own (SimulatedChip.cpp) and does
// not use this table, so that a wrong encoding here shows up as a chip that
// does not answer rather than as two sides agreeing on the same mistake.
namespace Isp
{
using Instruction = std::array<std::uint8_t, 4>;

inline constexpr int kEchoIndex = 2;  // the echo comes back while the third byte goes out
inline constexpr int kReadIndex = 3;  // a read instruction's data arrives with the fourth byte
inline constexpr int kWriteIndex = 3;  // a write instruction's data goes with the fourth byte

// The address bytes of an instruction: the high and the low byte of a word
// or byte address.
constexpr std::uint8_t High(unsigned nAddress)
{
    return static_cast<std::uint8_t>(nAddress >> 8);
}
constexpr std::uint8_t Low(unsigned nAddress)
{
    return static_cast<std::uint8_t>(nAddress & 0xFF);
}
// The first byte of the instructions that change the chip's state: the second
// byte picks which.
inline constexpr std::uint8_t kAccess = 0xAC;
inline constexpr std::uint8_t kEcho = 0x53;

inline constexpr Instruction ProgrammingEnable{kAccess, kEcho, 0x00, 0x00};
inline constexpr Instruction ChipErase{kAccess, 0x80, 0x00, 0x00};

inline constexpr std::uint8_t kReadLow = 0x20;
inline constexpr std::uint8_t kReadHigh = 0x28;
inline constexpr std::uint8_t kLoadLow = 0x40;
inline constexpr std::uint8_t kLoadHigh = 0x48;
inline constexpr std::uint8_t kWritePage = 0x4C;
// Selects the flash's 64 K-word half for the reads, page writes and the
// verify that follow, on a part of more than 128 KB.
inline constexpr std::uint8_t kLoadExtendedAddress = 0x4D;
constexpr Instruction LoadExtendedAddress(std::uint8_t byExtended)
{
    return {kLoadExtendedAddress, 0x00, byExtended, 0x00};
}

inline constexpr std::uint8_t kReadEeprom = 0xA0;
inline constexpr std::uint8_t kWriteEeprom = 0xC0;
inline constexpr std::uint8_t kLoadEepromPage = 0xC1;
inline constexpr std::uint8_t kWriteEepromPage = 0xC2;

inline constexpr Instruction WriteLock1{kAccess, 0xE0, 0x00, 0xFE};  // LB1 programmed
inline constexpr Instruction WriteLock2{kAccess, 0xE0, 0x00, 0xFC};  // LB1 and LB2 programmed
// The whole lock byte: its 0 bits are programmed, its 1 bits left as they are.
constexpr Instruction WriteLockByte(std::uint8_t byLock)
{
    return {kAccess, WriteLock1[1], 0x00, byLock};
}
// The second byte of a fuse write, after kAccess.
inline constexpr std::uint8_t kWriteFuseLow = 0xA0;
inline constexpr std::uint8_t kWriteFuseHigh = 0xA8;
inline constexpr std::uint8_t kWriteFuseExt = 0xA4;

inline constexpr Instruction ReadLock{0x58, 0x00, 0x00, 0x00};
inline constexpr Instruction ReadFuseLow{0x50, 0x00, 0x00, 0x00};
inline constexpr Instruction ReadFuseHigh{0x58, 0x08, 0x00, 0x00};
inline constexpr Instruction ReadFuseExt{0x50, 0x08, 0x00, 0x00};
inline constexpr std::uint8_t kReadSignature = 0x30;  // the third byte numbers the signature byte
inline constexpr int kSignatureBytes = 3;
inline constexpr std::uint8_t kReadCalibration = 0x38;
// LB2 and LB1 in the lock byte; both programmed (0) forbid reading the memories.
inline constexpr std::uint8_t kLockBits = 0x03;
inline constexpr std::uint8_t kReadLocked = 0x00;

inline constexpr Instruction PollReady{0xF0, 0x00, 0x00, 0x00};
inline constexpr std::uint8_t kBusyBit = 0x01;
}  // namespace Isp
