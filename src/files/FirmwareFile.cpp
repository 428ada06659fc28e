#include "FirmwareFile.h"

#include "IntelHexWriter.h"
#include "OutputFile.h"
#include "RegularFile.h"
#include "SRecordWriter.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace
{
// Far above any firmware file for these parts, ELF with its debugging
// sections included; a larger file is not one.
constexpr std::uint64_t kMaxFileBytes = 64ull * 1024 * 1024;

std::string Lower(std::string str)
{
    std::transform(str.begin(), str.end(), str.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return str;
}

// The extension of the file name, lower case, with its dot; "" when none.
std::string Extension(const std::string& strPath)
{
    const std::size_t nSlash = strPath.find_last_of('/');
    const std::size_t nDot = strPath.find_last_of('.');
    if (nDot == std::string::npos || (nSlash != std::string::npos && nDot < nSlash))
        return {};
    return Lower(strPath.substr(nDot));
}

const char* MemoryName(Memory memory)
{
    return memory == Memory::Flash ? "flash" : "EEPROM";
}

CMemoryImage& ImageOf(CFirmwareFile& file, Memory memory)
{
    return memory == Memory::Flash ? file.flash : file.eeprom;
}

std::uint8_t Digit(char c)
{
    if (c >= '0' && c <= '9')
        return static_cast<std::uint8_t>(c - '0');
    if (c >= 'A' && c <= 'F')
        return static_cast<std::uint8_t>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f')
        return static_cast<std::uint8_t>(c - 'a' + 10);
    return 0xFF;
}

// The bytes of a line of hexadecimal digit pairs from nFirst on, trailing
// blanks and a carriage return left out; false on an odd count or a non-digit.
bool HexBytes(const std::string& strLine, std::size_t nFirst, std::vector<std::uint8_t>& bytes)
{
    std::size_t nEnd = strLine.size();
    while (nEnd > nFirst && std::isspace(static_cast<unsigned char>(strLine[nEnd - 1])))
        --nEnd;
    if ((nEnd - nFirst) % 2 != 0)
        return false;
    bytes.clear();
    for (std::size_t i = nFirst; i < nEnd; i += 2)
    {
        const std::uint8_t nHigh = Digit(strLine[i]);
        const std::uint8_t nLow = Digit(strLine[i + 1]);
        if (nHigh == 0xFF || nLow == 0xFF)
            return false;
        bytes.push_back(static_cast<std::uint8_t>(nHigh << 4 | nLow));
    }
    return true;
}

std::string Hex(std::uint32_t nValue, int nDigits)
{
    char sz[16];
    std::snprintf(sz, sizeof sz, "%0*X", nDigits, static_cast<unsigned>(nValue));
    return sz;
}

// Splits the text at line ends, keeping each line's number from 1.
template <typename Fn>
bool ForEachLine(const std::string& strText, Fn fn)
{
    std::size_t nStart = 0;
    for (unsigned nLine = 1; nStart < strText.size(); ++nLine)
    {
        std::size_t nEnd = strText.find('\n', nStart);
        if (nEnd == std::string::npos)
            nEnd = strText.size();
        if (!fn(strText.substr(nStart, nEnd - nStart), nLine))
            return false;
        nStart = nEnd + 1;
    }
    return true;
}

bool IsBlank(const std::string& strLine)
{
    return std::all_of(strLine.begin(), strLine.end(), [](unsigned char c) { return std::isspace(c); });
}

bool ReadIntelHex(const std::string& strPath, const std::string& strText, CMemoryImage& image,
                  const char* pszMemory, std::string& strError)
{
    std::uint32_t nBase = 0;
    bool bEnd = false;
    std::vector<std::uint8_t> bytes;
    const bool bRead = ForEachLine(strText, [&](const std::string& strLine, unsigned nLine) {
        if (bEnd || IsBlank(strLine))
            return true;
        const std::string strAt = "\"" + strPath + "\" line " + std::to_string(nLine) + ": ";
        if (strLine[0] != ':' || !HexBytes(strLine, 1, bytes) || bytes.size() < 5 ||
            bytes.size() != 5u + bytes[0])
        {
            strError = strAt + "not an Intel HEX record.";
            return false;
        }
        std::uint8_t nSum = 0;
        for (std::size_t i = 0; i + 1 < bytes.size(); ++i)
            nSum = static_cast<std::uint8_t>(nSum + bytes[i]);
        const std::uint8_t nNeeded = static_cast<std::uint8_t>(0x100 - nSum);
        if (nNeeded != bytes.back())
        {
            strError = strAt + "the record's check sum is " + Hex(bytes.back(), 2) + ", its bytes need " +
                       Hex(nNeeded, 2) + ".";
            return false;
        }
        const std::uint8_t nCount = bytes[0];
        const std::uint32_t nOffset = static_cast<std::uint32_t>(bytes[1]) << 8 | bytes[2];
        const std::uint8_t* pData = bytes.data() + 4;
        switch (bytes[3])
        {
        case 0x00:
        {
            const std::uint32_t nAddress = nBase + nOffset;
            if (!image.Store(nAddress, pData, nCount))
            {
                strError = strAt + "the data at " + Hex(nAddress, 4) + " run past the " +
                           std::to_string(image.Size() / 1024) + " KB a " + pszMemory + " image holds.";
                return false;
            }
            return true;
        }
        case 0x01:
            bEnd = true;
            return true;
        case 0x02:
        case 0x04:
            if (nCount != 2)
                break;
            nBase = (static_cast<std::uint32_t>(pData[0]) << 8 | pData[1]) << (bytes[3] == 0x02 ? 4 : 16);
            return true;
        case 0x03:
        case 0x05:
            return true;  // a start address: nothing for a chip's memory
        default:
            break;
        }
        strError = strAt + "record type " + Hex(bytes[3], 2) + " with " + std::to_string(nCount) +
                   " bytes is not an Intel HEX record.";
        return false;
    });
    if (!bRead)
        return false;
    if (!bEnd)
    {
        strError = "\"" + strPath + "\" ends without the Intel HEX end record (:00000001FF): it may be cut short.";
        return false;
    }
    return true;
}

bool ReadBinary(const std::string& strPath, const std::string& strText, CMemoryImage& image, const char* pszMemory,
                std::string& strError)
{
    if (!image.Store(0, reinterpret_cast<const std::uint8_t*>(strText.data()), strText.size()))
    {
        strError = "\"" + strPath + "\" is " + std::to_string(strText.size()) + " bytes long, more than the " +
                   std::to_string(image.Size() / 1024) + " KB a " + pszMemory + " image holds.";
        return false;
    }
    return true;
}

bool ReadSRecord(const std::string& strPath, const std::string& strText, CMemoryImage& image, const char* pszMemory,
                 std::string& strError);
bool ReadElf(const std::string& strPath, const std::string& strText, CFirmwareFile& file, std::string& strError);
}  // namespace

const char* FileFormatName(FileFormat format)
{
    switch (format)
    {
    case FileFormat::IntelHex:
        return "Intel HEX";
    case FileFormat::SRecord:
        return "S-record";
    case FileFormat::Binary:
        return "raw binary";
    case FileFormat::Elf:
        return "ELF";
    }
    return "";
}

bool ReadFirmwareFile(const std::string& strPath, Memory memory, CFirmwareFile& file, std::string& strError)
{
    std::string strText;
    CFileFault fault;
    if (!ReadRegularFile(strPath, strText, fault))
    {
        strError = "Cannot read \"" + strPath + "\": " + fault.Reason() + ".";
        return false;
    }
    if (strText.size() > kMaxFileBytes)
    {
        strError = "\"" + strPath + "\" is " + std::to_string(strText.size()) +
                   " bytes long, far more than any firmware file for these chips: check that this is the right file.";
        return false;
    }
    file = CFirmwareFile{};
    CMemoryImage& image = ImageOf(file, memory);
    const char* pszMemory = MemoryName(memory);

    std::size_t nFirst = 0;
    while (nFirst < strText.size() && std::isspace(static_cast<unsigned char>(strText[nFirst])))
        ++nFirst;
    if (strText.compare(0, 4, "\x7f" "ELF") == 0)
    {
        file.format = FileFormat::Elf;
        return ReadElf(strPath, strText, file, strError);
    }
    if (Extension(strPath) == ".bin")
    {
        file.format = FileFormat::Binary;
        return ReadBinary(strPath, strText, image, pszMemory, strError);
    }
    if (nFirst < strText.size() && strText[nFirst] == ':')
    {
        file.format = FileFormat::IntelHex;
        return ReadIntelHex(strPath, strText, image, pszMemory, strError);
    }
    if (nFirst + 1 < strText.size() && strText[nFirst] == 'S' && strText[nFirst + 1] >= '0' &&
        strText[nFirst + 1] <= '9')
    {
        file.format = FileFormat::SRecord;
        return ReadSRecord(strPath, strText, image, pszMemory, strError);
    }
    strError = "\"" + strPath +
               "\" is not a file this program reads: expected Intel HEX (lines starting with ':'), Motorola "
               "S-record (lines starting with S0 to S9), an ELF file as avr-gcc builds it, or raw binary in a "
               "file named *.bin.";
    return false;
}

FileFormat OutputFormatFor(const std::string& strPath)
{
    const std::string strExtension = Extension(strPath);
    if (strExtension == ".srec" || strExtension == ".s19" || strExtension == ".s28" || strExtension == ".s37")
        return FileFormat::SRecord;
    if (strExtension == ".bin")
        return FileFormat::Binary;
    return FileFormat::IntelHex;
}

bool WriteMemoryFile(const std::string& strPath, const std::uint8_t* pData, std::size_t nSize, std::string& strError)
{
    COutputFile output;
    if (!output.Create(strPath, strError))
        return false;
    switch (OutputFormatFor(strPath))
    {
    case FileFormat::SRecord:
    {
        const std::string strExtension = Extension(strPath);
        const int nAddressBytes = strExtension == ".s37" ? 4 : strExtension == ".s28" ? 3 : 2;
        const std::string strOut = FormatSRecord(pData, nSize, nAddressBytes);
        return output.Commit(strOut.data(), strOut.size(), strError);
    }
    case FileFormat::Binary:
        return output.Commit(pData, nSize, strError);
    default:
    {
        const std::string strOut = FormatIntelHex(pData, nSize);
        return output.Commit(strOut.data(), strOut.size(), strError);
    }
    }
}

namespace
{
bool ReadSRecord(const std::string& strPath, const std::string&, CMemoryImage&, const char*, std::string& strError)
{
    strError = "\"" + strPath + "\": S-record files are not read yet.";
    return false;
}

bool ReadElf(const std::string& strPath, const std::string&, CFirmwareFile&, std::string& strError)
{
    strError = "\"" + strPath + "\": ELF files are not read yet.";
    return false;
}
}  // namespace
