// Feeds arbitrary bytes to the one Intel HEX reader (IntelHexReader.h), as the
// flash loader runs it over the text of a file.
//
// Reads past the text: the 64 KB after it are poisoned, so AddressSanitizer
// stops at the first byte read beyond m_nFileLength. Writes outside the address
// window: the text must come out unchanged, the loader's members intact, and its
// buffer is on the heap, so AddressSanitizer sees a write past its end.
// Inside the window, nothing may lie above the highest address the parser
// reports, nor be marked as given by the file there, and every refusal shows
// exactly one message box.
#include "FuzzImage.h"
#include "SilentPanel.h"

#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
class CCountingPanel : public CSilentPanel
{
public:
    void MessageBox(const std::string&) override { ++m_nBoxes; }

    int m_nBoxes = 0;
};

struct SHarness
{
    CCountingPanel panel;
    CFuzzImage image{panel};
    bool bWindowReady = false;
};

constexpr std::uint8_t kCanary = 0xA5;

[[noreturn]] void Fail(const char* szWhat)
{
    std::fprintf(stderr, "HexFuzz: %s\n", szWhat);
    std::abort();
}

// Rewrites the checksum of every complete record in the text so that it is
// right. Random mutations almost never give a valid checksum, and without one
// the parser stops before storing anything.
void FixChecksums(std::uint8_t* pText, std::size_t nSize)
{
    auto Byte = [&](std::size_t n, unsigned& nValue) {
        if (n + 1 >= nSize)
            return false;
        const std::uint8_t nHigh = CFlashImage::HexDigitValue(static_cast<char>(pText[n]));
        const std::uint8_t nLow = CFlashImage::HexDigitValue(static_cast<char>(pText[n + 1]));
        nValue = static_cast<unsigned>(nHigh << 4 | nLow);
        return nHigh != CFlashImage::kNotADigit && nLow != CFlashImage::kNotADigit;
    };
    for (std::size_t nMark = 0; nMark < nSize; ++nMark)
    {
        if (pText[nMark] != ':')
            continue;
        unsigned nCount = 0;
        if (!Byte(nMark + 1, nCount))
            continue;
        const std::size_t nChecksum = nMark + 1 + 2 * (4 + nCount);
        unsigned nSum = 0;
        bool bDigits = nChecksum + 1 < nSize;
        for (std::size_t n = nMark + 1; bDigits && n < nChecksum; n += 2)
        {
            unsigned nValue = 0;
            bDigits = Byte(n, nValue);
            nSum += nValue;
        }
        if (!bDigits)
            continue;
        static const char kDigits[] = "0123456789ABCDEF";
        const unsigned nRight = (0x100 - nSum) & 0xFF;
        pText[nChecksum] = static_cast<std::uint8_t>(kDigits[nRight >> 4]);
        pText[nChecksum + 1] = static_cast<std::uint8_t>(kDigits[nRight & 0xF]);
        nMark = nChecksum + 1;
    }
}
}  // namespace

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* pData, std::size_t nSize, std::size_t nMaxSize);

// Half of the mutants get their checksums mended, so that both the records
// beyond the checksum test and the checksum test itself are explored.
extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* pData, std::size_t nSize, std::size_t nMaxSize,
                                               unsigned int nSeed)
{
    nSize = LLVMFuzzerMutate(pData, nSize, nMaxSize);
    if (nSeed & 1)
        FixChecksums(pData, nSize);
    return nSize;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    if (nSize > CFlashImage::kTextSize)
        return 0;
    static SHarness* pHarness = new SHarness;
    CFuzzImage& image = pHarness->image;
    std::uint8_t* const pText = image.m_buffer;
    std::uint8_t* const pWindow = image.m_buffer + CFlashImage::kWindowOffset;

    std::memcpy(pText, pData, nSize);
    // The window as a load leaves it cleared, with the canary above the
    // ATmega163's flash: whole before the first input, after that only up to
    // the last address the input before reached, where it may have stored
    // (a check below stops at any byte stored above it). A whole 256 KB
    // window cleared and compared for every input would take most of its time.
    const std::uint32_t nDirtyEnd = pHarness->bWindowReady ? image.m_nLastAddress + 1 : CFlashImage::kWindowSize;
    std::memset(pWindow, 0x00, std::min(nDirtyEnd, kAtmega163Part.nFlashBytes));
    if (nDirtyEnd > kAtmega163Part.nFlashBytes)
        std::memset(pWindow + kAtmega163Part.nFlashBytes, kCanary, nDirtyEnd - kAtmega163Part.nFlashBytes);
    image.ClearMarks();
    pHarness->bWindowReady = true;
    image.m_nFileLength = static_cast<std::uint32_t>(nSize);
    image.m_pBuffer = pText;
    pHarness->panel.m_nBoxes = 0;

    // The parser reads on from where it is, a record at a time: the 64 KB
    // after the text catch a read past it (the whole 1 MB region poisoned and
    // unpoisoned for each input would cost more than the parse).
    const std::size_t nPoisoned = std::min<std::size_t>(CFlashImage::kTextSize - nSize, 0x10000);
    ASAN_POISON_MEMORY_REGION(pText + nSize, nPoisoned);
    const int nResult = image.ParseHexFile();
    ASAN_UNPOISON_MEMORY_REGION(pText + nSize, nPoisoned);

    if (nResult != 0 && nResult != 1)
        Fail("result neither 0 nor 1");
    if (pHarness->panel.m_nBoxes != (nResult == 1 ? 0 : 1))
        Fail("a parse must show one message box exactly when it fails");
    if (image.m_pBuffer != pText || image.m_nFileLength != nSize)
        Fail("members after the buffer overwritten");
    if (std::memcmp(pText, pData, nSize) != 0)
        Fail("text region written");
    const std::uint32_t nLast = image.m_nLastAddress;
    if (nLast >= CFlashImage::kWindowSize)
        Fail("last address outside the address window");
    static const std::vector<std::uint8_t> untouched = [] {
        std::vector<std::uint8_t> window(CFlashImage::kWindowSize, kCanary);
        std::fill_n(window.begin(), kAtmega163Part.nFlashBytes, 0x00);
        return window;
    }();
    if (std::memcmp(pWindow + nLast + 1, untouched.data() + nLast + 1, CFlashImage::kWindowSize - nLast - 1) != 0)
        Fail("byte stored above the last address");
    // The bytes the file gave end at the last address, which is one of them.
    if (image.m_bImageLoaded != image.IsDefined(nLast) || image.DefinedAbove(nLast))
        Fail("bytes marked as given disagree with the last address");
    return 0;
}
