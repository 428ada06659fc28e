#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// nBytes of test data that differ from one seed to the next and from one
// 256-byte block to the next, so that a byte read from the wrong place, or a
// block repeated, shows.
inline std::vector<std::uint8_t> TestPattern(std::size_t nBytes, unsigned nSeed)
{
    std::vector<std::uint8_t> aby(nBytes);
    for (std::size_t i = 0; i < nBytes; ++i)
        aby[i] = static_cast<std::uint8_t>((i * 37 + nSeed * 11 + (i >> 8)) & 0xFF);
    return aby;
}
