#pragma once

// The flash image with its marks of given bytes in view, for the fuzz targets:
// they ask about whole words of marks (libstdc++'s _Find_first and _Find_next)
// where AnyDefined asks bit by bit, which over the 64 KB window would take
// most of each run.
#include "HexImage.h"

class CFuzzImage : public CHexImage
{
public:
    using CHexImage::CHexImage;

    // Whether any byte above nAddress is marked as given.
    bool DefinedAbove(std::uint32_t nAddress) const { return m_defined._Find_next(nAddress) < kWindowSize; }
    // Whether every byte below nEnd is marked as given.
    bool DefinedBelow(std::uint32_t nEnd) const { return (~m_defined)._Find_first() >= nEnd; }
};
