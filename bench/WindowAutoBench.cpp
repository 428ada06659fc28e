#include "Burner.h"
#include "ChosenParallelPort.h"
#include "FullImage.h"
#include "ScopedEnvironment.h"
#include "SilentPanel.h"
#include "SimulatedChip.h"
#include "SimulatedPortIo.h"
#include "Sleep.h"
#include "korvexburnerDlg.h"

#include <QAbstractButton>
#include <QApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace
{
// The waits a full-image Auto asks for, in seconds: the same operation on the
// virtual clock, without a window.
double AskedWaits()
{
    CVirtualClock clock;
    CSimulatedPortIo io;
    CSimulatedChip chip;
    chip.SetTraceEnabled(false);
    io.Connect(0, &chip);
    CSilentPanel panel;
    CChosenParallelPort lpt(io, &panel);
    auto pBurner = std::make_unique<CBurner>(lpt, clock, panel);
    pBurner->Link().m_nDelayBit = 1;
    pBurner->Link().m_nDelayByte = 1;
    LoadFullImage(pBurner->Flash());
    pBurner->OnAuto();
    return static_cast<double>(clock.Elapsed()) / 1000.0;
}

// Auto clicked in the window (offscreen) on a new simulated chip with a full
// image, both delays at 1: the waits real or virtual. Seconds it took; false
// when it did not end with a verified chip.
bool RunWindowAuto(bool bVirtualClock, double& dSeconds, std::string& strError)
{
    std::string strDir = (std::filesystem::temp_directory_path() / "korvex-bench-XXXXXX").string();
    if (!mkdtemp(strDir.data()))
    {
        strError = "cannot make a temporary folder";
        return false;
    }
    const std::filesystem::path dir = strDir;
    std::ofstream(dir / "korvexburner.ini") << "[KORVEXBURNER]\nLPT PORT=1\nDELAY BIT=1\nDELAY BYTE=1\n";
    bool bOk = false;
    {
        CScopedEnvironment environment;
        environment.Set("KORVEXBURNER_PROFILE", (dir / "korvexburner.ini").c_str());
        environment.Set("KORVEXBURNER_SIM_CHIP", (dir / "atmega163.bin").c_str());
        environment.Set("KORVEXBURNER_PORT_ACCESS", "simulated");
        environment.Set("KORVEXBURNER_VIRTUAL_CLOCK", bVirtualClock ? "1" : "0");
        auto pDlg = std::make_unique<CKorvexburnerDlg>();
        std::string strBox;
        pDlg->SetMessageBoxHook([&](const std::string& strText) { strBox = strText; });
        pDlg->show();
        QApplication::processEvents();
        pDlg->SimulatedChip()->SetTraceEnabled(false);
        LoadFullImage(pDlg->Burner().Flash());
        const auto start = std::chrono::steady_clock::now();
        static_cast<QAbstractButton*>(pDlg->GetDlgItem(CKorvexburnerDlg::IDC_AUTO))->click();
        dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        bOk = strBox.empty() && pDlg->m_progress.GetWindowText() == "Verfify Ok";
        if (!bOk)
            strError = "Auto failed: " + strBox;
    }
    std::filesystem::remove_all(dir);
    return bOk;
}

// What the window adds to the waits of Auto: ratio = wall / (waits asked +
// the same window's Auto with the waits taken out). The window's exchanges,
// bar repaints and event pumps weigh on both sides; what remains is how much
// longer the window's waits last than asked. The goal is at most 1.02.
void WindowAutoFullImage(benchmark::State& state)
{
    for (auto _ : state)
    {
        double dBefore = 0;
        double dWall = 0;
        double dAfter = 0;
        std::string strError;
        if (!RunWindowAuto(true, dBefore, strError) || !RunWindowAuto(false, dWall, strError) ||
            !RunWindowAuto(true, dAfter, strError))
        {
            state.SkipWithError(strError.c_str());
            return;
        }
        const double dWaits = AskedWaits();
        const double dWithoutWaits = (dBefore + dAfter) / 2;
        state.SetIterationTime(dWall);
        state.counters["wall_s"] = dWall;
        state.counters["waits_s"] = dWaits;
        state.counters["without_waits_s"] = dWithoutWaits;
        state.counters["overshoot_ms"] = (dWall - dWaits - dWithoutWaits) * 1000.0;
        state.counters["ratio"] = dWall / (dWaits + dWithoutWaits);
    }
}
BENCHMARK(WindowAutoFullImage)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
}  // namespace

int main(int argc, char* argv[])
{
    // No display needed: the window is drawn offscreen, as in the window tests.
    if (!std::getenv("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
