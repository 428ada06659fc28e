#include "IntelHexReader.h"

#include <cstdio>

namespace
{
// Characters a record-mark search may look at, counting the one it starts on:
// the first ':' within 255 characters of the start of the text, the next ':'
// within 254 of the previous record's last checksum digit.
constexpr std::uint32_t kMarkSearchLength = 255;

enum : std::uint8_t
{
    kTypeData = 0x00,
    kTypeEnd = 0x01,
    kTypeExtendedSegment = 0x02,
    kTypeExtendedLinear = 0x04,
};

// Counts the lines of the text as the reader moves on through it, so that a
// record's line costs no second pass over the text before it.
class CLineCounter
{
public:
    explicit CLineCounter(const std::uint8_t* pText) : m_pText(pText) {}
    // The line, counted from 1, that holds nOffset; nOffset never goes back.
    unsigned LineAt(std::uint32_t nOffset)
    {
        for (; m_nCounted < nOffset; ++m_nCounted)
            if (m_pText[m_nCounted] == '\n')
                ++m_nLine;
        return m_nLine;
    }

private:
    const std::uint8_t* m_pText;
    std::uint32_t m_nCounted = 0;
    unsigned m_nLine = 1;
};
}  // namespace

namespace IntelHex
{
std::uint8_t DigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return static_cast<std::uint8_t>(c - '0');
    if (c >= 'A' && c <= 'F')
        return static_cast<std::uint8_t>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f')
        return static_cast<std::uint8_t>(c - 'a' + 10);
    return kNotADigit;
}

