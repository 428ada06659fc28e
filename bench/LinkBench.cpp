#include "FlashReads.h"
#include "SilentPanel.h"
#include "ParallelLink.h"
#include "SerialLink.h"
#include "SimulatedChip.h"
#include "SimulatedPortIo.h"
#include "Sleep.h"

#include <benchmark/benchmark.h>

namespace
{
// The link on the simulated LPT1 with the chip on its cable, in programming mode.
struct CSimulatedBench
{
    CSimulatedBench()
    {
        io.Connect(0, &chip);
        link.m_port.SetPort(1);
        link.m_nDelayBit = 0;
        link.m_nDelayByte = 1;
        link.ResetTarget();
        bEnabled = link.ProgrammingEnable() == 1;
    }

    CSimulatedChip chip;
    CSimulatedPortIo io;
    CVirtualClock clock;
    CSilentPanel panel;
    CParallelLink link{io, clock, panel};
    bool bEnabled = false;
};

// Our software's cost of one instruction (a flash read, traced by the chip):
// everything but the wire time.
void ExchangeInstruction(benchmark::State& state)
{
    CSimulatedBench bench;
    if (!bench.bEnabled)
    {
        state.SkipWithError("the simulated chip did not answer Programming Enable");
        return;
    }
    const unsigned long long nAccessesBefore = bench.io.AccessCount();
    ExchangeFlashReads(state, bench.link);
    const auto nAccesses = static_cast<double>(bench.io.AccessCount() - nAccessesBefore);
    state.counters["accesses"] = benchmark::Counter(nAccesses, benchmark::Counter::kAvgIterations);
    state.counters["access rate"] = benchmark::Counter(nAccesses, benchmark::Counter::kIsRate);
}
BENCHMARK(ExchangeInstruction);

// One BitDelay call of m_nDelayBit passes of 5,500 steps: half an SCK period
// less its port accesses. The time must grow in step with the passes.
void BitDelay(benchmark::State& state)
{
    CSimulatedBench bench;
    bench.link.m_nDelayBit = static_cast<unsigned>(state.range(0));
    for (auto _ : state)
        bench.link.BitDelay();
    state.counters["step rate"] = benchmark::Counter(static_cast<double>(state.range(0)) * Isp::kBitDelaySteps,
                                                     benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BitDelay)->Arg(1)->Arg(2)->Arg(4)->Arg(10);
}  // namespace
