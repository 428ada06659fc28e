#pragma once

// What the emulated programmers' firmware drives: the ISP lines with the
// simulated chip on them (or nothing, on a programmer without it) and the
// programmer's time, which the chip reads.

#include "SimulatedChip.h"
#include "TimeSource.h"

#include <cstdint>

#include <time.h>

namespace UsbEmulation
{
// The programmer's time: each SCK phase and firmware wait, each transfer its
// modelled time, never behind the steady clock.
class CAdapterTime : public CTimeSource
{
public:
    long long NowNs() override { return m_nNowNs; }
    void Spend(long long nNanoseconds) override { m_nNowNs += nNanoseconds > 0 ? nNanoseconds : 0; }
    void CatchUp()
    {
        const long long nSteady = CSteadyTime::MonotonicNs();
        if (nSteady > m_nNowNs)
            m_nNowNs = nSteady;
    }
    // The host waits for the answer until the device is done.
    void WaitFor(long long nTransferNs)
    {
        m_nNowNs += nTransferNs;
        const long long nLeft = m_nNowNs - CSteadyTime::MonotonicNs();
        if (nLeft > 0)
        {
            timespec wait{static_cast<time_t>(nLeft / 1'000'000'000), static_cast<long>(nLeft % 1'000'000'000)};
            nanosleep(&wait, nullptr);
        }
    }

private:
    long long m_nNowNs = 0;
};

class CIspLines
{
public:
    CIspLines(CSimulatedChip& chip, CAdapterTime& time) : m_chip(chip), m_time(time) {}

    // Whether the chip hangs on the lines of the programmer served now.
    void Attach(bool bChip) { m_bAttached = bChip; }
    const CPart& Part() const { return m_chip.Part(); }

    // The SCK the firmware clocks, and each of its phases (half a period).
    void SetSck(long long nHz, long long nPhaseNs)
    {
        m_nSckHz = nHz;
        m_nPhaseNs = nPhaseNs;
    }
    long long SckHz() const { return m_nSckHz; }
    long long PhaseNs() const { return m_nPhaseNs; }

    // Driven, as the firmware sets them; released (as at power-up), the
    // target's pull-up holds RESET high and the chip runs.
    void Drive(bool bSck, bool bMosi, bool bReset)
    {
        if (!m_bAttached)
            return;
        m_bDriven = true;
        m_bMosi = bMosi;
        m_bReset = bReset;
        m_chip.SetPins(bSck, bMosi, bReset);
    }
    void Release()
    {
        if (!m_bAttached)
            return;
        m_bDriven = false;
        m_chip.SetPins(false, false, true);
    }
    bool Driven() const { return m_bDriven; }
    bool Reset() const { return m_bReset; }

    // One SCK pulse with MOSI low, each phase at the SCK.
    void Pulse()
    {
        Drive(true, false, m_bReset);
        Spend(m_nPhaseNs);
        Drive(false, false, m_bReset);
        Spend(m_nPhaseNs);
    }

    // One byte, MSB first: MOSI is set and MISO sampled while SCK is low, the
    // chip takes the bit as SCK rises. Without the chip, MISO's pull-up.
    std::uint8_t Clock(std::uint8_t byOut)
    {
        std::uint8_t byIn = 0;
        const bool bOn = m_bAttached && m_bDriven;
        for (int nBit = 7; nBit >= 0; --nBit)
        {
            const bool bMosi = ((byOut >> nBit) & 1) != 0;
            if (bOn)
                m_chip.SetPins(false, bMosi, m_bReset);
            Spend(m_nPhaseNs);
            const bool bMiso = bOn ? m_chip.GetMiso() : true;
            byIn = static_cast<std::uint8_t>(byIn << 1 | (bMiso ? 1 : 0));
            if (bOn)
                m_chip.SetPins(true, bMosi, m_bReset);
            Spend(m_nPhaseNs);
        }
        if (bOn)
            m_chip.SetPins(false, m_bMosi, m_bReset);
        ++m_nBytes;
        return byIn;
    }

    void Instruction(const std::uint8_t* pbyOut, std::uint8_t* pbyIn)
    {
        for (int i = 0; i < 4; ++i)
            pbyIn[i] = Clock(pbyOut[i]);
    }
    // The byte received in the fourth slot: a read's data.
    std::uint8_t Instruction(std::uint8_t by0, std::uint8_t by1, std::uint8_t by2, std::uint8_t by3)
    {
        const std::uint8_t abyOut[4] = {by0, by1, by2, by3};
        std::uint8_t abyIn[4] = {};
        Instruction(abyOut, abyIn);
        return abyIn[3];
    }

    // A write the firmware started (a page, an EEPROM byte) runs this long.
    void StartWrite(unsigned nMicroseconds) { m_nBusyUntilNs = m_time.NowNs() + nMicroseconds * 1000LL; }
    // A read that polls that write: silicon answers 0xFF until it is done
    // (data polling), which the simulated chip keeps to the parts that
    // document it; the firmware's polls are answered so here on every part,
    // in the time an instruction takes. False once the write is done: read.
    bool PollWhileBusy()
    {
        if (m_time.NowNs() >= m_nBusyUntilNs)
            return false;
        Spend(32 * 2 * m_nPhaseNs);
        return true;
    }
    void ClearWrite() { m_nBusyUntilNs = 0; }

    void Spend(long long nNanoseconds) { m_time.Spend(nNanoseconds); }
    long long NowNs() { return m_time.NowNs(); }
    unsigned long long Bytes() const { return m_nBytes; }
    void ClearCounts() { m_nBytes = 0; }

private:
    CSimulatedChip& m_chip;
    CAdapterTime& m_time;
    bool m_bAttached = false;
    bool m_bDriven = false;
    bool m_bMosi = false;
    bool m_bReset = true;
    long long m_nSckHz = 375000;
    long long m_nPhaseNs = 1333;
    long long m_nBusyUntilNs = 0;
    unsigned long long m_nBytes = 0;
};
}  // namespace UsbEmulation
