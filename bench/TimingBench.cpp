// The two timings against a simulated chip at 1 MHz that keeps time on the
// steady clock, through the simulated ports with a real cost per access.
//
//   DefaultTimingAgainst1MHzChip/<ns a port access>/<Delay Bit>: the fixed
//     timing: the timing violations a 1 MHz chip sees and the shortest SCK phase.
//   AutoDatasheet / AutoFixed: a full 16 KB Auto with real waits at 1 us an
//     access, wall time against the chip's limit (AutoTiming.h).
//
// Each runs once: they take real seconds (AutoFixed about a minute).

#include "AutoTiming.h"
#include "ParallelLink.h"
#include "SerialLink.h"
#include "SimulatedPortIo.h"
#include "Sleep.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr unsigned kClockKhz = 1000;
constexpr long long kIsaAccessNs = 1000;

// The count-down of one Delay Bit pass on this processor.
void BitDelayPass(benchmark::State& state)
{
    CSimulatedPortIo io;
    CVirtualClock clock;
    CSilentPanel panel;
    CParallelLink link(io, clock, panel);
    link.m_nDelayBit = 1;
    for (auto _ : state)
        link.BitDelay();
}
BENCHMARK(BitDelayPass)->Unit(benchmark::kMicrosecond);

// Programming Enable and 2000 flash reads, as Verify sends them.
void DefaultTimingAgainst1MHzChip(benchmark::State& state)
{
    const long long nAccessNs = state.range(0);
    const auto nDelayBit = static_cast<unsigned>(state.range(1));
    for (auto _ : state)
    {
        CSimulatedChip chip;
        chip.SetTraceEnabled(false);
        chip.KeepTime(&CSteadyTime::Instance(), kClockKhz);
        CSimulatedPortIo io;
        io.SetAccessCost(nAccessNs, &CSteadyTime::Instance());
        io.Connect(0, &chip);
        CRealSleep sleep;
        CSilentPanel panel;
        CParallelLink link(io, sleep, panel);
        link.m_port.SetPort(1);
        link.m_nDelayBit = nDelayBit;
        link.m_nDelayByte = 1;
        link.ResetTarget();
        const int nEnabled = link.ProgrammingEnable();
        for (unsigned nWord = 0; nWord < 1000; ++nWord)
            for (const BYTE byOp : {Isp::kReadLow, Isp::kReadHigh})
            {
                const BYTE abySend[4] = {byOp, static_cast<BYTE>(nWord >> 8), static_cast<BYTE>(nWord), 0};
                BYTE abyReceive[4] = {};
                link.ExchangeInstruction(abySend, abyReceive);
            }
        link.ReleaseTarget();
        state.counters["enabled"] = nEnabled;
        state.counters["violations"] = static_cast<double>(chip.ViolationCount());
        state.counters["shortest_phase_ns"] = static_cast<double>(chip.ShortestSckPhaseNs());
    }
}
BENCHMARK(DefaultTimingAgainst1MHzChip)
    ->Args({0, 1})
    ->Args({500, 1})
    ->Args({1000, 1})
    ->Args({0, 2})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

void RunAutoSimulated(benchmark::State& state, CSleep& sleep, bool bDatasheet)
{
    CSimulatedChip chip;
    chip.SetTraceEnabled(false);
    chip.KeepTime(&sleep.Time(), kClockKhz);
    CSimulatedPortIo io;
    io.SetAccessCost(kIsaAccessNs, &sleep.Time());
    io.Connect(0, &chip);
    RunAutoAgainstLimit(state, io, sleep, bDatasheet, kIsaAccessNs, [&chip] { return chip.ViolationCount(); });
}

void AutoDatasheet(benchmark::State& state)
{
    CRealSleep sleep;
    RunAutoSimulated(state, sleep, true);
}
BENCHMARK(AutoDatasheet)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The same on the virtual clock: the time the datasheet timing's schedule asks
// for when the processor costs nothing, whatever else the machine is doing.
void AutoDatasheetSchedule(benchmark::State& state)
{
    CVirtualClock clock;
    RunAutoSimulated(state, clock, true);
}
BENCHMARK(AutoDatasheetSchedule)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void AutoFixed(benchmark::State& state)
{
    CRealSleep sleep;
    RunAutoSimulated(state, sleep, false);
}
BENCHMARK(AutoFixed)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The fixed timing's schedule on the virtual clock, a count-down pass taken
// as 1.8 us (what one took here, see BitDelayPass).
void AutoFixedSchedule(benchmark::State& state)
{
    CVirtualClock clock;
    clock.SetPassNs(1800);
    RunAutoSimulated(state, clock, false);
}
BENCHMARK(AutoFixedSchedule)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
}  // namespace
