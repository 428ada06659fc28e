#pragma once

#include "Cable.h"
#include "PortIo.h"

#include <array>
#include <cstdint>

class CIspTarget;
class CTimeSource;

// Three standard parallel ports (SPP) at 0x378, 0x278 and 0x3BC, as the
// hardware behaves: data and control read back what was written, the hardware
// inverts status bit 7 and control bits 0, 1 and 3 on the pins, and the status
// register carries the levels of the input pins (high when nothing drives them).
// A chip can hang on any of them through the programming cable (Cable.h).
class CSimulatedPortIo : public PortIo
{
public:
    static constexpr int kPorts = 3;

    CSimulatedPortIo();
    CSimulatedPortIo(const CSimulatedPortIo&) = delete;
    CSimulatedPortIo& operator=(const CSimulatedPortIo&) = delete;

    std::uint8_t In(std::uint16_t wAddress) override;
    void Out(std::uint16_t wAddress, std::uint8_t byValue) override;
    std::string Claim(std::uint16_t wBase) override;
    void Release() override;

    // Wires pChip (or nothing, for nullptr) to port nIndex (0 = 0x378, 1 = 0x278,
    // 2 = 0x3BC) through the programming cable cable.
    void Connect(int nIndex, CIspTarget* pChip, const CCable& cable = kOurCable);

    // Raw register contents and pin levels, for tests.
    std::uint8_t RawData(int nIndex) const { return m_ports[nIndex].byData; }
    std::uint8_t RawControl(int nIndex) const { return m_ports[nIndex].byControl; }
    // Pin levels of the control lines, bit 0 = pin 1, 1 = pin 14, 2 = pin 16, 3 = pin 17.
    std::uint8_t ControlPins(int nIndex) const;
    // Forces the levels of the status input pins (bits 3..7 = pins 15, 13, 12, 10, 11)
    // of a port without a chip.
    void SetStatusPins(int nIndex, std::uint8_t byPins) { m_ports[nIndex].byStatusPins = byPins; }

    // Every In and Out then lasts nNanoseconds on pTime, as a real port's bus
    // cycle does (about 1 us for an ISA port); an Out changes the lines at the
    // end of its cycle. 0, the default, costs no time at all.
    void SetAccessCost(long long nNanoseconds, CTimeSource* pTime);
    long long AccessCostNs() const { return m_nAccessNs; }

    bool IsClaimed() const { return m_bClaimed; }
    unsigned long long AccessCount() const { return m_nAccesses; }

private:
    struct Port
    {
        std::uint16_t wBase;
        std::uint8_t byData = 0;
        std::uint8_t byControl = 0;
        std::uint8_t byStatusPins = 0xF8;
        CIspTarget* pChip = nullptr;
        const CCable* pCable = &kOurCable;
    };

    Port* Find(std::uint16_t wAddress, int& nOffset);
    // One register access as a program makes it: counted, its cost spent, then found.
    Port* Access(std::uint16_t wAddress, int& nOffset);
    void DrivePins(const Port& port);

    std::array<Port, kPorts> m_ports;
    Port* m_pLastPort = &m_ports[0];
    bool m_bClaimed = false;
    unsigned long long m_nAccesses = 0;
    long long m_nAccessNs = 0;
    CTimeSource* m_pTime = nullptr;
};
