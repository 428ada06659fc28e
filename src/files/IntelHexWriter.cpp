#include "IntelHexWriter.h"
#include "HexText.h"

#include <algorithm>
#include <cstdio>

namespace
{
constexpr std::size_t kRecordBytes = 16;
constexpr std::uint8_t kTypeData = 0x00;
constexpr std::uint8_t kTypeExtendedLinear = 0x04;

void AppendByte(std::string& strOut, std::uint8_t by, unsigned& nSum)
{
    strOut += HexByte(by);
    nSum += by;
}
}  // namespace

std::string FormatIntelHex(const std::uint8_t* pData, std::size_t nSize, ErasedTail tail)
{
    const std::size_t nEnd = ErasedTailEnd(pData, nSize, tail);

    std::string strOut;
    auto AppendRecord = [&](std::size_t nOffset, std::uint8_t nType, const std::uint8_t* pBytes, std::size_t nCount) {
        unsigned nSum = 0;
        strOut += ':';
        AppendByte(strOut, static_cast<std::uint8_t>(nCount), nSum);
        AppendByte(strOut, static_cast<std::uint8_t>(nOffset >> 8 & 0xFF), nSum);
        AppendByte(strOut, static_cast<std::uint8_t>(nOffset & 0xFF), nSum);
        AppendByte(strOut, nType, nSum);
        for (std::size_t k = 0; k < nCount; ++k)
            AppendByte(strOut, pBytes[k], nSum);
        unsigned nIgnored = 0;
        AppendByte(strOut, static_cast<std::uint8_t>((0x100 - (nSum & 0xFF)) & 0xFF), nIgnored);
        strOut += '\n';
    };
    // Records of 16 bytes from 0 never straddle a 64 KB boundary: the
    // extended linear address goes before the first record past each one.
    for (std::size_t nAddress = 0; nAddress < nEnd; nAddress += kRecordBytes)
    {
        if (nAddress != 0 && (nAddress & 0xFFFF) == 0)
        {
            const std::uint8_t abyUpper[2] = {static_cast<std::uint8_t>(nAddress >> 24 & 0xFF),
                                              static_cast<std::uint8_t>(nAddress >> 16 & 0xFF)};
            AppendRecord(0, kTypeExtendedLinear, abyUpper, 2);
        }
        AppendRecord(nAddress, kTypeData, pData + nAddress, std::min(nEnd - nAddress, kRecordBytes));
    }
    strOut += ":00000001FF\n";
    return strOut;
}
