#include "SimulatedPortIo.h"

#include "Cable.h"
#include "LptPins.h"
#include "ParallelPort.h"
#include "IspTarget.h"
#include "TimeSource.h"

#include <cstdio>

namespace
{
constexpr std::uint8_t kStatusPinMask = 0xF8;  // bits 3..7 are pins; 0..2 are not wired
constexpr std::uint8_t kStatusUnused = 0x07;

bool LineLevel(const Cable::Line& line, std::uint8_t byData, std::uint8_t byControlPins)
{
    const Lpt::PinBit bit = Lpt::kPinTable.bits[line.nPin];
    const std::uint8_t byReg = bit.reg == Lpt::Register::Data ? byData : byControlPins;
    return (byReg & bit.mask) != 0;
}
}  // namespace

CSimulatedPortIo::CSimulatedPortIo()
{
    for (int i = 0; i < kPorts; ++i)
        m_ports[i].wBase = CParallelPort::kLptBase[i];
}

CSimulatedPortIo::Port* CSimulatedPortIo::Find(std::uint16_t wAddress, int& nOffset)
{
    // An operation talks to one port thousands of times in a row: try it first.
    if (const int nDiff = static_cast<int>(wAddress) - m_pLastPort->wBase;
        nDiff >= 0 && nDiff <= CParallelPort::kControlOffset)
    {
        nOffset = nDiff;
        return m_pLastPort;
    }
    for (Port& port : m_ports)
    {
        const int nDiff = static_cast<int>(wAddress) - port.wBase;
        if (nDiff >= 0 && nDiff <= CParallelPort::kControlOffset)
        {
            nOffset = nDiff;
            m_pLastPort = &port;
            return &port;
        }
    }
    return nullptr;
}

std::uint8_t CSimulatedPortIo::ControlPins(int nIndex) const
{
    return (m_ports[nIndex].byControl ^ CParallelPort::kControlInverted) & 0x0F;
}

void CSimulatedPortIo::DrivePins(const Port& port)
{
    if (!port.pChip)
        return;
    const std::uint8_t byControlPins = (port.byControl ^ CParallelPort::kControlInverted) & 0x0F;
    const CCable& cable = *port.pCable;
    port.pChip->SetPins(LineLevel(cable.sck, port.byData, byControlPins),
                        LineLevel(cable.mosi, port.byData, byControlPins),
                        LineLevel(cable.reset, port.byData, byControlPins));
}

void CSimulatedPortIo::SetAccessCost(long long nNanoseconds, CTimeSource* pTime)
{
    m_nAccessNs = pTime ? nNanoseconds : 0;
    m_pTime = pTime;
}

CSimulatedPortIo::Port* CSimulatedPortIo::Access(std::uint16_t wAddress, int& nOffset)
{
    ++m_nAccesses;
    if (m_nAccessNs > 0)
        m_pTime->Spend(m_nAccessNs);
    return Find(wAddress, nOffset);
}

std::uint8_t CSimulatedPortIo::In(std::uint16_t wAddress)
{
    int nOffset = 0;
    Port* pPort = Access(wAddress, nOffset);
    if (!pPort)
        return 0xFF;
    switch (nOffset)
    {
    case 0:
        return pPort->byData;
    case CParallelPort::kStatusOffset: {
        std::uint8_t byPins = pPort->byStatusPins;
        if (pPort->pChip)
        {
            const std::uint8_t byMiso = Lpt::kPinTable.bits[pPort->pCable->miso.nPin].mask;
            byPins = static_cast<std::uint8_t>(byPins & ~byMiso);
            if (pPort->pChip->GetMiso())
                byPins |= byMiso;
        }
        return static_cast<std::uint8_t>(((byPins & kStatusPinMask) ^ CParallelPort::kStatusInverted) |
                                         kStatusUnused);
    }
    default:
        return pPort->byControl;
    }
}

void CSimulatedPortIo::Out(std::uint16_t wAddress, std::uint8_t byValue)
{
    int nOffset = 0;
    Port* pPort = Access(wAddress, nOffset);
    if (!pPort)
        return;
    if (nOffset == 0)
        pPort->byData = byValue;
    else if (nOffset == CParallelPort::kControlOffset)
        pPort->byControl = byValue;
    else
        return;  // the status register is input only
    DrivePins(*pPort);
}

std::string CSimulatedPortIo::Claim(std::uint16_t wBase)
{
    int nOffset = 0;
    if (!Find(wBase, nOffset) || nOffset != 0)
    {
        char szMessage[128];
        std::snprintf(szMessage, sizeof szMessage, "No simulated parallel port at address 0x%03X.", wBase);
        return szMessage;
    }
    m_bClaimed = true;
    return {};
}

void CSimulatedPortIo::Release()
{
    m_bClaimed = false;
}

void CSimulatedPortIo::Connect(int nIndex, CIspTarget* pChip, const CCable& cable)
{
    m_ports[nIndex].pChip = pChip;
    m_ports[nIndex].pCable = &cable;
    DrivePins(m_ports[nIndex]);
}
