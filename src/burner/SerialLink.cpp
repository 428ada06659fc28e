#include "SerialLink.h"

#include "Cable.h"
#include "Panel.h"
#include "Sleep.h"

#include <cstdio>

CSerialLink::CSerialLink(PortIo& io, CSleep& sleep, CPanel& panel) : m_port(io), m_sleep(sleep), m_panel(panel) {}

// Every line change is a read-modify-write of its whole register, so the bits
// the link does not own go back as they were read. The datasheet timing keeps
// the registers' other bits from the one read at the start of the frame.
void CSerialLink::ChangeLines(Cable::Register reg, BYTE bySet, BYTE byClear)
{
    if (reg == Cable::Register::Data)
    {
        if (m_bDatasheetTiming)
            return ChangeData(bySet, byClear);
        m_port.WriteData((m_port.ReadData() & ~byClear) | bySet);
    }
    else
    {
        if (m_bDatasheetTiming)
            return ChangeControl(bySet, byClear);
        m_port.WriteControl((m_port.ReadControl() & ~byClear) | bySet);
    }
}

bool CSerialLink::ReadMiso()
{
    const Cable::Line& miso = m_pCable->miso;
    const int nValue = miso.reg == Cable::Register::Status ? m_port.ReadStatus()
                       : miso.reg == Cable::Register::Data ? m_port.ReadData()
                                                           : m_port.ReadControl();
    return (nValue & miso.mask) != 0;
}

void CSerialLink::SetSckLow()
{
    ChangeLines(m_pCable->sck.reg, 0, m_pCable->sck.mask);
}

void CSerialLink::SetSckHigh()
{
    if (m_bDatasheetTiming)
    {
        // Still in reset, the chip would take a short low phase for a missed bit.
        m_sleep.Time().SpendUntil(m_nLastEdgeNs + DatasheetPhaseNs());
    }
    ChangeLines(m_pCable->sck.reg, m_pCable->sck.mask, 0);
}

void CSerialLink::SetResetHigh()
{
    ChangeLines(m_pCable->reset.reg, m_pCable->reset.mask, 0);
}

void CSerialLink::SetSckResetLow()
{
    const Cable::Line& sck = m_pCable->sck;
    const Cable::Line& reset = m_pCable->reset;
    if (sck.reg == reset.reg)
        return ChangeLines(sck.reg, 0, static_cast<BYTE>(sck.mask | reset.mask));
    ChangeLines(sck.reg, 0, sck.mask);
    ChangeLines(reset.reg, 0, reset.mask);
}

void CSerialLink::SetMosiHigh()
{
    ChangeLines(m_pCable->mosi.reg, m_pCable->mosi.mask, 0);
}

void CSerialLink::SupplyCable(bool bOn)
{
    if (!m_pCable->HasSupplyPins())
        return;
    for (const Cable::Register reg : {Cable::Register::Data, Cable::Register::Control})
    {
        const BYTE byPower = Cable::Mask(m_pCable->power, reg);
        const BYTE byEnable = Cable::Mask(m_pCable->enable, reg);
        if (!byPower && !byEnable)
            continue;
        const BYTE bySet = bOn ? byPower : byEnable;
        const BYTE byClear = bOn ? byEnable : byPower;
        if (reg == Cable::Register::Data)
            m_port.WriteData((m_port.ReadData() & ~byClear) | bySet);
        else
            m_port.WriteControl((m_port.ReadControl() & ~byClear) | bySet);
    }
    // The datasheet timing's copy of the registers is stale now.
    m_bShadowValid = false;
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
    const CChipTiming& timing = m_pPart->timing;
    const unsigned nKhz = m_nTargetClockKhz ? m_nTargetClockKhz : timing.nDefaultClockKhz;
    const long long nLimit = timing.SckPhaseLimitNs(nKhz);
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
            ChangeLines(m_pCable->mosi.reg, nMosi ? m_pCable->mosi.mask : 0, m_pCable->mosi.mask);
            // MISO is sampled while SCK is still low, before the rising edge that
            // shifts the MOSI bit into the chip.
            nAccumulator = (nAccumulator << 1) | (ReadMiso() ? 1 : 0);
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
            const BYTE byMosi = m_pCable->mosi.mask;
            ChangeLines(m_pCable->mosi.reg, bMosi ? byMosi : 0, bMosi ? 0 : byMosi);
            TimedSckEdge(true, nPhaseNs);
            nAccumulator = (nAccumulator << 1) | (ReadMiso() ? 1 : 0);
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
    const BYTE bySck = m_pCable->sck.mask;
    ChangeLines(m_pCable->sck.reg, bHigh ? bySck : 0, bHigh ? 0 : bySck);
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
    m_sleep.Sleep(DatasheetWaitMs(m_pPart->timing.nResetToEnableUs));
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
    m_panel.MessageBox(NoAnswerText());
    return 0;
}

std::string CSerialLink::NoAnswerText(const std::string& strWhat) const
{
    const CCable& cable = *m_pCable;
    const char* pszSource = m_cableSource == ChoiceSource::User      ? "as you chose"
                            : m_cableSource == ChoiceSource::Profile ? "as the profile says"
                                                                     : "the default";
    char szCable[256];
    std::snprintf(szCable, sizeof szCable,
                  "The cable is %s (%s: SCK pin %d, MOSI pin %d, MISO pin %d, RESET pin %d), %s; a chip wired for "
                  "another cable is just as silent, so check that this is the cable on the port.",
                  cable.pszName, cable.pszTitle, cable.sck.nPin, cable.mosi.nPin, cable.miso.nPin, cable.reset.nPin,
                  pszSource);
    std::string strText = std::string(Isp::kNoAnswer) + " " + (strWhat.empty() ? "" : strWhat + " ") + szCable;
    if (m_bDatasheetTiming)
    {
        char szClock[160];
        std::snprintf(szClock, sizeof szClock,
                      " Under the datasheet timing for a target clock of %u kHz, a chip clocked below %u kHz "
                      "misses the bits: check the chip's clock.",
                      m_nTargetClockKhz ? m_nTargetClockKhz : m_pPart->timing.nDefaultClockKhz,
                      SlowestClockServedKhz());
        strText += szClock;
    }
    return strText;
}

unsigned CSerialLink::SlowestClockServedKhz() const
{
    const CChipTiming& timing = m_pPart->timing;
    const long long nPhaseNs = DatasheetPhaseNs();
    unsigned nKhz = m_nTargetClockKhz ? m_nTargetClockKhz : timing.nDefaultClockKhz;
    // The rule is not monotonic in the clock (a fast clock needs more cycles),
    // so walk down from the clock the phase was made for to the first it fails.
    while (nKhz > 1 && timing.SckPhaseLimitNs(nKhz - 1) < nPhaseNs)
        --nKhz;
    return nKhz;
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
    else if (wait.pChipUs && m_pPart->timing.*wait.pChipUs > 0)
        m_sleep.Sleep(DatasheetWaitMs(m_pPart->timing.*wait.pChipUs));
}
