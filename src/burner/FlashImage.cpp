#include "FlashImage.h"
#include "HexText.h"

#include "FirmwareFile.h"
#include "RegularFile.h"
#include "Panel.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

static_assert(kMaxFlashBytes <= kFlashFileBytes, "a firmware file must hold the largest flash");

namespace
{
constexpr const char* kNotHexFormat = "File not intel hex format\n";
constexpr const char* kFormatsExpected =
    "(nor a Motorola S-record with lines starting S0 to S9, an ELF file as avr-gcc builds it, or raw binary "
    "in a file named *.bin)";
constexpr const char* kChecksumError = "Check sum error";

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

// "the 16 KB flash of the ATmega163", or of the largest part when none is known.
std::string FlashOf(const CPart* pPart)
{
    if (!pPart)
        return "the flash of any part here (" + std::to_string(kMaxFlashBytes / 1024) + " KB at most)";
    return "the " + std::to_string(pPart->nFlashBytes / 1024) + " KB flash of the " + pPart->pszName;
}

std::string TooLongText(const std::string& strWhat, unsigned long long nLength, const CPart* pPart)
{
    return strWhat + " is " + std::to_string(nLength) + " bytes long; the loader takes HEX files of at most " +
           std::to_string(CFlashImage::kTextSize) + " bytes.\nA HEX file for " + FlashOf(pPart) +
           " is far smaller: check that this is the right file.";
}

// The message for a data record that lands past the address window.
std::string PastWindowText(std::uint32_t nLine, std::uint32_t nAddress, unsigned nCount, const CPart* pPart)
{
    char szText[256];
    std::snprintf(szText, sizeof szText,
                  ": in line %u the data record at %X with %u byte%s reaches address %llX, past %X, the end of "
                  "the largest flash (%u KB) this loader holds.",
                  static_cast<unsigned>(nLine), static_cast<unsigned>(nAddress), nCount, nCount == 1 ? "" : "s",
                  static_cast<unsigned long long>(nAddress) + nCount - 1, static_cast<unsigned>(CFlashImage::kWindowSize - 1),
                  static_cast<unsigned>(CFlashImage::kWindowSize / 1024));
    return "Error! The Hex File does not fit " + FlashOf(pPart) + szText +
           "\nCheck that this is the right file.";
}

// The line of the text that holds offset nOffset, counted from 1.
std::uint32_t LineAt(const std::uint8_t* pText, std::uint32_t nOffset)
{
    std::uint32_t nLine = 1;
    for (std::uint32_t i = 0; i < nOffset; ++i)
        if (pText[i] == '\n')
            ++nLine;
    return nLine;
}

// The bytes of a file's start that tell its format.
constexpr std::uint32_t kFormatHeadBytes = 64;

// An S-record, ELF or raw binary file; anything else goes to the HEX parser,
// which has its own words for a file that is not HEX.
bool IsOtherFormat(const std::string& strPath, const char* pHead, std::size_t nHead)
{
    const std::optional<FileFormat> format = DetectFileFormat(strPath, pHead, nHead);
    return format && *format != FileFormat::IntelHex;
}

std::string FileErrorText(const char* szVerb, const std::string& strPath, const std::string& strCause)
{
    return std::string("Cannot ") + szVerb + " \"" + strPath + "\": " + strCause +
           ".\nCheck the file name and that you may read the file.";
}
}  // namespace

CFlashImage::CFlashImage(CPanel& panel) : m_hexPanel(panel) {}

std::uint8_t CFlashImage::HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return static_cast<std::uint8_t>(c - '0');
    if (c >= 'A' && c <= 'F')
        return static_cast<std::uint8_t>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f')
        return static_cast<std::uint8_t>(c - 'a' + 10);
    return kNotADigit;
}

int CFlashImage::StoreRecord(std::uint32_t nAddress, const std::uint8_t* pData, std::uint8_t nCount)
{
    return StoreBytes(nAddress, pData, nCount);
}

int CFlashImage::StoreBytes(std::uint32_t nAddress, const std::uint8_t* pData, std::uint32_t nCount)
{
    if (nCount == 0 || nAddress >= kWindowSize || kWindowSize - nAddress < nCount)
        return 0;
    std::memcpy(m_buffer + kWindowOffset + nAddress, pData, nCount);
    for (std::uint32_t a = nAddress; a < nAddress + nCount; ++a)
        m_defined[a] = true;
    m_bImageLoaded = true;
    // The highest address reached, not the end of the last record in file order:
    // a file whose records descend (a boot loader placed before its application)
    // must still be programmed and verified to its end.
    const std::uint32_t nEnd = nAddress + nCount - 1;
    if (nEnd > m_nLastAddress)
        m_nLastAddress = nEnd;
    return 1;
}

void CFlashImage::ClearImage()
{
    // The whole window: a part with more flash than the default part's reads beyond it.
    std::memset(m_buffer + kWindowOffset, 0xFF, kWindowSize);
    m_defined.reset();
    m_nLastAddress = 0;
    m_bImageLoaded = false;
}

