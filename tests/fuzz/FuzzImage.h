#pragma once

// The flash image with its marks of given bytes in view, for the fuzz targets:
// they ask about whole words of marks (libstdc++'s _Find_first and _Find_next)
// where AnyDefined asks bit by bit, which over the 256 KB window would take
// most of each run.
#include "FlashImage.h"

#include <cstdint>
#include <cstring>

class CFuzzImage : public CFlashImage
{
public:
    using CFlashImage::CFlashImage;

    // Whether any byte above nAddress is marked as given: the words of marks
    // past nAddress's own compared with zeros by memcmp, which the coverage
    // instrumentation does not trace word by word as it does _Find_next over
    // the 4096 words of the 256 KB window.
    bool DefinedAbove(std::uint32_t nAddress) const
    {
        static_assert(sizeof m_defined == kWindowSize / 8, "libstdc++ keeps the marks as whole words");
        const std::uint32_t nFirst = nAddress + 1;
        if (nFirst >= kWindowSize)
            return false;
        const auto* pWords = reinterpret_cast<const std::uint64_t*>(&m_defined);
        const std::uint32_t nWord = nFirst / 64;
        if (pWords[nWord] >> (nFirst % 64) != 0)
            return true;
        static const std::uint64_t kZeros[kWindowSize / 64] = {};
        return std::memcmp(pWords + nWord + 1, kZeros, (kWindowSize / 64 - nWord - 1) * sizeof(std::uint64_t)) != 0;
    }
    // No byte marked as given: the 32 KB of marks alone, where ClearImage
    // also sets the whole window's bytes.
    void ClearMarks() { m_defined.reset(); }
    // Whether every byte below nEnd is marked as given.
    bool DefinedBelow(std::uint32_t nEnd) const { return (~m_defined)._Find_first() >= nEnd; }
};
