#include "FuseClock.h"

#include <algorithm>

namespace
{
// nKhz divided by 8 where the part has CKDIV8 and byLow programs it.
unsigned WithCkdiv8(const CPart& part, std::uint8_t byLow, unsigned nKhz)
{
    const CConfigBit* pCkdiv8 = FindBit(part, ConfigByte::Low, "CKDIV8");
    return pCkdiv8 && !((byLow >> pCkdiv8->nBit) & 1) ? nKhz / 8 : nKhz;
}
}  // namespace

std::optional<unsigned> FuseClockKhz(const CPart& part, std::uint8_t byLow, std::uint8_t byHigh, std::uint8_t byExt)
{
    const CClockSource* pClock = ClockSource(part, byLow);
    if (pClock && pClock->kind == ClockKind::LowFreqCrystal)
        return WithCkdiv8(part, byLow, kLowFreqCrystalKhz);
    return InternalClockKhz(part, byLow, byHigh, byExt);
}

unsigned SlowestFuseClockKhz(const CPart& part)
{
    unsigned nKhz = SlowestInternalClockKhz(part);
    const bool bLowFreqCrystal = std::ranges::any_of(
        part.clocks, [](const CClockSource& clock) { return clock.kind == ClockKind::LowFreqCrystal; });
    if (bLowFreqCrystal)
    {
        // A low fuse of 00 programs CKDIV8 where the part has it.
        const unsigned nCrystal = WithCkdiv8(part, 0x00, kLowFreqCrystalKhz);
        nKhz = nKhz == 0 ? nCrystal : std::min(nKhz, nCrystal);
    }
    return nKhz;
}
