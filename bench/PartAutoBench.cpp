// Auto in the datasheet timing on the large parts, against the chip's limit
// (ChipLimit.h), on a simulated chip at 1 MHz that keeps time, through the
// simulated ports at 1 us an access:
//
//   PartAuto/<part>: real waits; PartAutoSchedule/<part>: the virtual clock,
//   the schedule the timing asks for when the processor costs nothing.
//
// The image fills the whole flash (256 KB and 128 KB, the ATmega2560's upper
// half through its extended address), erased and blank-checked whole. Runs
// once each: they take real seconds.
#include "AutoTiming.h"
#include "Burner.h"
#include "ChosenParallelPort.h"
#include "ChipLimit.h"
#include "SimulatedChip.h"
#include "SimulatedPortIo.h"
#include "Sleep.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{
constexpr unsigned kClockKhz = 1000;
constexpr long long kAccessNs = 1000;
const char* const kPartNames[] = {"ATmega2560", "ATmega1284P"};

void RunPartAuto(benchmark::State& state, CSleep& sleep)
{
    const CPart& part = *FindPart(kPartNames[state.range(0)]);
    state.SetLabel(part.pszName);
    for (auto _ : state)
    {
        CSimulatedChip chip(part);
        chip.SetTraceEnabled(false);
        chip.KeepTime(&sleep.Time(), kClockKhz);
        CSimulatedPortIo io;
        io.SetAccessCost(kAccessNs, &sleep.Time());
        io.Connect(0, &chip);
        CAutoPanel panel;
        CChosenParallelPort lpt(io, &panel);
        auto pBurner = std::make_unique<CBurner>(lpt, sleep, panel);
        pBurner->SetPart(&part, ChoiceSource::User);
        CChipLimit limit(kClockKhz, kAccessNs, part.timing);
        pBurner->Link().SetExchangeObserver(&limit);
        pBurner->Link().m_nDelayBit = 1;
        pBurner->Link().m_nDelayByte = 1;
        pBurner->Link().m_bDatasheetTiming = true;
        pBurner->Link().m_nTargetClockKhz = kClockKhz;
        const std::uint32_t nBytes = part.nFlashBytes;
        std::vector<std::uint8_t> bytes(nBytes);
        for (std::uint32_t a = 0; a < nBytes; ++a)
            bytes[a] = static_cast<std::uint8_t>(a * 7 + 1);
        pBurner->Flash().ClearImage();
        pBurner->Flash().StoreBytes(0, bytes.data(), nBytes);

        if (!TimeAuto(state, *pBurner, panel, sleep, limit, [&] { return chip.ViolationCount(); }))
            return;
    }
}

void PartAuto(benchmark::State& state)
{
    CRealSleep sleep;
    RunPartAuto(state, sleep);
}
BENCHMARK(PartAuto)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void PartAutoSchedule(benchmark::State& state)
{
    CVirtualClock clock;
    RunPartAuto(state, clock);
}
BENCHMARK(PartAutoSchedule)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
}  // namespace
