#pragma once

#include <cstdint>
#include <string>

// A byte as the system has always written one: two upper-case hex digits
// ("%02X"), in every message, trace and file it writes.
inline std::string HexByte(std::uint8_t by)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    return {kDigits[by >> 4], kDigits[by & 0x0F]};
}
