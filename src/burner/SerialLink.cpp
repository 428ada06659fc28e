#include "SerialLink.h"

#include "Cable.h"
#include "Panel.h"
#include "Sleep.h"

CSerialLink::CSerialLink(PortIo& io, CSleep& sleep, CPanel& panel) : m_port(io), m_sleep(sleep), m_panel(panel) {}

// Every line change is a read-modify-write of its whole register, so the bits
// the link does not own go back as they were read. The datasheet timing keeps
// the registers' other bits from the one read at the start of the frame.
void CSerialLink::SetSckLow()
{
    if (m_bDatasheetTiming)
        return ChangeData(0, Cable::Sck.mask);
    m_port.WriteData(m_port.ReadData() & ~Cable::Sck.mask);
}

void CSerialLink::SetSckHigh()
{
    if (m_bDatasheetTiming)
    {
        // Still in reset, the chip would take a short low phase for a missed bit.
        m_sleep.Time().SpendUntil(m_nLastEdgeNs + DatasheetPhaseNs());
        return ChangeData(Cable::Sck.mask, 0);
    }
    m_port.WriteData(m_port.ReadData() | Cable::Sck.mask);
}

void CSerialLink::SetResetHigh()
{
    if (m_bDatasheetTiming)
        return ChangeData(Cable::Reset.mask, 0);
    m_port.WriteData(m_port.ReadData() | Cable::Reset.mask);
}

void CSerialLink::SetSckResetLow()
{
    if (m_bDatasheetTiming)
        return ChangeData(0, Cable::Sck.mask | Cable::Reset.mask);
    m_port.WriteData(m_port.ReadData() & ~(Cable::Sck.mask | Cable::Reset.mask));
}

void CSerialLink::SetMosiHigh()
{
    if (m_bDatasheetTiming)
        return ChangeControl(Cable::Mosi.mask, 0);
    m_port.WriteControl(m_port.ReadControl() | Cable::Mosi.mask);
}

void CSerialLink::LoadShadow()
{
    m_byDataShadow = static_cast<BYTE>(m_port.ReadData());
    m_byControlShadow = static_cast<BYTE>(m_port.ReadControl());
    m_bShadowValid = true;
}

void CSerialLink::ChangeData(BYTE bySet, BYTE byClear)
{
    if (!m_bShadowValid)
        LoadShadow();
    const BYTE byValue = static_cast<BYTE>((m_byDataShadow & ~byClear) | bySet);
    if (byValue == m_byDataShadow)
        return;
    m_port.WriteData(byValue);
    m_byDataShadow = byValue;
}

void CSerialLink::ChangeControl(BYTE bySet, BYTE byClear)
{
    if (!m_bShadowValid)
        LoadShadow();
    const BYTE byValue = static_cast<BYTE>((m_byControlShadow & ~byClear) | bySet);
    if (byValue == m_byControlShadow)
        return;
    m_port.WriteControl(byValue);
    m_byControlShadow = byValue;
}

long long CSerialLink::DatasheetPhaseNs() const
{
    const unsigned nKhz = m_nTargetClockKhz ? m_nTargetClockKhz : kAtmega163Timing.nDefaultClockKhz;
    const long long nLimit = kAtmega163Timing.SckPhaseLimitNs(nKhz);
    return (nLimit * (100 + Isp::kDatasheetMarginPercent) + 99) / 100;
}

unsigned CSerialLink::DatasheetWaitMs(unsigned nChipUs)
{
    const unsigned long long nUs = nChipUs * (100ull + Isp::kDatasheetMarginPercent) / 100;
    return static_cast<unsigned>((nUs + 999) / 1000);
}

void CSerialLink::BitDelay()
{
    for (unsigned nPass = 0; nPass < m_nDelayBit; ++nPass)
    {
        // volatile: every one of the steps is a real load and store, which no
        // optimiser may fold away or shorten.
        volatile int nCount = Isp::kBitDelaySteps;
        while (nCount > 0)
            nCount = nCount - 1;
    }
    if (m_nDelayBit > 0)
        m_sleep.CountedDown(m_nDelayBit);
}

void CSerialLink::ClockPulse()
{
    SetSckHigh();
    BitDelay();
    SetSckLow();
    BitDelay();
}

int CSerialLink::ExchangeInstruction(const BYTE* pSend, BYTE* pReceive)
{
    if (m_bDatasheetTiming)
    {
        ExchangeTimed(pSend, pReceive);
        if (m_pObserver)
            m_pObserver->OnExchange(pSend, pReceive);
        return 1;
    }
    for (int k = 0; k < 4; ++k)
    {
        int nAccumulator = 0;
        for (int nBit = 7; nBit >= 0; --nBit)
        {
            const int nMosi = (pSend[k] >> nBit) & 1;
            m_port.WriteControl((m_port.ReadControl() & ~Cable::Mosi.mask) | (nMosi ? Cable::Mosi.mask : 0));
            // MISO is sampled while SCK is still low, before the rising edge that
            // shifts the MOSI bit into the chip.
            nAccumulator = (nAccumulator << 1) | ((m_port.ReadStatus() & Cable::Miso.mask) ? 1 : 0);
            ClockPulse();
        }
        pReceive[k] = static_cast<BYTE>(nAccumulator);
    }
    if (m_pObserver)
        m_pObserver->OnExchange(pSend, pReceive);
    return 1;
}