bool CFlashImage::AnyDefined(std::uint32_t nFirst, std::uint32_t nEnd) const
{
    for (std::uint32_t a = nFirst; a < nEnd && a < kWindowSize; ++a)
        if (m_defined[a])
            return true;
    return false;
}

int CFlashImage::ParseHexFile()
{
    m_nLastAddress = 0;
    m_bImageLoaded = false;
    if (m_nFileLength > kTextSize)
    {
        m_hexPanel.MessageBox(TooLongText("The HEX text", m_nFileLength, HexPart()));
        return 0;
    }

    const std::uint32_t nEnd = m_nFileLength;
    std::uint32_t p = 0;
    std::uint8_t data[256];
    bool bFirstRecord = true;
    // The address the last extended address record set; whether it was a
    // linear one (type 04), whose 32-bit addresses run on past an offset of FFFF.
    std::uint32_t nBase = 0;
    bool bLinear = false;
    for (;;)
    {
        const std::uint32_t nSearchEnd = nEnd - p < kMarkSearchLength ? nEnd : p + kMarkSearchLength;
        while (p < nSearchEnd && m_buffer[p] != ':')
            ++p;
        if (p == nSearchEnd)
        {
            // Not one record: the file may be of no format this program reads.
            m_hexPanel.MessageBox(bFirstRecord ? std::string(kNotHexFormat) + kFormatsExpected : kNotHexFormat);
            return 0;
        }
        bFirstRecord = false;

        // Each field byte is two digits; a record cut short by the end of the
        // text or holding a non-digit is not a HEX record.
        std::uint32_t q = p + 1;
        auto ReadByte = [&](std::uint8_t& nByte) {
            if (nEnd - q < 2)
                return false;
            const std::uint8_t nHigh = HexDigitValue(static_cast<char>(m_buffer[q]));
            const std::uint8_t nLow = HexDigitValue(static_cast<char>(m_buffer[q + 1]));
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
            m_hexPanel.MessageBox(kNotHexFormat);
            return 0;
        }
        const std::uint32_t nRecordStart = p;
        p = q - 1;

        std::uint8_t nSum = static_cast<std::uint8_t>(nCount + nAddressHigh + nAddressLow + nType);
        for (unsigned k = 0; k < nCount; ++k)
            nSum = static_cast<std::uint8_t>(nSum + data[k]);
        const std::uint8_t nNeeded = static_cast<std::uint8_t>(0x100 - nSum);
        if (nNeeded != nChecksum)
        {
            char szText[128];
            std::snprintf(szText, sizeof szText,
                          "%s\nin line %u: the record's check sum is %02X, its bytes need %02X.", kChecksumError,
                          static_cast<unsigned>(LineAt(m_buffer, nRecordStart)), nChecksum, nNeeded);
            m_hexPanel.MessageBox(szText);
            return 0;
        }

        const std::uint32_t nOffset = static_cast<std::uint32_t>(nAddressHigh) << 8 | nAddressLow;
        if (nType == kTypeData && nCount > 0)
        {
            // Without an extended linear address record the 16-bit offset
            // cannot run on past FFFF: a segment's addresses wrap to its start.
            if (!bLinear && nOffset + nCount > 0x10000)
            {
                char szText[256];
                if (nBase == 0)
                    std::snprintf(szText, sizeof szText,
                                  "%sin line %u: the data record at %04X with %u bytes runs past address FFFF, the "
                                  "end of the 64 KB that a HEX file without extended address records reaches.",
                                  kNotHexFormat, static_cast<unsigned>(LineAt(m_buffer, nRecordStart)),
                                  static_cast<unsigned>(nOffset), static_cast<unsigned>(nCount));
                else
                    std::snprintf(szText, sizeof szText,
                                  "%sin line %u: the data record at %04X with %u bytes runs past offset FFFF of the "
                                  "segment at %X, where its addresses would wrap to the segment's start.",
                                  kNotHexFormat, static_cast<unsigned>(LineAt(m_buffer, nRecordStart)),
                                  static_cast<unsigned>(nOffset), static_cast<unsigned>(nCount),
                                  static_cast<unsigned>(nBase));
                m_hexPanel.MessageBox(szText);
                return 0;
            }
            if (!StoreRecord(nBase + nOffset, data, nCount))
            {
                m_hexPanel.MessageBox(
                    PastWindowText(LineAt(m_buffer, nRecordStart), nBase + nOffset, nCount, HexPart()));
                return 0;
            }
        }
        if (nType == kTypeEnd)
            return 1;
        if (nType == kTypeExtendedSegment || nType == kTypeExtendedLinear)
        {
            if (nCount != 2)
            {
                // Its address would be a guess: the data that follows could land anywhere.
                char szText[160];
                std::snprintf(szText, sizeof szText,
                              "%sin line %u: the extended address record (type %02X) holds %u byte%s; it needs 2.",
                              kNotHexFormat, static_cast<unsigned>(LineAt(m_buffer, nRecordStart)),
                              static_cast<unsigned>(nType), static_cast<unsigned>(nCount), nCount == 1 ? "" : "s");
                m_hexPanel.MessageBox(szText);
                return 0;
            }
            const std::uint32_t nValue = static_cast<std::uint32_t>(data[0]) << 8 | data[1];
            bLinear = nType == kTypeExtendedLinear;
            nBase = bLinear ? nValue << 16 : nValue << 4;
        }
    }
}

