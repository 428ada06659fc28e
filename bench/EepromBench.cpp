// An EEPROM write on the simulated ATmega328P at 1 MHz in the datasheet
// timing, through the simulated ports at 1 us an access, against the chip's
// own limit for the same bytes: every instruction the write needs (the reads
// first, the page loads and writes, the read-back; not the busy polls, which
// only wait) with each bit as long as the longer of the shortest legal SCK
// period and the port accesses it needs, plus the EEPROM write time of every
// byte or page write.
//
//   EepromFull/<real 1, virtual 0>: all 1024 bytes differ.
//   EepromFew/<real 1, virtual 0>: 4 bytes of the 1024 differ.
//
// Counters: wall_s, limit_s, ratio (goal: within 1.2), written, violations,
// and byte_limit_s: the write time alone had every byte been written by itself.

#include "Burner.h"
#include "ChosenParallelPort.h"
#include "ChipLimit.h"
#include "MemoryImage.h"
#include "SilentPanel.h"
#include "SimulatedChip.h"
#include "SimulatedPortIo.h"
#include "Sleep.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>

namespace
{
constexpr unsigned kClockKhz = 1000;
constexpr long long kIsaAccessNs = 1000;
const CPart& kPart = *FindPart("ATmega328P");

void RunEepromWrite(benchmark::State& state, unsigned nDiffering)
{
    const bool bReal = state.range(0) != 0;
    for (auto _ : state)
    {
        CRealSleep realSleep;
        CVirtualClock virtualClock;
        CSleep& sleep = bReal ? static_cast<CSleep&>(realSleep) : virtualClock;
        CSimulatedChip chip(kPart);
        chip.SetTraceEnabled(false);
        chip.KeepTime(&sleep.Time(), kClockKhz);
        CSimulatedPortIo io;
        io.SetAccessCost(kIsaAccessNs, &sleep.Time());
        io.Connect(0, &chip);

        CMemoryImage image(0x10000);
        for (unsigned n = 0; n < kPart.nEepromBytes; ++n)
        {
            const std::uint8_t by = static_cast<std::uint8_t>((n * 7 + 1) % 255);
            image.Store(n, &by, 1);
            // The chip holds the file already but for nDiffering bytes spread over it.
            const bool bDiffers = nDiffering >= kPart.nEepromBytes || n % (kPart.nEepromBytes / nDiffering) == 0;
            chip.Eeprom()[n] = bDiffers ? 0xFF : by;
        }

        CAutoPanel panel;
        CChosenParallelPort lpt(io, &panel);
        auto pBurner = std::make_unique<CBurner>(lpt, sleep, panel);
        CChipLimit limit(kClockKhz, kIsaAccessNs, kPart.timing);
        pBurner->Link().SetExchangeObserver(&limit);
        pBurner->SetPart(&kPart, ChoiceSource::User);
        pBurner->Link().m_nDelayBit = 1;
        pBurner->Link().m_nDelayByte = 1;
        pBurner->Link().m_bDatasheetTiming = true;
        pBurner->Link().m_nTargetClockKhz = kClockKhz;

        const long long nStartNs = sleep.Time().NowNs();
        pBurner->WriteEeprom(image);
        const double dWall = static_cast<double>(sleep.Time().NowNs() - nStartNs) / 1e9;
        if (!panel.m_strLastBox.empty() || !panel.m_strText.starts_with("Write EEPROM Ok"))
        {
            state.SkipWithError(("the write failed: " + panel.m_strLastBox).c_str());
            return;
        }
        state.SetIterationTime(dWall);
        state.counters["wall_s"] = dWall;
        state.counters["limit_s"] = limit.Seconds();
        state.counters["ratio"] = dWall / limit.Seconds();
        state.counters["written"] = pBurner->EepromBytesWritten();
        state.counters["byte_limit_s"] = pBurner->EepromBytesWritten() * kPart.timing.nWriteEepromUs / 1e6;
        state.counters["violations"] = static_cast<double>(chip.ViolationCount());
    }
}

void EepromFull(benchmark::State& state)
{
    RunEepromWrite(state, kPart.nEepromBytes);
}
BENCHMARK(EepromFull)->Arg(1)->Arg(0)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void EepromFew(benchmark::State& state)
{
    RunEepromWrite(state, 4);
}
BENCHMARK(EepromFew)->Arg(1)->Arg(0)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
}  // namespace
