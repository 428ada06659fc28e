// Cost of one serial programming instruction through the ppdev backend, on the
// ppdev emulation in place of the kernel, beside the same through the simulated
// ports. Both carry the same simulated chip, so the difference is what the
// ppdev path adds: an ioctl a register access (here a call into the emulation;
// on real hardware a system call of about 1 to 2 us).
//
// AutoDatasheetPpdev and AutoFixedPpdev: a full 16 KB Auto with real waits
// through ppdev, at 1 us a register access and a chip at 1 MHz that keeps
// time, against the chip's limit (AutoTiming.h). They take real seconds and
// run once.
//
// Run it as it is: it starts itself again with the emulation preloaded.

#include "AutoTiming.h"
#include "FlashReads.h"
#include "ParportEmulation.h"
#include "PpdevPortIo.h"
#include "ParallelLink.h"
#include "SerialLink.h"
#include "SimulatedChip.h"
#include "SilentPanel.h"
#include "SimulatedPortIo.h"
#include "Sleep.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <unistd.h>

namespace
{
// Keeps the last message box, to say why a bench could not start.
class CLastBoxPanel : public CSilentPanel
{
public:
    void MessageBox(const std::string& strText) override { m_strLast = strText; }

    std::string m_strLast;
};

// The link on LPT1 of a backend, the chip in programming mode, no bit delay.
struct CLinkBench
{
    explicit CLinkBench(PortIo& io) : link(io, clock, panel)
    {
        link.m_port.SetPort(1);
        link.m_nDelayBit = 0;
        link.m_nDelayByte = 1;
        strError = link.m_port.Claim();
        if (!strError.empty())
            return;
        link.ResetTarget();
        if (link.ProgrammingEnable() != 1)
            strError = panel.m_strLast;
    }
    ~CLinkBench() { link.m_port.Release(); }

    CVirtualClock clock;
    CLastBoxPanel panel;
    CParallelLink link;
    std::string strError;
};

// Flash reads through the bench's backend, or why the bench could not start.
void RunInstructions(benchmark::State& state, CLinkBench& bench)
{
    if (!bench.strError.empty())
    {
        state.SkipWithError(bench.strError.c_str());
        return;
    }
    ExchangeFlashReads(state, bench.link);
}

void ExchangeInstructionSimulated(benchmark::State& state)
{
    CSimulatedChip chip;
    chip.SetTraceEnabled(false);
    CSimulatedPortIo io;
    io.Connect(0, &chip);
    CLinkBench bench(io);
    const unsigned long long nBefore = io.AccessCount();
    RunInstructions(state, bench);
    state.counters["accesses"] =
        benchmark::Counter(static_cast<double>(io.AccessCount() - nBefore), benchmark::Counter::kAvgIterations);
}
BENCHMARK(ExchangeInstructionSimulated);

unsigned long RegisterCalls()
{
    const auto pfnPort = reinterpret_cast<KorvexPpdevEmulPortFn>(::dlsym(RTLD_DEFAULT, KORVEX_PPDEV_EMUL_PORT));
    KorvexPpdevEmulPort port{};
    pfnPort(0, &port);
    return port.nRegisterCalls;
}

void ExchangeInstructionPpdev(benchmark::State& state)
{
    CPpdevPortIo io;
    CLinkBench bench(io);
    const unsigned long nBefore = RegisterCalls();
    RunInstructions(state, bench);
    state.counters["ioctls"] =
        benchmark::Counter(static_cast<double>(RegisterCalls() - nBefore), benchmark::Counter::kAvgIterations);
}
BENCHMARK(ExchangeInstructionPpdev);

// One register access through the backend: the unit the instruction is made of.
void StatusReadPpdev(benchmark::State& state)
{
    CPpdevPortIo io;
    const std::string strError = io.Claim(0x378);
    if (!strError.empty())
    {
        state.SkipWithError(strError.c_str());
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(io.In(0x379));
}
BENCHMARK(StatusReadPpdev);
void RunAutoPpdev(benchmark::State& state, bool bDatasheet)
{
    constexpr long long kIsaAccessNs = 1000;
    const auto pfnTiming =
        reinterpret_cast<KorvexPpdevEmulTimingFn>(::dlsym(RTLD_DEFAULT, KORVEX_PPDEV_EMUL_SET_TIMING));
    const auto pfnViolations =
        reinterpret_cast<KorvexPpdevEmulViolationsFn>(::dlsym(RTLD_DEFAULT, KORVEX_PPDEV_EMUL_VIOLATIONS));
    pfnTiming(kIsaAccessNs, 1000);
    CPpdevPortIo io;
    CRealSleep sleep;
    RunAutoAgainstLimit(state, io, sleep, bDatasheet, kIsaAccessNs, [pfnViolations] {
        unsigned long long nCount = 0;
        long long nShortest = 0;
        pfnViolations(&nCount, &nShortest);
        return nCount;
    });
    pfnTiming(0, 0);
}

void AutoDatasheetPpdev(benchmark::State& state)
{
    RunAutoPpdev(state, true);
}
BENCHMARK(AutoDatasheetPpdev)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void AutoFixedPpdev(benchmark::State& state)
{
    RunAutoPpdev(state, false);
}
BENCHMARK(AutoFixedPpdev)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
}  // namespace

int main(int argc, char** argv)
{
    if (!::dlsym(RTLD_DEFAULT, KORVEX_PPDEV_EMUL_PORT))
    {
        // Not yet under the emulation: again, with it preloaded, and the chip's
        // memory file in the build tree rather than in the user's data.
        ::setenv("LD_PRELOAD", KORVEX_PPDEV_EMUL_PATH, 1);
        ::setenv("KORVEXBURNER_SIM_CHIP", KORVEX_PPDEV_BENCH_CHIP, 1);
        ::execv("/proc/self/exe", argv);
        std::fprintf(stderr, "%s: cannot start again with %s preloaded: %s\n", argv[0], KORVEX_PPDEV_EMUL_PATH,
                     std::strerror(errno));
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
