#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The one Intel HEX reader: the flash loader, the EEPROM's files and a fuse
// file's flash all read a HEX text through it, so that a file one of them
// takes none of them refuses, with the same words.
//
// What it takes is what the original flash loader always took, since that is
// what users' files have been written for:
// - a record is ':', the byte count, the 16-bit address, the type, the data
//   and the check sum, each byte two hexadecimal digits of either case;
// - anything that is not ':' between records is passed over (line ends,
//   blanks, comments), but the next ':' must come within 254 characters of
//   the last check sum digit (within 255 of the start for the first): a text
//   with no record in reach is not HEX;
// - 00 data, 01 the end (required; nothing after it is read), 02 and 04 set
//   the base of the addresses that follow (segment times 16, or bits 16 and
//   up); any other type (03, 05 start addresses, 06 and up) is checked and
//   passed over;
// - without a linear base (04) a data record may not run past offset FFFF:
//   the addresses of a 16-bit or segmented file would wrap;
// - a byte given twice must be given the same value both times.

// Where the records go: one memory's bytes.
class CHexSink
{
public:
    virtual ~CHexSink() = default;
    // The value a record before gave the byte at nAddress; nullopt when none did.
    virtual std::optional<std::uint8_t> Given(std::uint32_t nAddress) const = 0;
    // Stores one data record of nCount (1 to 255) bytes, read on line nLine.
    // False, storing nothing, with the memory's own words in strError when it
    // does not fit.
    virtual bool Store(std::uint32_t nAddress, const std::uint8_t* pData, unsigned nCount, unsigned nLine,
                       std::string& strError) = 0;
};

namespace IntelHex
{
inline constexpr std::uint8_t kNotADigit = 0xFF;
inline constexpr const char* kNotHexFormat = "File not intel hex format\n";
inline constexpr const char* kChecksumError = "Check sum error";
// Behind kNotHexFormat when not even the first record is in reach.
inline constexpr const char* kFormatsExpected =
    "(nor a Motorola S-record with lines starting S0 to S9, an ELF file as avr-gcc builds it, or raw binary "
    "in a file named *.bin)";

// The value of '0'..'9', 'A'..'F' and 'a'..'f'; kNotADigit for any other character.
std::uint8_t DigitValue(char c);

// Reads the nLength bytes at pText into sink. True when the end record was
// read; false with one message in strError, the records before the faulty one
// stored. Reads nothing past the text and nothing after the end record.
bool Read(const std::uint8_t* pText, std::uint32_t nLength, CHexSink& sink, std::string& strError);
}  // namespace IntelHex

// The lines that gave a memory's bytes, for the refusal of a byte given two
// values: every reader of a format that can give a byte twice keeps one.
class CGivenLines
{
public:
    void Add(std::uint32_t nAddress, std::uint32_t nCount, unsigned nLine) { m_records.push_back({nAddress, nCount, nLine}); }
    // The line of the last record that gave nAddress; 0 when none did.
    unsigned LineOf(std::uint32_t nAddress) const;
    void Clear() { m_records.clear(); }

private:
    struct CRecord
    {
        std::uint32_t nAddress;
        std::uint32_t nCount;
        unsigned nLine;
    };
    std::vector<CRecord> m_records;
};

// The first of nCount bytes for nAddress on that a record before gave another
// value (fnGiven as CHexSink::Given); nullopt when none is. Checked before a
// record is stored, so that the refusal leaves the memory as it was.
template <typename GivenFn>
std::optional<std::uint32_t> FirstSecondValue(const GivenFn& fnGiven, std::uint32_t nAddress, const std::uint8_t* pData,
                                              std::size_t nCount)
{
    for (std::size_t k = 0; k < nCount; ++k)
    {
        const std::uint32_t a = nAddress + static_cast<std::uint32_t>(k);
        const std::optional<std::uint8_t> byGiven = fnGiven(a);
        if (byGiven && *byGiven != pData[k])
            return a;
    }
    return std::nullopt;
}

// The refusal of a byte given two values, as every reader words it.
std::string TwoValuesText(std::uint32_t nAddress, std::uint8_t byFirst, unsigned nFirstLine, std::uint8_t bySecond,
                          unsigned nSecondLine);
