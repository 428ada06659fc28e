#pragma once

#include "Burner.h"
#include "ChosenParallelPort.h"
#include "RecordingPanel.h"
#include "SimulatedChip.h"
#include "SimulatedPortIo.h"
#include "Sleep.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Stands between CParallelPort and a backend: counts claims, releases and
// register accesses, and can refuse the claim as an unreachable port does.
class CWatchedPortIo : public PortIo
{
public:
    explicit CWatchedPortIo(PortIo& inner) : m_inner(inner) {}

    std::uint8_t In(std::uint16_t wAddress) override
    {
        ++m_nAccesses;
        return m_inner.In(wAddress);
    }
    void Out(std::uint16_t wAddress, std::uint8_t byValue) override
    {
        ++m_nAccesses;
        m_inner.Out(wAddress, byValue);
    }
    std::string Claim(std::uint16_t wBase) override
    {
        ++m_nClaims;
        m_wClaimedBase = wBase;
        if (!m_strClaimError.empty())
            return m_strClaimError;
        m_bHeld = true;
        return m_inner.Claim(wBase);
    }
    void Release() override
    {
        ++m_nReleases;
        m_bHeld = false;
        m_inner.Release();
    }

    std::string m_strClaimError;  // not empty: Claim fails with it
    int m_nClaims = 0;
    int m_nReleases = 0;
    bool m_bHeld = false;
    std::uint16_t m_wClaimedBase = 0;
    unsigned long long m_nAccesses = 0;

private:
    PortIo& m_inner;
};

// A virtual clock that lets a test look at the lines while a wait "runs".
class CWatchedClock : public CVirtualClock
{
public:
    void Sleep(unsigned nMilliseconds) override
    {
        CVirtualClock::Sleep(nMilliseconds);
        if (m_onSleep)
            m_onSleep(nMilliseconds);
    }
    std::function<void(unsigned nMilliseconds)> m_onSleep;
};

// Every instruction the programmer sent, whatever was on the other end of the cable.
class CSentInstructions : public CExchangeObserver
{
public:
    void OnExchange(const BYTE* pSent, const BYTE* /*pReceived*/) override
    {
        m_sent.push_back({pSent[0], pSent[1], pSent[2], pSent[3]});
    }
    std::vector<std::array<std::uint8_t, 4>> m_sent;
};

// The standard bench: a simulated ATmega163 on LPT1, a recording panel, a
// virtual clock and a bit delay of 0 passes, so that a whole 16 KB image
// programs and verifies in a fraction of a second. About 256 KiB: allocate it
// on the heap (a test fixture member is).
struct CSimulatedBench
{
    static constexpr int kLpt1 = 0;

    CSimulatedPortIo m_io;
    CWatchedPortIo m_watch{m_io};
    CSimulatedChip m_chip;
    CWatchedClock m_clock;
    CRecordingPanel m_panel;
    CChosenParallelPort m_lpt{m_watch, &m_panel};
    CBurner m_burner{m_lpt, m_clock, m_panel};
    CSentInstructions m_sent;

    CSimulatedBench()
    {
        m_io.Connect(kLpt1, &m_chip);
        m_burner.Link().SetExchangeObserver(&m_sent);
        m_burner.Link().m_nDelayBit = 0;
        m_burner.Link().m_nDelayByte = 1;
    }

    // Line levels on LPT1.
    bool Sck() const { return (m_io.RawData(kLpt1) & 0x01) != 0; }
    bool Reset() const { return (m_io.RawData(kLpt1) & 0x02) != 0; }
    bool Mosi() const { return (m_io.ControlPins(kLpt1) & 0x01) != 0; }
    // SCK, RESET and MOSI high: the target runs.
    bool Released() const { return Sck() && Reset() && Mosi(); }

    // A new image of bytes from byte address 0 up to nLastAddress, as a load of
    // a file that gives all of them would leave it.
    void SetImage(const std::vector<std::uint8_t>& bytes, std::uint32_t nLastAddress)
    {
        m_burner.Flash().ClearImage();
        const std::size_t nCount = std::min<std::size_t>(bytes.size(), std::size_t{nLastAddress} + 1);
        m_burner.Flash().StoreBytes(0, bytes.data(), static_cast<std::uint32_t>(nCount));
        m_burner.Flash().m_nLastAddress = nLastAddress;
        m_burner.Flash().m_bImageLoaded = true;
    }

    // The instructions the chip received, in order (a chip cut off by a fault receives none).
    std::vector<std::array<std::uint8_t, 4>> Instructions() const
    {
        std::vector<std::array<std::uint8_t, 4>> instructions;
        for (const CSimulatedChip::TraceEntry& entry : m_chip.Trace())
            instructions.push_back(entry.abyReceived);
        return instructions;
    }
};
