#pragma once

#include "HexImage.h"

#include <cstdint>

// A full 16 KB image of varied bytes, as if loaded from a file.
inline void LoadFullImage(CHexImage& image)
{
    for (std::uint32_t a = 0; a < CHexImage::kImageSize; ++a)
        image.m_buffer[CHexImage::kWindowOffset + a] = static_cast<std::uint8_t>(a * 7 + 1);
    image.m_nLastAddress = CHexImage::kImageSize - 1;
    image.m_bImageLoaded = true;
}
