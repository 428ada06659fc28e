#include "IntelHexWriter.h"
#include "HexText.h"

#include <cstdio>

namespace
{
constexpr std::size_t kRecordBytes = 16;
constexpr std::uint8_t kErased = 0xFF;
constexpr std::uint8_t kTypeData = 0x00;

void AppendByte(std::string& strOut, std::uint8_t by, unsigned& nSum)
{
    strOut += HexByte(by);
    nSum += by;
}
}  // namespace

std::string FormatIntelHex(const std::uint8_t* pData, std::size_t nSize, ErasedTail tail)
{
    std::size_t nEnd = nSize;
    while (tail == ErasedTail::LeaveOut && nEnd > 0 && pData[nEnd - 1] == kErased)
        --nEnd;

    std::string strOut;
    for (std::size_t nAddress = 0; nAddress < nEnd; nAddress += kRecordBytes)
    {
        const std::size_t nCount = nEnd - nAddress < kRecordBytes ? nEnd - nAddress : kRecordBytes;
        unsigned nSum = 0;
        strOut += ':';
        AppendByte(strOut, static_cast<std::uint8_t>(nCount), nSum);
        AppendByte(strOut, static_cast<std::uint8_t>(nAddress >> 8), nSum);
        AppendByte(strOut, static_cast<std::uint8_t>(nAddress & 0xFF), nSum);
        AppendByte(strOut, kTypeData, nSum);
        for (std::size_t k = 0; k < nCount; ++k)
            AppendByte(strOut, pData[nAddress + k], nSum);
        unsigned nIgnored = 0;
        AppendByte(strOut, static_cast<std::uint8_t>((0x100 - (nSum & 0xFF)) & 0xFF), nIgnored);
        strOut += '\n';
    }
    strOut += ":00000001FF\n";
    return strOut;
}
