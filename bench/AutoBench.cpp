#include "Burner.h"
#include "ChosenParallelPort.h"
#include "FullImage.h"
#include "SilentPanel.h"
#include "SimulatedChip.h"
#include "SimulatedPortIo.h"
#include "Sleep.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Counts what went wrong and nothing else: the bar and texts cost the window,
// not the programmer.
class CQuietPanel : public CSilentPanel
{
public:
    void MessageBox(const std::string& strText) override { m_strLastBox = strText; }
    void SetWindowText(const std::string& strText) override { m_strText = strText; }

    std::string m_strLastBox;
    std::string m_strText;
};

// The sum of the waits asked for, passed on to the real clock, and how much
// longer than asked they lasted.
class CCountingSleep : public CSleep
{
public:
    explicit CCountingSleep(CSleep& inner) : m_inner(inner) {}
    void Sleep(unsigned nMilliseconds) override
    {
        m_nAskedMs += nMilliseconds;
        const auto start = std::chrono::steady_clock::now();
        m_inner.Sleep(nMilliseconds);
        m_dOvershootS += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() -
                         nMilliseconds / 1000.0;
    }
    unsigned long long m_nAskedMs = 0;
    double m_dOvershootS = 0;

private:
    CSleep& m_inner;
};

// A new chip on LPT1 and a programmer holding a full 16 KB image, both delays at 1.
struct CAutoRun
{
    explicit CAutoRun(CSleep& sleep) : m_pBurner(std::make_unique<CBurner>(m_lpt, sleep, m_panel))
    {
        m_chip.SetTraceEnabled(false);
        m_io.Connect(0, &m_chip);
        m_pBurner->Link().m_nDelayBit = 1;
        m_pBurner->Link().m_nDelayByte = 1;
        LoadFullImage(m_pBurner->Flash());
    }

    // Seconds that OnAuto took; false when it did not end with a verified chip.
    bool Run(double& dSeconds)
    {
        const auto start = std::chrono::steady_clock::now();
        m_pBurner->OnAuto();
        dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return m_panel.m_strLastBox.empty() && m_panel.m_strText == "Verfify Ok" && !m_pBurner->m_bFailed;
    }

    CSimulatedChip m_chip;
    CSimulatedPortIo m_io;
    CQuietPanel m_panel;
    CChosenParallelPort m_lpt{m_io, &m_panel};
    std::unique_ptr<CBurner> m_pBurner;
};

// One Auto on a new chip with the waits going to sleep; false when it did not
// end with a verified chip.
bool RunAuto(CSleep& sleep, double& dSeconds, std::string& strError)
{
    CAutoRun run(sleep);
    if (run.Run(dSeconds))
        return true;
    strError = "Auto failed: " + run.m_panel.m_strLastBox;
    return false;
}

