#include "FileReaders.h"
#include "IntelHexReader.h"

// Motorola S-record: "S", a type digit, then hexadecimal digit pairs: the
// count of the bytes that follow it, the address (2, 3 or 4 bytes), the data
// and a check sum, the ones' complement of the low byte of the sum of count,
// address and data.
//
//   S0  header (address 0000), read and checked, its text not used
//   S1  S2  S3   data at a 16-, 24- or 32-bit address
//   S5  S6       the number of data records so far (16 or 24 bits)
//   S7  S8  S9   the end, with a start address of 32, 24 or 16 bits
//
// The end record is optional: srec_cat, for one, ends a file on its count
// record, and others simply stop after the data. Every record is checked as
// it comes, a count record against the data records before it, so a file cut
// inside a record, or missing records a count record counts, is refused.
namespace FileReaders
{
namespace
{
// Address bytes of each type; 0 for the reserved S4.
constexpr int kAddressBytes[10] = {2, 2, 3, 4, 0, 2, 3, 4, 3, 2};
}  // namespace

bool ReadSRecord(const std::string& strPath, const std::string& strText, CMemoryImage& image,
                 const char* pszMemory, std::string& strError)
{
    bool bEnd = false;
    std::uint32_t nDataRecords = 0;
    std::vector<std::uint8_t> bytes;
    CGivenLines given;
    const bool bRead = ForEachLine(strText, [&](const std::string& strLine, unsigned nLine) {
        if (bEnd || IsBlank(strLine))
            return true;
        const std::string strAt = "\"" + strPath + "\" line " + std::to_string(nLine) + ": ";
        const int nType = strLine.size() >= 2 && strLine[0] == 'S' && strLine[1] >= '0' && strLine[1] <= '9'
                              ? strLine[1] - '0'
                              : -1;
        if (nType < 0 || kAddressBytes[nType] == 0 || !HexBytes(strLine, 2, bytes) || bytes.empty())
        {
            strError = strAt + "not an S-record (S0, S1, S2, S3, S5, S6, S7, S8 or S9 and hexadecimal digits).";
            return false;
        }
        const std::size_t nAddressBytes = static_cast<std::size_t>(kAddressBytes[nType]);
        if (bytes[0] != bytes.size() - 1)
        {
            strError = strAt + "the record's byte count (" + Hex(bytes[0], 2) + ") says " +
                       std::to_string(bytes[0]) + " bytes follow it, but " + std::to_string(bytes.size() - 1) +
                       " do.";
            return false;
        }
        if (bytes.size() < 2 + nAddressBytes)
        {
            strError = strAt + "an S" + std::to_string(nType) + " record needs " + std::to_string(nAddressBytes) +
                       " address bytes and a check sum, it has " + std::to_string(bytes.size() - 1) + " bytes.";
            return false;
        }
        unsigned nSum = 0;
        for (std::size_t i = 0; i + 1 < bytes.size(); ++i)
            nSum += bytes[i];
        const std::uint8_t nNeeded = static_cast<std::uint8_t>(~nSum);
        if (nNeeded != bytes.back())
        {
            strError = strAt + "the record's check sum is " + Hex(bytes.back(), 2) + ", its bytes need " +
                       Hex(nNeeded, 2) + ".";
            return false;
        }
        std::uint32_t nAddress = 0;
        for (std::size_t i = 0; i < nAddressBytes; ++i)
            nAddress = nAddress << 8 | bytes[1 + i];
        const std::uint8_t* pData = bytes.data() + 1 + nAddressBytes;
        const std::size_t nCount = bytes.size() - 2 - nAddressBytes;
        switch (nType)
        {
        case 1:
        case 2:
        case 3:
        {
            ++nDataRecords;
            const auto fnGiven = [&image](std::uint32_t a) {
                return image.IsDefined(a) ? std::optional<std::uint8_t>(image.Byte(a)) : std::nullopt;
            };
            if (const std::optional<std::uint32_t> nTwice = FirstSecondValue(fnGiven, nAddress, pData, nCount))
            {
                strError = TwoValuesText(*nTwice, image.Byte(*nTwice), given.LineOf(*nTwice), pData[*nTwice - nAddress],
                                         nLine);
                return false;
            }
            if (!image.Store(nAddress, pData, nCount))
            {
                strError = strAt + PastImageText(nCount, nAddress, image, pszMemory);
                return false;
            }
            given.Add(nAddress, static_cast<std::uint32_t>(nCount), nLine);
            return true;
        }
        case 5:
        case 6:
            if (nCount != 0)
            {
                strError = strAt + "a count record (S5, S6) holds the count alone; this one has " +
                           std::to_string(nCount) + (nCount == 1 ? " byte" : " bytes") + " more.";
                return false;
            }
            if (nAddress != nDataRecords)
            {
                strError = strAt + "the count record says " + std::to_string(nAddress) +
                           " data records, the file has " + std::to_string(nDataRecords) +
                           " before it: records are missing or repeated.";
                return false;
            }
            return true;
        case 7:
        case 8:
        case 9:
            bEnd = true;
            return true;
        default:
            return true;  // the header
        }
    });
    return bRead;
}
}  // namespace FileReaders
