#include "FuseClock.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>

namespace
{
// The low-frequency crystal rows of the datasheets' clock tables: CKSEL 1000-1001
// on the ATmega163, 1001 on the ATmega8, ATmega16 and ATmega32, 0100-0101 on the
// ATmega328P, 0110 on the ATtiny85; the ATtiny2313 has none. CKDIV8 is bit 7 of
// the low fuse where avr-libc's header has FUSE_CKDIV8 (ATmega328P, ATtiny85,
// ATtiny2313).
TEST(FuseClockTest, LowFrequencyCrystalRunsAt32kHz)
{
    struct Case
    {
        const char* pszPart;
        std::uint8_t byLow;
        std::optional<unsigned> nKhz;
    };
    const Case kCases[] = {
        {"ATmega163", 0xF8, 32},           {"ATmega163", 0xF9, 32},          {"ATmega163", 0xF7, std::nullopt},
        {"ATmega163", 0xFA, std::nullopt}, {"ATmega8", 0xE9, 32},            {"ATmega8", 0xE8, std::nullopt},
        {"ATmega8", 0xEA, std::nullopt},   {"ATmega16", 0xE9, 32},           {"ATmega32", 0xE9, 32},
        {"ATmega328P", 0xE4, 32},          {"ATmega328P", 0xE5, 32},         {"ATmega328P", 0x64, 4},
        {"ATmega328P", 0xE6, std::nullopt}, {"ATmega328P", 0xF7, std::nullopt}, {"ATtiny85", 0xE6, 32},
        {"ATtiny85", 0x66, 4},             {"ATtiny85", 0xE8, std::nullopt}, {"ATtiny2313", 0xE8, std::nullopt},
        // The chip's own oscillators as InternalClockKhz gives them.
        {"ATmega163", 0xF2, 1000},         {"ATmega328P", 0x62, 1000},       {"ATtiny85", 0xE3, 1600},
        {"ATtiny2313", 0x66, 16},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(FuseClockKhz(*FindPart(c.pszPart), c.byLow, 0xFF, 0xFF), c.nKhz)
            << c.pszPart << " " << int{c.byLow};
}

TEST(FuseClockTest, SlowestClockCoversTheLowFrequencyCrystal)
{
    const std::pair<const char*, unsigned> kSlowest[] = {{"ATmega163", 32}, {"ATmega8", 32},   {"ATmega16", 32},
                                                         {"ATmega32", 32},  {"ATmega328P", 4}, {"ATtiny85", 4},
                                                         {"ATtiny2313", 16}};
    for (const auto& [pszPart, nKhz] : kSlowest)
        EXPECT_EQ(SlowestFuseClockKhz(*FindPart(pszPart)), nKhz) << pszPart;
}
}  // namespace
