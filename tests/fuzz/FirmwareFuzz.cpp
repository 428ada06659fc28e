// Feeds arbitrary bytes to one of the firmware file readers, chosen when the
// target is built (KORVEX_FUZZ_SRECORD, KORVEX_FUZZ_ELF or KORVEX_FUZZ_BINARY):
// the S-record reader, the ELF reader (libelf under the reader's own checks of
// the file's length), or a raw binary file through the flash image the window
// and the command line program from.
//
// Any read outside the input stops AddressSanitizer: the bytes are copied into
// a buffer of exactly their length. A refusal must give a message and a success
// none; what a reader stores stays inside its image, and the flash image takes
// a binary file's bytes exactly.
//
// One firmware file and one flash image serve every input, cleared between
// them: a 256 KB and a 64 KB image made afresh for each input would take most
// of its time.
#include "FileReaders.h"
#include "FirmwareFile.h"

#if defined(KORVEX_FUZZ_BINARY)
#include "FuzzImage.h"
#include "SilentPanel.h"
#endif

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace
{
[[noreturn]] void Fail(const char* szWhat)
{
    std::fprintf(stderr, "FirmwareFuzz: %s\n", szWhat);
    std::abort();
}

void CheckImage(const CMemoryImage& image, std::uint32_t nSize)
{
    if (image.Size() != nSize || image.DefinedEnd() > image.Size())
        Fail("image size or defined end out of range");
    if (!image.Empty() && !image.IsDefined(image.DefinedEnd() - 1))
        Fail("the defined end is not one past a defined byte");
    // The bytes just above (a scan of the whole image would slow every run
    // down); a byte not defined reads as 0xFF whatever the image holds.
    for (std::uint32_t a = image.DefinedEnd(); a < image.Size() && a < image.DefinedEnd() + 256; ++a)
        if (image.IsDefined(a))
            Fail("a byte above the defined end");
}

// What a reader leaves in the file is gone: the images cleared up to their
// defined end, no fuse, lock or section named.
void ClearFile(CFirmwareFile& file)
{
    file.format = FileFormat::IntelHex;
    file.flash.Clear();
    file.eeprom.Clear();
    file.fuseLow.reset();
    file.fuseHigh.reset();
    file.fuseExt.reset();
    file.lock.reset();
    file.flashEndSection.clear();
    file.eepromEndSection.clear();
}

#if defined(KORVEX_FUZZ_BINARY)
class CCountingPanel : public CSilentPanel
{
public:
    void MessageBox(const std::string&) override { ++m_nBoxes; }
    int m_nBoxes = 0;
};

#endif
}  // namespace

#if defined(KORVEX_FUZZ_SRECORD)
// Half of the inputs get the check sum of each line mended, so that the
// records past the check sum test are reached as well.
extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* pData, std::size_t nSize, std::size_t nMaxSize);

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* pData, std::size_t nSize, std::size_t nMaxSize,
                                               unsigned int nSeed)
{
    nSize = LLVMFuzzerMutate(pData, nSize, nMaxSize);
    if (!(nSeed & 1))
        return nSize;
    std::string strText(reinterpret_cast<const char*>(pData), nSize);
    std::size_t nStart = 0;
    while (nStart < strText.size())
    {
        std::size_t nEnd = strText.find('\n', nStart);
        if (nEnd == std::string::npos)
            nEnd = strText.size();
        std::size_t nLast = nEnd;
        while (nLast > nStart && (strText[nLast - 1] == '\r' || strText[nLast - 1] == ' '))
            --nLast;
        std::vector<std::uint8_t> bytes;
        if (nLast - nStart >= 6 && strText[nStart] == 'S' &&
            FileReaders::HexBytes(strText.substr(nStart, nLast - nStart), 2, bytes) && bytes.size() >= 2)
        {
            unsigned nSum = 0;
            for (std::size_t i = 0; i + 1 < bytes.size(); ++i)
                nSum += bytes[i];
            const std::string strSum = FileReaders::Hex(static_cast<std::uint8_t>(~nSum), 2);
            std::memcpy(pData + nLast - 2, strSum.data(), 2);
        }
        nStart = nEnd + 1;
    }
    return nSize;
}
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    // Exactly the input's length on the heap: a read past it is caught.
    char* pCopy = static_cast<char*>(std::malloc(nSize ? nSize : 1));
    std::memcpy(pCopy, pData, nSize);
    const std::string strContent(pCopy, nSize);
    std::free(pCopy);

    static CFirmwareFile* pFile = new CFirmwareFile;
    CFirmwareFile& file = *pFile;
    ClearFile(file);
    std::string strError;
#if defined(KORVEX_FUZZ_SRECORD)
    const bool bRead = FileReaders::ReadSRecord("fuzz.srec", strContent, file.flash, "flash", strError);
#elif defined(KORVEX_FUZZ_ELF)
    const bool bRead = FileReaders::ReadElf("fuzz.elf", strContent, file, strError);
#else
    // The ELF magic is told from the content whatever the name: such a file
    // goes to the ELF reader, which the ELF target fuzzes; any other is raw binary.
    const std::optional<FileFormat> format = DetectFileFormat("fuzz.bin", strContent.data(), std::min<std::size_t>(nSize, 64));
    const bool bElf = strContent.starts_with("\x7f" "ELF");
    if (format != (bElf ? FileFormat::Elf : FileFormat::Binary))
        Fail("a file named *.bin is raw binary unless it has the ELF magic");
    if (bElf)
        return 0;
    const bool bRead = FileReaders::ReadBinary("fuzz.bin", strContent, file.flash, "flash", strError);
    if (bRead != (nSize > 0 && nSize <= kFlashFileBytes))
        Fail("a binary file of 1 byte to 256 KB is read, any other refused");
#endif
    if (bRead == !strError.empty())
        Fail("a refusal must say why, and a success nothing");
    CheckImage(file.flash, kFlashFileBytes);
#if defined(KORVEX_FUZZ_ELF)
    CheckImage(file.eeprom, kEepromFileBytes);
#else
    if (!file.eeprom.Empty())
        Fail("a flash file's reader wrote the EEPROM image");
#endif
    if (!bRead)
        return 0;

#if defined(KORVEX_FUZZ_BINARY)
    static CCountingPanel* pPanel = new CCountingPanel;
    static CFuzzImage* pImage = new CFuzzImage(*pPanel);
    pPanel->m_nBoxes = 0;
    const int nLoaded = pImage->LoadFirmware("fuzz.bin", file);
    // The ATmega163's 16 KB: a longer file is refused with one message.
    const bool bFits = nSize <= kAtmega163Part.nFlashBytes;
    if (nLoaded != (bFits ? 1 : 0) || pPanel->m_nBoxes != (bFits ? 0 : 1))
        Fail("the flash image takes a file that fits and refuses one that does not, with one message");
    if (bFits)
    {
        if (pImage->m_nLastAddress != nSize - 1 || !pImage->m_bImageLoaded)
            Fail("the last address is not the file's last byte");
        const std::uint32_t nLast = static_cast<std::uint32_t>(nSize - 1);
        if (!pImage->DefinedBelow(nLast + 1) ||
            std::memcmp(pImage->m_buffer + CFlashImage::kWindowOffset, strContent.data(), nSize) != 0)
            Fail("the flash image differs from the file");
        if (pImage->DefinedAbove(nLast))
            Fail("a byte past the file marked as given");
    }
#endif
    return 0;
}