// The bits of the fixed timing with the fewest port accesses: MOSI written
// only when it changes, and MISO read in the high phase, where it still holds
// the bit it took after the last falling edge, so that the low phase holds one
// access (two with MOSI) and the high phase one.
void CSerialLink::ExchangeTimed(const BYTE* pSend, BYTE* pReceive)
{
    const long long nPhaseNs = DatasheetPhaseNs();
    for (int k = 0; k < 4; ++k)
    {
        int nAccumulator = 0;
        for (int nBit = 7; nBit >= 0; --nBit)
        {
            const bool bMosi = ((pSend[k] >> nBit) & 1) != 0;
            ChangeControl(bMosi ? Cable::Mosi.mask : 0, bMosi ? 0 : Cable::Mosi.mask);
            TimedSckEdge(true, nPhaseNs);
            nAccumulator = (nAccumulator << 1) | ((m_port.ReadStatus() & Cable::Miso.mask) ? 1 : 0);
            TimedSckEdge(false, nPhaseNs);
        }
        pReceive[k] = static_cast<BYTE>(nAccumulator);
    }
}

void CSerialLink::TimedSckEdge(bool bHigh, long long nPhaseNs)
{
    CTimeSource& time = m_sleep.Time();
    const long long nCredit = m_nSckWrites >= kSckWritesToTrust ? m_nSckWriteNs : 0;
    time.SpendUntil(m_nLastEdgeNs + nPhaseNs - nCredit);
    const long long nStart = time.NowNs();
    ChangeData(bHigh ? Cable::Sck.mask : 0, bHigh ? 0 : Cable::Sck.mask);
    m_nLastEdgeNs = time.NowNs();
    const long long nTaken = m_nLastEdgeNs - nStart;
    if (m_nSckWriteNs < 0 || nTaken < m_nSckWriteNs)
        m_nSckWriteNs = nTaken;
    ++m_nSckWrites;
}

// The same four line steps as the fixed timing, each a timed SCK phase long, and the chip's 20 ms before
// Programming Enable.
void CSerialLink::ResetTimed()
{
    CTimeSource& time = m_sleep.Time();
    const long long nPhaseNs = DatasheetPhaseNs();
    // A new frame: the port may have been used, or changed, since the last one.
    m_bShadowValid = false;
    if (m_port.GetBaseAddress() != m_wTimedBase)
    {
        m_wTimedBase = m_port.GetBaseAddress();
        m_nSckWriteNs = -1;
        m_nSckWrites = 0;
    }
    SetSckLow();
    time.Spend(nPhaseNs);
    SetSckResetLow();
    time.Spend(nPhaseNs);
    SetResetHigh();
    time.Spend(nPhaseNs);
    SetSckResetLow();
    m_nLastEdgeNs = time.NowNs();
    m_sleep.Sleep(DatasheetWaitMs(kAtmega163Timing.nResetToEnableUs));
}

void CSerialLink::ResetTarget()
{
    if (m_bDatasheetTiming)
        return ResetTimed();
    SetSckLow();
    Wait(Isp::kResetStepMs);
    SetSckResetLow();
    Wait(Isp::kResetStepMs);
    SetResetHigh();
    Wait(Isp::kResetStepMs);
    SetSckResetLow();
    Wait(Isp::kResetStepMs);
}

void CSerialLink::Wait(unsigned nUnits)
{
    m_sleep.Sleep(m_nDelayByte * nUnits);
}

int CSerialLink::ProgrammingEnable()
{
    BYTE abyReceive[4] = {};
    ExchangeInstruction(Isp::ProgrammingEnable.data(), abyReceive);
    if (abyReceive[Isp::kEchoIndex] == Isp::kEcho)
        return 1;
    ReleaseTarget();
    m_panel.MessageBox(Isp::kNoAnswer);
    return 0;
}

void CSerialLink::ReleaseTarget()
{
    SetSckHigh();
    SetMosiHigh();
    SetResetHigh();
}

void CSerialLink::Wait(const Isp::CWaitTime& wait)
{
    if (!m_bDatasheetTiming)
        m_sleep.Sleep(m_nDelayByte * wait.nFixedMs);
    else if (wait.nChipUs > 0)
        m_sleep.Sleep(DatasheetWaitMs(wait.nChipUs));
}
