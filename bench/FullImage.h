#pragma once

#include "FlashImage.h"

#include <cstdint>
#include <vector>

// A full 16 KB image of varied bytes, as if loaded from a file.
inline void LoadFullImage(CFlashImage& image)
{
    std::vector<std::uint8_t> bytes(kAtmega163Part.nFlashBytes);
    for (std::uint32_t a = 0; a < kAtmega163Part.nFlashBytes; ++a)
        bytes[a] = static_cast<std::uint8_t>(a * 7 + 1);
    image.ClearImage();
    image.StoreBytes(0, bytes.data(), kAtmega163Part.nFlashBytes);
}
