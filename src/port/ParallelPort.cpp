#include "ParallelPort.h"

namespace
{
constexpr int kUnconnectedBus = 0xFF;
}

CParallelPort::CParallelPort(PortIo& io) : m_io(io) {}

void CParallelPort::SetPort(int nPort)
{
    if (nPort >= 1 && nPort <= 3)
    {
        m_wBaseAddress = kLptBase[nPort - 1];
        m_bBaseSet = true;
    }
}

int CParallelPort::ReadData(WORD wBase)
{
    return m_io.In(wBase);
}

int CParallelPort::WriteData(WORD wBase, int nValue)
{
    m_io.Out(wBase, static_cast<BYTE>(nValue));
    return nValue & 0xFF;
}

int CParallelPort::ReadStatus(WORD wBase)
{
    return m_io.In(static_cast<WORD>(wBase + kStatusOffset)) ^ kStatusInverted;
}

int CParallelPort::ReadControl(WORD wBase)
{
    return m_io.In(static_cast<WORD>(wBase + kControlOffset)) ^ kControlInverted;
}

int CParallelPort::WriteControl(WORD wBase, int nValue)
{
    m_io.Out(static_cast<WORD>(wBase + kControlOffset), static_cast<BYTE>(nValue ^ kControlInverted));
    return nValue & 0xFF;
}

int CParallelPort::ReadData()
{
    return m_bBaseSet ? ReadData(m_wBaseAddress) : kUnconnectedBus;
}

int CParallelPort::WriteData(int nValue)
{
    return m_bBaseSet ? WriteData(m_wBaseAddress, nValue) : (nValue & 0xFF);
}

int CParallelPort::ReadStatus()
{
    return m_bBaseSet ? ReadStatus(m_wBaseAddress) : kUnconnectedBus;
}

int CParallelPort::ReadControl()
{
    return m_bBaseSet ? ReadControl(m_wBaseAddress) : kUnconnectedBus;
}

int CParallelPort::WriteControl(int nValue)
{
    return m_bBaseSet ? WriteControl(m_wBaseAddress, nValue) : (nValue & 0xFF);
}

std::string CParallelPort::Claim()
{
    if (!m_bBaseSet)
        return "No parallel port is selected.";
    if (m_nClaims > 0)
    {
        ++m_nClaims;
        return {};
    }
    std::string strError = m_io.Claim(m_wBaseAddress);
    if (strError.empty())
        m_nClaims = 1;
    return strError;
}

void CParallelPort::Release()
{
    if (m_nClaims > 0 && --m_nClaims == 0)
        m_io.Release();
}
