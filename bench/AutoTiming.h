#pragma once

#include "Burner.h"
#include "ChosenParallelPort.h"
#include "ChipLimit.h"
#include "FullImage.h"
#include "SilentPanel.h"
#include "SimulatedChip.h"
#include "Sleep.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>

// A full 16 KB Auto with real waits in either timing, against the chip's limit
// for the same work: every instruction's 32 bits, each bit as long as the
// longer of the shortest legal SCK period and the port accesses it needs (two
// SCK writes, the MISO read, a MOSI write when the bit changes), plus the
// page-write and erase times.

// Times one Auto of burner on sleep's clock and reports it beside the chip's
// limit, with the violations fnViolations counts. False, the state skipped
// with why, when Auto did not verify.
template <typename ViolationsFn>
bool TimeAuto(benchmark::State& state, CBurner& burner, const CAutoPanel& panel, CSleep& sleep,
              const CChipLimit& limit, ViolationsFn fnViolations)
{
    const long long nStartNs = sleep.Time().NowNs();
    burner.OnAuto();
    const double dWall = static_cast<double>(sleep.Time().NowNs() - nStartNs) / 1e9;
    if (panel.m_strText != "Verfify Ok" || !panel.m_strLastBox.empty())
    {
        state.SkipWithError(("Auto did not verify: " + panel.m_strLastBox).c_str());
        return false;
    }
    state.SetIterationTime(dWall);
    state.counters["wall_s"] = dWall;
    state.counters["limit_s"] = limit.Seconds();
    state.counters["ratio"] = dWall / limit.Seconds();
    state.counters["violations"] = static_cast<double>(fnViolations());
    return true;
}

// One Auto of a full image on io, delays at 1, in the timing asked, with the
// waits of sleep; the chip's violations come from fnViolations. Reports the
// time on sleep's clock, the limit and their ratio.
template <typename ViolationsFn>
void RunAutoAgainstLimit(benchmark::State& state, PortIo& io, CSleep& sleep, bool bDatasheet, long long nAccessNs,
                         ViolationsFn fnViolations)
{
    constexpr unsigned kClockKhz = 1000;
    for (auto _ : state)
    {
        CAutoPanel panel;
        CChosenParallelPort lpt(io, &panel);
        auto pBurner = std::make_unique<CBurner>(lpt, sleep, panel);
        CChipLimit limit(kClockKhz, nAccessNs);
        pBurner->Link().SetExchangeObserver(&limit);
        pBurner->Link().m_nDelayBit = 1;
        pBurner->Link().m_nDelayByte = 1;
        pBurner->Link().m_bDatasheetTiming = bDatasheet;
        pBurner->Link().m_nTargetClockKhz = kClockKhz;
        LoadFullImage(pBurner->Flash());

        if (!TimeAuto(state, *pBurner, panel, sleep, limit, fnViolations))
            return;
        state.counters["instructions"] = static_cast<double>(limit.m_nInstructions);
    }
}
