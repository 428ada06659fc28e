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

void CParallelPort::LoadCopy()
{
    m_byDataCopy = static_cast<BYTE>(ReadData());
    m_byControlCopy = static_cast<BYTE>(ReadControl());
    m_bCopyValid = true;
}

void CParallelPort::ChangeRegister(Lpt::Register reg, BYTE bySet, BYTE byClear, PinWrites writes)
{
    const bool bData = reg == Lpt::Register::Data;
    if (writes == PinWrites::ReadModifyWrite)
    {
        if (bData)
            WriteData((ReadData() & ~byClear) | bySet);
        else
            WriteControl((ReadControl() & ~byClear) | bySet);
        return;
    }
    if (!m_bCopyValid)
        LoadCopy();
    BYTE& byCopy = bData ? m_byDataCopy : m_byControlCopy;
    const BYTE byValue = static_cast<BYTE>((byCopy & ~byClear) | bySet);
    if (byValue == byCopy)
        return;
    if (bData)
        WriteData(byValue);
    else
        WriteControl(byValue);
    byCopy = byValue;
}

void CParallelPort::ChangeLines(PinMask high, PinMask low, PinWrites writes)
{
    const PinMask lines = high | low;
    if (lines & Lpt::kDataPins)
        ChangeRegister(Lpt::Register::Data, Lpt::DataMask(high), Lpt::DataMask(low), writes);
    if (lines & Lpt::kControlPins)
        ChangeRegister(Lpt::Register::Control, Lpt::ControlMask(high), Lpt::ControlMask(low), writes);
}

PinMask CParallelPort::Sample(PinMask lines)
{
    PinMask levels = 0;
    if (lines & Lpt::kStatusPins)
        levels |= Lpt::StatusLines(static_cast<BYTE>(ReadStatus())) & lines;
    if (lines & Lpt::kDataPins)
        levels |= Lpt::DataLines(static_cast<BYTE>(ReadData())) & lines;
    if (lines & Lpt::kControlPins)
        levels |= Lpt::ControlLines(static_cast<BYTE>(ReadControl())) & lines;
    return levels;
}

void CParallelPort::Play(CPinSequence& sequence, CPinClock& clock)
{
    sequence.samples.clear();
    if (sequence.bNewFrame)
    {
        m_bCopyValid = false;
        if (m_wBaseAddress != m_wTimedBase)
        {
            m_wTimedBase = m_wBaseAddress;
            m_nEdgeWriteNs = -1;
            m_nEdgeWrites = 0;
        }
    }
    for (const CPinStep& step : sequence.steps)
    {
        if (step.nAfterEdgeNs >= 0)
        {
            const bool bCredit = step.edge == PinEdge::Timed && m_nEdgeWrites >= kEdgeWritesToTrust;
            clock.SpendUntil(m_nLastEdgeNs + step.nAfterEdgeNs - (bCredit ? m_nEdgeWriteNs : 0));
        }
        const long long nStart = step.edge == PinEdge::Timed ? clock.NowNs() : 0;
        ChangeLines(step.high, step.low, sequence.writes);
        if (step.edge != PinEdge::None)
            m_nLastEdgeNs = clock.NowNs();
        if (step.edge == PinEdge::Timed)
        {
            const long long nTaken = m_nLastEdgeNs - nStart;
            if (m_nEdgeWriteNs < 0 || nTaken < m_nEdgeWriteNs)
                m_nEdgeWriteNs = nTaken;
            ++m_nEdgeWrites;
        }
        if (step.sample)
            sequence.samples.push_back(Sample(step.sample));
        if (step.nHoldNs > 0)
            clock.Spend(step.nHoldNs);
        if (step.nCountDown > 0)
            clock.CountDown(step.nCountDown);
        if (step.nSleepMs >= 0)
            clock.SleepMs(static_cast<unsigned>(step.nSleepMs));
        if (step.nSleepNs >= 0)
            clock.SleepNs(step.nSleepNs);
    }
}
