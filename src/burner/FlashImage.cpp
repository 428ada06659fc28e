#include "FlashImage.h"
#include "HexText.h"

#include "FirmwareFile.h"
#include "IntelHexReader.h"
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
    return IntelHex::DigitValue(c);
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
    // The flash's side of the one HEX reader: the address window, and the
    // loader's words for a record past it.
    class CWindowSink : public CHexSink
    {
    public:
        explicit CWindowSink(CFlashImage& image) : m_image(image) {}
        std::optional<std::uint8_t> Given(std::uint32_t nAddress) const override
        {
            return m_image.IsDefined(nAddress) ? std::optional<std::uint8_t>(m_image.ImageByte(nAddress)) : std::nullopt;
        }
        bool Store(std::uint32_t nAddress, const std::uint8_t* pData, unsigned nCount, unsigned nLine,
                   std::string& strError) override
        {
            if (m_image.StoreRecord(nAddress, pData, static_cast<std::uint8_t>(nCount)))
                return true;
            strError = PastWindowText(nLine, nAddress, nCount, m_image.HexPart());
            return false;
        }

    private:
        CFlashImage& m_image;
    } sink(*this);
    std::string strError;
    if (IntelHex::Read(m_buffer, m_nFileLength, sink, strError))
        return 1;
    m_hexPanel.MessageBox(strError);
    return 0;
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
    // With the part known, a file too big for its flash is refused here, as
    // the other formats are, and not loaded first and refused by the
    // operation. Until a chip has named the part (AUTO) the operation judges.
    const CPart* pPart = HexPart();
    if (nResult == 1 && pPart && m_nLastAddress >= pPart->nFlashBytes)
    {
        const std::uint32_t nLastAddress = m_nLastAddress;
        ClearImage();
        m_hexPanel.MessageBox(DoesNotFitText(pPart->nFlashBytes, nLastAddress));
        return 0;
    }
    return nResult;
}

std::string CFlashImage::DoesNotFitText(std::uint32_t nFlashBytes, std::uint32_t nLastAddress)
{
    char szText[200];
    std::snprintf(szText, sizeof szText,
                  "Error! The Hex File does not fit the %u KB flash: its data reach address 0x%X, "
                  "the flash ends at 0x%X.",
                  static_cast<unsigned>(nFlashBytes / 1024), static_cast<unsigned>(nLastAddress),
                  static_cast<unsigned>(nFlashBytes - 1));
    return szText;
}