int CFlashImage::LoadFirmware(const std::string& strPath, const CFirmwareFile& firmware)
{
    if (firmware.flash.Empty())
    {
        m_hexPanel.MessageBox("\"" + strPath + "\" holds no data for the flash" +
                              (firmware.format == FileFormat::Elf ? " (no section below 0x800000)" : "") +
                              ", so there is nothing to write to it.\nCheck that this is the right file.");
        return 0;
    }
    if (const CPart* pPart = HexPart())
    {
        std::string strError = CheckFileFits(strPath, firmware, Memory::Flash, pPart->nFlashBytes, FlashOf(pPart));
        if (strError.empty())
            strError = CheckFileFits(strPath, firmware, Memory::Eeprom, pPart->nEepromBytes,
                                     "the " + std::to_string(pPart->nEepromBytes) + "-byte EEPROM of the " +
                                         pPart->pszName);
        if (!strError.empty())
        {
            m_hexPanel.MessageBox(strError);
            return 0;
        }
    }
    ClearImage();
    const CMemoryImage& flash = firmware.flash;
    // A run of defined bytes at a time, at most 256 bytes a store.
    for (std::uint32_t a = flash.NextDefined(0); a < flash.DefinedEnd(); a = flash.NextDefined(a))
    {
        const std::uint32_t nRunEnd = flash.NextUndefined(a);
        for (; a < nRunEnd; a += std::min<std::uint32_t>(nRunEnd - a, 256))
            StoreBytes(a, flash.Bytes(a), std::min<std::uint32_t>(nRunEnd - a, 256));
    }
    return 1;
}

int CFlashImage::LoadHexFile(const std::string& strPath)
{
    CRegularFile file;
    CFileFault fault;
    if (!file.Open(strPath, fault))
    {
        if (!fault.pszKind)
            m_hexPanel.MessageBox(FileErrorText("open", strPath, std::strerror(fault.nErrno)));
        else if (S_ISDIR(fault.nMode))
            m_hexPanel.MessageBox(FileErrorText("read", strPath, std::strerror(EISDIR)));
        else
            m_hexPanel.MessageBox("Cannot read \"" + strPath + "\": it is " + fault.pszKind +
                                  ", not a regular file.\nChoose the HEX file itself.");
        return 0;
    }
    std::uint64_t nLength = 0;
    if (!file.Size(nLength))
    {
        m_hexPanel.MessageBox(FileErrorText("read", strPath, std::strerror(errno)));
        return 0;
    }
    if (nLength > kTextSize)
    {
        // Too long for a HEX text; an ELF with its debugging sections may well be.
        char achHead[kFormatHeadBytes];
        const std::ptrdiff_t nHead = file.Read(achHead, sizeof achHead);
        if (nHead > 0 && IsOtherFormat(strPath, achHead, static_cast<std::size_t>(nHead)))
        {
            CFirmwareFile firmware;
            std::string strError;
            if (!ReadFirmwareFile(strPath, Memory::Flash, firmware, strError))
            {
                m_hexPanel.MessageBox(strError);
                return 0;
            }
            return LoadFirmware(strPath, firmware);
        }
        m_hexPanel.MessageBox(TooLongText("The file \"" + strPath + "\"", nLength, HexPart()));
        return 0;
    }

    m_nFileLength = static_cast<std::uint32_t>(nLength);
    m_pBuffer = m_buffer;
    const std::ptrdiff_t nRead = file.Read(m_pBuffer, m_nFileLength);
    if (nRead != static_cast<std::ptrdiff_t>(m_nFileLength))
    {
        const std::string strCause =
            nRead < 0 ? std::string(std::strerror(errno))
                      : "the file ended after " + std::to_string(nRead) + " of " + std::to_string(m_nFileLength) +
                            " bytes; it may have been changed while it was read";
        // The text region now holds part of this file; leave no length
        // that would describe it as a whole file.
        m_nFileLength = 0;
        m_hexPanel.MessageBox(FileErrorText("read", strPath, strCause));
        return 0;
    }

    if (IsOtherFormat(strPath, reinterpret_cast<const char*>(m_buffer), std::min(m_nFileLength, kFormatHeadBytes)))
    {
        CFirmwareFile firmware;
        std::string strError;
        if (!ParseFirmwareFile(strPath, std::string(reinterpret_cast<const char*>(m_buffer), m_nFileLength),
                               Memory::Flash, firmware, strError))
        {
            m_hexPanel.MessageBox(strError);
            return 0;
        }
        return LoadFirmware(strPath, firmware);
    }

    ClearImage();
    const int nResult = ParseHexFile();
    if (nResult == 1 && !m_bImageLoaded)
    {
        m_hexPanel.MessageBox("\"" + strPath +
                              "\" holds no data: it has no data record, so there is nothing to write to the "
                              "flash.\nCheck that this is the right file.");
        return 0;
    }
    return nResult;
}
