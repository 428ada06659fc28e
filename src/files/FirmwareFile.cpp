#include "FirmwareFile.h"

#include "FileReaders.h"
#include "IntelHexReader.h"
#include "IntelHexWriter.h"
#include "RegularFile.h"
#include "SRecordWriter.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace
{
// Far above any firmware file for these parts, an ELF with its debugging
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

// "a flash image", "an EEPROM image".
const char* Article(const char* pszMemory)
{
    return pszMemory[0] == 'E' ? "an " : "a ";
}

const char* MemoryName(Memory memory)
{
    return memory == Memory::Flash ? "flash" : "EEPROM";
}
}  // namespace

namespace FileReaders
{
std::string Hex(std::uint32_t nValue, int nDigits)
{
    char sz[16];
    std::snprintf(sz, sizeof sz, "%0*X", nDigits, static_cast<unsigned>(nValue));
    return sz;
}

bool HexBytes(const std::string& strLine, std::size_t nFirst, std::vector<std::uint8_t>& bytes)
{
    std::size_t nEnd = strLine.size();
    while (nEnd > nFirst && std::isspace(static_cast<unsigned char>(strLine[nEnd - 1])))
        --nEnd;
    if (nEnd < nFirst || (nEnd - nFirst) % 2 != 0)
        return false;
    bytes.clear();
    for (std::size_t i = nFirst; i < nEnd; i += 2)
    {
        const int nHigh = std::isxdigit(static_cast<unsigned char>(strLine[i]));
        const int nLow = std::isxdigit(static_cast<unsigned char>(strLine[i + 1]));
        if (!nHigh || !nLow)
            return false;
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(strLine.substr(i, 2), nullptr, 16)));
    }
    return true;
}

std::string PastImageText(std::size_t nCount, std::uint32_t nAddress, const CMemoryImage& image,
                          const char* pszMemory)
{
    std::string strText = "the " + std::to_string(nCount) + " bytes at " + Hex(nAddress, 4) + " run past the " +
                          std::to_string(image.Size() / 1024) + " KB " + Article(pszMemory) + pszMemory +
                          " image holds.";
    // avr-gcc's EEPROM section is linked at 0x810000; avr-objcopy -j .eeprom
    // alone keeps that load address.
    if (nAddress >= 0x810000 && nAddress < 0x820000)
        strText += " Addresses from 810000 on are avr-gcc's EEPROM section: convert the ELF file with avr-objcopy "
                   "-j .eeprom --change-section-lma .eeprom=0, or give the ELF file itself.";
    else if (nAddress >= 0x800000)
        strText += " Addresses from 800000 on are avr-gcc's SRAM, EEPROM, fuse and lock sections: convert the "
                   "ELF file with avr-objcopy -j for the memory's sections alone, or give the ELF file itself.";
    return strText;
}

bool IsBlank(const std::string& strLine)
{
    return std::all_of(strLine.begin(), strLine.end(), [](unsigned char c) { return std::isspace(c); });
}

bool ForEachLine(const std::string& strText, const std::function<bool(const std::string&, unsigned)>& fn)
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

bool ReadIntelHex(const std::string& strPath, const std::string& strText, CMemoryImage& image,
                  const char* pszMemory, std::string& strError)
{
    // A memory image's side of the one HEX reader.
    class CImageSink : public CHexSink
    {
    public:
        CImageSink(CMemoryImage& image, const std::string& strPath, const char* pszMemory)
            : m_image(image), m_strPath(strPath), m_pszMemory(pszMemory)
        {
        }
        std::optional<std::uint8_t> Given(std::uint32_t nAddress) const override
        {
            return m_image.IsDefined(nAddress) ? std::optional<std::uint8_t>(m_image.Byte(nAddress)) : std::nullopt;
        }
        bool Store(std::uint32_t nAddress, const std::uint8_t* pData, unsigned nCount, unsigned nLine,
                   std::string& strError) override
        {
            if (m_image.Store(nAddress, pData, nCount))
                return true;
            strError = "\"" + m_strPath + "\" line " + std::to_string(nLine) + ": " +
                       PastImageText(nCount, nAddress, m_image, m_pszMemory);
            return false;
        }

    private:
        CMemoryImage& m_image;
        const std::string& m_strPath;
        const char* m_pszMemory;
    } sink(image, strPath, pszMemory);
    // ReadFirmwareFile takes no file past 64 MB: the length fits.
    return IntelHex::Read(reinterpret_cast<const std::uint8_t*>(strText.data()),
                          static_cast<std::uint32_t>(strText.size()), sink, strError);
}

bool ReadBinary(const std::string& strPath, const std::string& strContent, CMemoryImage& image,
                const char* pszMemory, std::string& strError)
{
    if (strContent.empty())
    {
        strError = "\"" + strPath + "\" is empty: there is nothing to write.";
        return false;
    }
    if (!image.Store(0, reinterpret_cast<const std::uint8_t*>(strContent.data()), strContent.size()))
    {
        strError = "\"" + strPath + "\" is " + std::to_string(strContent.size()) + " bytes long, more than the " +
                   std::to_string(image.Size() / 1024) + " KB " + Article(pszMemory) + pszMemory + " image holds.";
        return false;
    }
    return true;
}
}  // namespace FileReaders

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