// Auto of a full image with real waits, against the time it cannot avoid: the
// waits it asks for plus the same run's exchanges with the waits taken out.
// ratio = wall / (waits + exchanges); the goal is at most 1.02.
void AutoFullImage(benchmark::State& state)
{
    for (auto _ : state)
    {
        // The exchanges-only run goes once before and once after the real one,
        // so that a change in the machine's load during the measurement weighs
        // on both sides of the ratio.
        CVirtualClock clockBefore;
        CVirtualClock clockAfter;
        CRealSleep realSleep;
        CCountingSleep countingSleep(realSleep);
        double dBefore = 0;
        double dWall = 0;
        double dAfter = 0;
        std::string strError;
        if (!RunAuto(clockBefore, dBefore, strError) || !RunAuto(countingSleep, dWall, strError) ||
            !RunAuto(clockAfter, dAfter, strError))
        {
            state.SkipWithError(strError.c_str());
            return;
        }

        const double dWaits = static_cast<double>(countingSleep.m_nAskedMs) / 1000.0;
        const double dExchanges = (dBefore + dAfter) / 2;
        state.SetIterationTime(dWall);
        state.counters["wall_s"] = dWall;
        state.counters["waits_s"] = dWaits;
        state.counters["exchanges_s"] = dExchanges;
        state.counters["overshoot_ms"] = (dWall - dWaits - dExchanges) * 1000.0;
        state.counters["wait_overshoot_ms"] = countingSleep.m_dOvershootS * 1000.0;
        state.counters["ratio"] = dWall / (dWaits + dExchanges);
    }
}
BENCHMARK(AutoFullImage)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// AUTO target clock against a stated one, on the virtual clock: a full Auto of
// an ATmega16 (part 0; slowest own clock 1 MHz) or an ATtiny85 (part 1; 16 kHz
// from its 128 kHz oscillator and CKDIV8) as it leaves the factory (1 MHz)
// and set to its internal 8 MHz oscillator, in the datasheet timing at the
// default target clock (1000 kHz) and with AUTO. The chip keeps time at the
// clock its fuses select, each port access costs 1 us. virtual_s is the
// run's time on the virtual clock; it must end verified without violations.
void AutoTargetClock(benchmark::State& state)
{
    const bool b8MHz = state.range(0) != 0;
    const bool bAuto = state.range(1) != 0;
    const bool bTiny = state.range(2) != 0;
    const CPart& part = *FindPart(bTiny ? "ATtiny85" : "ATmega16");
    for (auto _ : state)
    {
        CSimulatedChip chip(part);
        chip.SetTraceEnabled(false);
        if (b8MHz)
            chip.FuseLow() = bTiny ? 0xE2 : 0xE4;
        CVirtualClock clock;
        CSimulatedPortIo io;
        io.Connect(0, &chip);
        io.SetAccessCost(1000, &clock.Time());
        chip.KeepTime(&clock.Time(), 1000);
        CQuietPanel panel;
        CChosenParallelPort burnerLpt(io, &panel);
        CBurner burner(burnerLpt, clock, panel);
        burner.Link().m_nDelayBit = 1;
        burner.Link().m_nDelayByte = 1;
        burner.SetPart(&part, ChoiceSource::User);
        burner.Link().SetDatasheetTiming(true);
        burner.SetTargetClockAuto(bAuto, 1000);
        std::vector<std::uint8_t> bytes(part.nFlashBytes);
        for (std::uint32_t a = 0; a < part.nFlashBytes; ++a)
            bytes[a] = static_cast<std::uint8_t>(a * 7 + 1);
        burner.Flash().StoreBytes(0, bytes.data(), part.nFlashBytes);
        const long long nStart = clock.Time().NowNs();
        burner.OnAuto();
        const double dSeconds = static_cast<double>(clock.Time().NowNs() - nStart) / 1e9;
        if (!panel.m_strLastBox.empty() || burner.m_bFailed || chip.ViolationCount() != 0)
        {
            state.SkipWithError(("Auto failed: " + panel.m_strLastBox).c_str());
            return;
        }
        state.SetIterationTime(dSeconds);
        state.counters["virtual_s"] = dSeconds;
        state.counters["sck_phase_ns"] = static_cast<double>(chip.ShortestSckPhaseNs());
    }
}
BENCHMARK(AutoTargetClock)
    ->ArgsProduct({{0, 1}, {0, 1}, {0, 1}})
    ->ArgNames({"8MHz", "auto", "tiny85"})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// CRealSleep alone: how far past the time asked a 2 ms wait (the wait after each
// byte loaded) ends.
void RealSleep2ms(benchmark::State& state)
{
    CRealSleep sleep;
    double dOvershoot = 0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        sleep.Sleep(2);
        const double dTaken = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(dTaken);
        dOvershoot += dTaken - 0.002;
    }
    state.counters["overshoot_us"] =
        benchmark::Counter(dOvershoot * 1e6, benchmark::Counter::kAvgIterations);
}
BENCHMARK(RealSleep2ms)->Iterations(2000)->UseManualTime()->Unit(benchmark::kMicrosecond);
}  // namespace
