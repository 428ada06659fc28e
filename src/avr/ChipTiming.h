#pragma once

// What the chip needs in time from its programmer, for the simulated chip that
// checks it and for the programmer's datasheet timing. Each part's row in
// Parts.h carries its own.
//
//   SCK high and low phase   each longer than nSckCycles chip clock cycles
//                            (nSckCyclesFast from nFastClockKhz up)
//   RESET low (SCK low)      nResetToEnableUs before Programming Enable
//   after a write            the write's own time before the next instruction
//                            that uses the memory; none after a page-buffer load
struct CChipTiming
{
    unsigned nDefaultClockKhz;  // the clock a new chip runs on
    unsigned nFastClockKhz;
    unsigned nSckCycles;
    unsigned nSckCyclesFast;
    unsigned nResetToEnableUs;
    unsigned nWritePageUs;
    unsigned nChipEraseUs;
    unsigned nWriteEepromUs;
    unsigned nWriteFuseUs;  // fuse low or high
    unsigned nWriteLockUs;

    // The length an SCK phase must exceed at nClockKhz, in nanoseconds (rounded up).
    constexpr long long SckPhaseLimitNs(unsigned nClockKhz) const
    {
        const long long nCycles = nClockKhz >= nFastClockKhz ? nSckCyclesFast : nSckCycles;
        return (nCycles * 1'000'000LL + nClockKhz - 1) / nClockKhz;
    }
};