std::optional<FileFormat> DetectFileFormat(const std::string& strPath, const char* pHead, std::size_t nHead)
{
    if (nHead >= 4 && std::memcmp(pHead, "\x7f" "ELF", 4) == 0)
        return FileFormat::Elf;
    if (Extension(strPath) == ".bin")
        return FileFormat::Binary;
    std::size_t nFirst = 0;
    while (nFirst < nHead && std::isspace(static_cast<unsigned char>(pHead[nFirst])))
        ++nFirst;
    if (nFirst < nHead && pHead[nFirst] == ':')
        return FileFormat::IntelHex;
    if (nFirst + 1 < nHead && pHead[nFirst] == 'S' && std::isdigit(static_cast<unsigned char>(pHead[nFirst + 1])))
        return FileFormat::SRecord;
    return std::nullopt;
}

bool ParseFirmwareFile(const std::string& strPath, const std::string& strContent, Memory memory, CFirmwareFile& file,
                       std::string& strError)
{
    file = CFirmwareFile{};
    CMemoryImage& image = memory == Memory::Flash ? file.flash : file.eeprom;
    const char* pszMemory = MemoryName(memory);
    // Any text of no other format goes to the HEX reader, which passes over
    // what stands before the first record (a comment line) and has its own
    // words for a file of no format this program reads.
    const FileFormat format = DetectFileFormat(strPath, strContent.data(), std::min<std::size_t>(strContent.size(), 64))
                                  .value_or(FileFormat::IntelHex);
    file.format = format;
    switch (format)
    {
    case FileFormat::Elf:
        return FileReaders::ReadElf(strPath, strContent, file, strError);
    case FileFormat::Binary:
        return FileReaders::ReadBinary(strPath, strContent, image, pszMemory, strError);
    case FileFormat::IntelHex:
        return FileReaders::ReadIntelHex(strPath, strContent, image, pszMemory, strError);
    case FileFormat::SRecord:
        return FileReaders::ReadSRecord(strPath, strContent, image, pszMemory, strError);
    }
    return false;
}

bool ReadFirmwareFile(const std::string& strPath, Memory memory, CFirmwareFile& file, std::string& strError)
{
    CRegularFile input;
    CFileFault fault;
    std::uint64_t nLength = 0;
    if (!input.Open(strPath, fault))
    {
        strError = "Cannot read \"" + strPath + "\": " + fault.Reason() + ".";
        return false;
    }
    if (!input.Size(nLength))
    {
        strError = "Cannot read \"" + strPath + "\": " + std::strerror(errno) + ".";
        return false;
    }
    if (nLength > kMaxFileBytes)
    {
        strError = "\"" + strPath + "\" is " + std::to_string(nLength) +
                   " bytes long, far more than any firmware file for these chips: check that this is the right file.";
        return false;
    }
    std::string strContent(static_cast<std::size_t>(nLength), '\0');
    const std::ptrdiff_t nRead = input.Read(strContent.data(), strContent.size());
    if (nRead < 0)
    {
        strError = "Cannot read \"" + strPath + "\": " + std::strerror(errno) + ".";
        return false;
    }
    if (static_cast<std::size_t>(nRead) != strContent.size())
    {
        strError = "Cannot read \"" + strPath + "\": the file ended after " + std::to_string(nRead) + " of " +
                   std::to_string(strContent.size()) + " bytes; it may have been changed while it was read.";
        return false;
    }
    return ParseFirmwareFile(strPath, strContent, memory, file, strError);
}

std::string CheckFileFits(const std::string& strPath, const CFirmwareFile& file, Memory memory, std::uint32_t nBytes,
                          const std::string& strMemory)
{
    const CMemoryImage& image = memory == Memory::Flash ? file.flash : file.eeprom;
    if (image.DefinedEnd() <= nBytes)
        return {};
    const std::string& strSection = memory == Memory::Flash ? file.flashEndSection : file.eepromEndSection;
    const std::string strWhat = strSection.empty() ? "its data" : "its section " + strSection;
    return "\"" + strPath + "\" does not fit " + strMemory + ": " + strWhat + " reach" +
           (strSection.empty() ? "" : "es") + " " + MemoryName(memory) + " address 0x" +
           FileReaders::Hex(image.DefinedEnd() - 1, 4) + ", the " + MemoryName(memory) + " ends at 0x" +
           FileReaders::Hex(nBytes - 1, 4) + ".\nCheck that the file was built for this part.";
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

std::string FormatMemoryFile(const std::string& strPath, const std::uint8_t* pData, std::size_t nSize,
                             ErasedTail tail)
{
    switch (OutputFormatFor(strPath))
    {
    case FileFormat::SRecord:
    {
        const std::string strExtension = Extension(strPath);
        return FormatSRecord(pData, nSize, strExtension == ".s37" ? 4 : strExtension == ".s28" ? 3 : 2, tail);
    }
    case FileFormat::Binary:
        return std::string(reinterpret_cast<const char*>(pData), nSize);
    default:
        return FormatIntelHex(pData, nSize, tail);
    }
}