bool Read(const std::uint8_t* pText, std::uint32_t nLength, CHexSink& sink, std::string& strError)
{
    const std::uint32_t nEnd = nLength;
    std::uint32_t p = 0;
    std::uint8_t data[256];
    bool bFirstRecord = true;
    CLineCounter lines(pText);
    CGivenLines given;
    // The address the last extended address record set; whether it was a
    // linear one (type 04), whose 32-bit addresses run on past an offset of FFFF.
    std::uint32_t nBase = 0;
    bool bLinear = false;
    for (;;)
    {
        const std::uint32_t nSearchEnd = nEnd - p < kMarkSearchLength ? nEnd : p + kMarkSearchLength;
        while (p < nSearchEnd && pText[p] != ':')
            ++p;
        if (p == nSearchEnd)
        {
            // Not one record: the file may be of no format this program reads.
            // After a record this is also a text cut short before its end record.
            strError = bFirstRecord ? std::string(kNotHexFormat) + kFormatsExpected : kNotHexFormat;
            return false;
        }
        bFirstRecord = false;

        // Each field byte is two digits; a record cut short by the end of the
        // text or holding a non-digit is not a HEX record.
        std::uint32_t q = p + 1;
        auto ReadByte = [&](std::uint8_t& nByte) {
            if (nEnd - q < 2)
                return false;
            const std::uint8_t nHigh = DigitValue(static_cast<char>(pText[q]));
            const std::uint8_t nLow = DigitValue(static_cast<char>(pText[q + 1]));
            if (nHigh == kNotADigit || nLow == kNotADigit)
                return false;
            nByte = static_cast<std::uint8_t>(nHigh << 4 | nLow);
            q += 2;
            return true;
        };

        std::uint8_t nCount = 0, nAddressHigh = 0, nAddressLow = 0, nType = 0, nChecksum = 0;
        bool bRead = ReadByte(nCount) && ReadByte(nAddressHigh) && ReadByte(nAddressLow) && ReadByte(nType);
        for (unsigned k = 0; bRead && k < nCount; ++k)
            bRead = ReadByte(data[k]);
        bRead = bRead && ReadByte(nChecksum);
        if (!bRead)
        {
            strError = kNotHexFormat;
            return false;
        }
        const unsigned nLine = lines.LineAt(p);
        p = q - 1;

        std::uint8_t nSum = static_cast<std::uint8_t>(nCount + nAddressHigh + nAddressLow + nType);
        for (unsigned k = 0; k < nCount; ++k)
            nSum = static_cast<std::uint8_t>(nSum + data[k]);
        const std::uint8_t nNeeded = static_cast<std::uint8_t>(0x100 - nSum);
        char szText[256];
        if (nNeeded != nChecksum)
        {
            std::snprintf(szText, sizeof szText, "%s\nin line %u: the record's check sum is %02X, its bytes need %02X.",
                          kChecksumError, nLine, nChecksum, nNeeded);
            strError = szText;
            return false;
        }

        const std::uint32_t nOffset = static_cast<std::uint32_t>(nAddressHigh) << 8 | nAddressLow;
        if (nType == kTypeData && nCount > 0)
        {
            // Without an extended linear address record the 16-bit offset
            // cannot run on past FFFF: a segment's addresses wrap to its start.
            if (!bLinear && nOffset + nCount > 0x10000)
            {
                if (nBase == 0)
                    std::snprintf(szText, sizeof szText,
                                  "%sin line %u: the data record at %04X with %u bytes runs past address FFFF, the "
                                  "end of the 64 KB that a HEX file without extended address records reaches.",
                                  kNotHexFormat, nLine, static_cast<unsigned>(nOffset), static_cast<unsigned>(nCount));
                else
                    std::snprintf(szText, sizeof szText,
                                  "%sin line %u: the data record at %04X with %u bytes runs past offset FFFF of the "
                                  "segment at %X, where its addresses would wrap to the segment's start.",
                                  kNotHexFormat, nLine, static_cast<unsigned>(nOffset), static_cast<unsigned>(nCount),
                                  static_cast<unsigned>(nBase));
                strError = szText;
                return false;
            }
            const std::uint32_t nAddress = nBase + nOffset;
            const auto fnGiven = [&sink](std::uint32_t a) { return sink.Given(a); };
            if (const std::optional<std::uint32_t> nTwice = FirstSecondValue(fnGiven, nAddress, data, nCount))
            {
                strError = TwoValuesText(*nTwice, *sink.Given(*nTwice), given.LineOf(*nTwice),
                                         data[*nTwice - nAddress], nLine);
                return false;
            }
            if (!sink.Store(nAddress, data, nCount, nLine, strError))
                return false;
            given.Add(nAddress, nCount, nLine);
        }
        if (nType == kTypeEnd)
            return true;
        if (nType == kTypeExtendedSegment || nType == kTypeExtendedLinear)
        {
            if (nCount != 2)
            {
                // Its address would be a guess: the data that follows could land anywhere.
                std::snprintf(szText, sizeof szText,
                              "%sin line %u: the extended address record (type %02X) holds %u byte%s; it needs 2.",
                              kNotHexFormat, nLine, static_cast<unsigned>(nType), static_cast<unsigned>(nCount),
                              nCount == 1 ? "" : "s");
                strError = szText;
                return false;
            }
            const std::uint32_t nValue = static_cast<std::uint32_t>(data[0]) << 8 | data[1];
            bLinear = nType == kTypeExtendedLinear;
            nBase = bLinear ? nValue << 16 : nValue << 4;
        }
    }
}
}  // namespace IntelHex

unsigned CGivenLines::LineOf(std::uint32_t nAddress) const
{
    for (auto it = m_records.rbegin(); it != m_records.rend(); ++it)
        if (nAddress >= it->nAddress && nAddress - it->nAddress < it->nCount)
            return it->nLine;
    return 0;
}

std::string TwoValuesText(std::uint32_t nAddress, std::uint8_t byFirst, unsigned nFirstLine, std::uint8_t bySecond,
                          unsigned nSecondLine)
{
    char szText[320];
    std::snprintf(szText, sizeof szText,
                  "Error! The file gives the byte at address %X two values: %02X in line %u and %02X in line %u. A "
                  "byte holds one value, so the file does not say what to write there: check how it was made "
                  "(two files merged over each other, a record written twice).",
                  static_cast<unsigned>(nAddress), byFirst, nFirstLine, bySecond, nSecondLine);
    return szText;
}
