#include "SRecordWriter.h"
#include "HexText.h"

#include <cstdio>
#include <vector>

namespace
{
constexpr std::size_t kRecordBytes = 16;

// One record: type digit, the count byte, address, data and check sum (the
// ones' complement of the sum of count, address and data bytes).
std::string Record(char cType, std::uint32_t nAddress, int nAddressBytes, const std::uint8_t* pData,
                   std::size_t nCount)
{
    std::vector<std::uint8_t> bytes;
    bytes.push_back(static_cast<std::uint8_t>(nAddressBytes + nCount + 1));
    for (int i = nAddressBytes - 1; i >= 0; --i)
        bytes.push_back(static_cast<std::uint8_t>(nAddress >> (8 * i)));
    bytes.insert(bytes.end(), pData, pData + nCount);
    unsigned nSum = 0;
    for (std::uint8_t by : bytes)
        nSum += by;
    bytes.push_back(static_cast<std::uint8_t>(~nSum));

    std::string strOut = {'S', cType};
    for (std::uint8_t by : bytes)
        strOut += HexByte(by);
    return strOut + '\n';
}
}  // namespace

std::string FormatSRecord(const std::uint8_t* pData, std::size_t nSize, int nAddressBytes, ErasedTail tail)
{
    const std::size_t nEnd = ErasedTailEnd(pData, nSize, tail);
    if (nEnd > 0x10000 && nAddressBytes < 3)
        nAddressBytes = 3;

    static constexpr std::uint8_t kHeader[] = {'k', 'o', 'r', 'v', 'e', 'x', 'b', 'u', 'r', 'n', 'e', 'r'};
    const char cData = static_cast<char>('0' + nAddressBytes - 1);
    const char cEnd = static_cast<char>('0' + 11 - nAddressBytes);
    std::string strOut = Record('0', 0, 2, kHeader, sizeof kHeader);
    std::uint32_t nRecords = 0;
    for (std::size_t nAddress = 0; nAddress < nEnd; nAddress += kRecordBytes, ++nRecords)
    {
        const std::size_t nCount = nEnd - nAddress < kRecordBytes ? nEnd - nAddress : kRecordBytes;
        strOut += Record(cData, static_cast<std::uint32_t>(nAddress), nAddressBytes, pData + nAddress, nCount);
    }
    if (nRecords <= 0xFFFF)
        strOut += Record('5', nRecords, 2, nullptr, 0);
    else
        strOut += Record('6', nRecords, 3, nullptr, 0);
    strOut += Record(cEnd, 0, nAddressBytes, nullptr, 0);
    return strOut;
}
