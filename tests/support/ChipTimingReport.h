#pragma once

#include "SimulatedChip.h"
#include "TimingCheck.h"

#include <cstddef>
#include <cstdio>

// The part of an emulation's report at exit that tells what a chip keeping
// time saw, on stderr after the emulation's own counts:
//   "; the chip at N kHz saw N timing violations; shortest SCK phase N ns"
// and the first five violations, each on a line of its own that starts with
// pszWho ("korvex ftdi emulation"). Nothing for a chip that keeps no time.
inline void ReportChipTiming(const CSimulatedChip& chip, const char* pszWho)
{
    if (!chip.KeepsTime())
        return;
    std::fprintf(stderr, "; the chip at %u kHz saw %llu timing violations; shortest SCK phase %lld ns",
                 chip.ClockKhz(), chip.ViolationCount(), chip.ShortestSckPhaseNs());
    for (std::size_t i = 0; i < chip.Violations().size() && i < 5; ++i)
        std::fprintf(stderr, "\n%s:   %s", pszWho, DescribeTimingViolation(chip.Violations()[i]).c_str());
}
