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

// A value as "0x" and at least nDigits upper-case hex digits ("0x1F", "0x0C00").
inline std::string HexValue(unsigned n, int nDigits)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string str;
    for (; n != 0; n >>= 4)
        str.insert(str.begin(), kDigits[n & 0x0F]);
    if (str.size() < static_cast<std::size_t>(nDigits))
        str.insert(0, static_cast<std::size_t>(nDigits) - str.size(), '0');
    return "0x" + str;
}

// The low nWidth bits of a byte, the highest first ("0110").
inline std::string BitsOf(std::uint8_t byValue, int nWidth)
{
    std::string str;
    for (int n = nWidth - 1; n >= 0; --n)
        str += (byValue >> n) & 1 ? '1' : '0';
    return str;
}
