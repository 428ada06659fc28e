#include "SerialLink.h"

#include "Cable.h"
#include "Panel.h"
#include "Sleep.h"
#include "Texts.h"

#include <cstdio>

CSerialLink::CSerialLink(CPinPort& pins, CSleep& sleep, CPanel& panel)
    : m_sleep(sleep), m_panel(panel), m_pPins(&pins)
{
}

void CSerialLink::Play()
{
    // Any other instruction ends a walk of page reads: what was read ahead
    // may no longer be what the chip holds.
    m_stream.ForgetReadAhead();
    PlayAfterDeferred();
}

void CSerialLink::PlayStep(PinMask high, PinMask low)
{
    m_sequence.Clear(Writes());
    m_sequence.Add(high, low);
    Play();
}

void CSerialLink::AddSckHigh()
{
    CPinStep& step = m_sequence.Add(Sck(), 0);
    if (m_bDatasheetTiming)
        step.nAfterEdgeNs = DatasheetPhaseNs();
}

void CSerialLink::SetSckLow()
{
    PlayStep(0, Sck());
}

void CSerialLink::SetSckHigh()
{
    m_sequence.Clear(Writes());
    AddSckHigh();
    Play();
}

void CSerialLink::SetResetHigh()
{
    PlayStep(Reset(), 0);
}

void CSerialLink::SetSckResetLow()
{
    PlayStep(0, Sck() | Reset());
}

void CSerialLink::SetMosiHigh()
{
    PlayStep(Mosi(), 0);
}

// Always read-modify-write, whatever the timing; the port reads its lines
// afresh after.
void CSerialLink::SupplyCable(bool bOn)
{
    if (!m_pCable->HasSupplyPins())
        return;
    const PinMask power = Cable::Lines(m_pCable->power);
    const PinMask enable = Cable::Lines(m_pCable->enable);
    m_sequence.Clear(PinWrites::ReadModifyWrite);
    m_sequence.bNewFrame = true;
    m_sequence.Add(bOn ? power : enable, bOn ? enable : power);
    Play();
}

bool CSerialLink::Claim(std::string& strWhy)
{
    if (!m_pPins->Choose(strWhy))
        return false;
    if (m_nClaims == 0)
        m_pPins->UseLines(Sck() | Mosi() | Reset() | Cable::Lines(m_pCable->power) | Cable::Lines(m_pCable->enable),
                          Miso());
    strWhy = m_pPins->Claim();
    if (!strWhy.empty())
        return false;
    if (++m_nClaims == 1)
        SupplyCable(true);
    return true;
}

std::string CSerialLink::Release()
{
    std::string strFault;
    if (m_nClaims == 1)
    {
        PlayDeferred();
        m_stream.ForgetReadAhead();
        SupplyCable(false);
        // A port that failed on the way (an adapter unplugged) fails the
        // operation, whatever its steps made of the answers.
        strFault = m_pPins->Fault();
    }
    --m_nClaims;
    m_pPins->Release();
    return strFault;
}

void CSerialLink::PulseReset()
{
    SetMosiHigh();
    SetResetHigh();
    Wait(Isp::kFuseMs);
    SetSckResetLow();
}

void CSerialLink::BitDelay()
{
    m_clock.CountDown(m_nDelayBit);
}

void CSerialLink::ClockPulse()
{
    m_sequence.Clear(Writes());
    AddSckHigh();
    m_sequence.steps.back().nCountDown = m_nDelayBit;
    m_sequence.Add(0, Sck()).nCountDown = m_nDelayBit;
    Play();
}

// MISO is sampled while SCK is still low, before the rising edge that shifts
// the MOSI bit into the chip.
void CSerialLink::AddExchange(const BYTE* pSend)
{
    for (int k = 0; k < 4; ++k)
    {
        for (int nBit = 7; nBit >= 0; --nBit)
        {
            const bool bMosi = ((pSend[k] >> nBit) & 1) != 0;
            m_sequence.Add(bMosi ? Mosi() : 0, bMosi ? 0 : Mosi()).sample = Miso();
            AddSckHigh();
            m_sequence.steps.back().nCountDown = m_nDelayBit;
            m_sequence.Add(0, Sck()).nCountDown = m_nDelayBit;
        }
    }
}

// The bits of the fixed timing with the fewest port accesses: MOSI written
// only when it changes, and MISO read in the high phase, where it still holds
// the bit it took after the last falling edge, so that the low phase holds one
// access (two with MOSI) and the high phase one. Each SCK edge a timed phase
// after the last.
void CSerialLink::AddExchangeTimed(const BYTE* pSend)
{
    const long long nPhaseNs = DatasheetPhaseNs();
    for (int k = 0; k < 4; ++k)
    {
        for (int nBit = 7; nBit >= 0; --nBit)
        {
            const bool bMosi = ((pSend[k] >> nBit) & 1) != 0;
            m_sequence.Add(bMosi ? Mosi() : 0, bMosi ? 0 : Mosi());
            CPinStep& high = m_sequence.Add(Sck(), 0);
            high.nAfterEdgeNs = nPhaseNs;
            high.edge = PinEdge::Timed;
            high.sample = Miso();
            CPinStep& low = m_sequence.Add(0, Sck());
            low.nAfterEdgeNs = nPhaseNs;
            low.edge = PinEdge::Timed;
        }
    }
}

void CSerialLink::Received(std::size_t nIndex, BYTE* pReceive) const
{
    Decode(m_sequence.samples.data() + nIndex * 32, pReceive);
}

void CSerialLink::Decode(const PinMask* pSamples, BYTE* pReceive) const
{
    const PinMask miso = Miso();
    for (int k = 0; k < 4; ++k)
    {
        int nAccumulator = 0;
        for (int nBit = 0; nBit < 8; ++nBit)
            nAccumulator = (nAccumulator << 1) | ((pSamples[k * 8 + nBit] & miso) != 0 ? 1 : 0);
        pReceive[k] = static_cast<BYTE>(nAccumulator);
    }
}

int CSerialLink::ExchangeInstruction(const BYTE* pSend, BYTE* pReceive)
{
    m_sequence.Clear(Writes());
    if (m_bDatasheetTiming)
        AddExchangeTimed(pSend);
    else
        AddExchange(pSend);
    Play();
    Received(0, pReceive);
    if (m_pObserver)
        m_pObserver->OnExchange(pSend, pReceive);
    return 1;
}

void CSerialLink::BeginBatch()
{
    m_sequence.Clear(Writes());
    m_batchSent.clear();
}

void CSerialLink::QueueInstruction(const BYTE* pSend, const Isp::CWaitTime* pWait)
{
    m_batchSent.insert(m_batchSent.end(), pSend, pSend + 4);
    if (m_bDatasheetTiming)
        AddExchangeTimed(pSend);
    else
        AddExchange(pSend);
    if (pWait)
        TimeStep(m_sequence.steps.back(), *pWait);
}

void CSerialLink::PlayBatch(BYTE* pReceive)
{
    Play();
    for (std::size_t i = 0; i < m_batchSent.size() / 4; ++i)
    {
        BYTE abyReceive[4] = {};
        BYTE* pInto = pReceive ? pReceive + i * 4 : abyReceive;
        Received(i, pInto);
        if (m_pObserver)
            m_pObserver->OnExchange(m_batchSent.data() + i * 4, pInto);
    }
    m_batchSent.clear();
}

// The same four line steps as the fixed timing, each a timed SCK phase long,
// and the chip's 20 ms before Programming Enable. A new frame: the port may
// have been used, or changed, since the last one.
void CSerialLink::ResetTimed()
{
    const long long nPhaseNs = DatasheetPhaseNs();
    m_sequence.Clear(PinWrites::ChangesOnly);
    m_sequence.bNewFrame = true;
    m_sequence.Add(0, Sck()).nHoldNs = nPhaseNs;
    m_sequence.Add(0, Sck() | Reset()).nHoldNs = nPhaseNs;
    m_sequence.Add(Reset(), 0).nHoldNs = nPhaseNs;
    CPinStep& last = m_sequence.Add(0, Sck() | Reset());
    last.edge = PinEdge::Mark;
    last.nSleepNs = DatasheetWaitNs(m_pPart->timing.nResetToEnableUs);
    Play();
}

void CSerialLink::ResetTarget()
{
    m_nFlashHalf = kNoFlashHalf;
    if (m_bDatasheetTiming)
        return ResetTimed();
    const long long nStepMs = static_cast<long long>(m_nDelayByte * Isp::kResetStepMs);
    m_sequence.Clear(PinWrites::ReadModifyWrite);
    m_sequence.Add(0, Sck()).nSleepMs = nStepMs;
    m_sequence.Add(0, Sck() | Reset()).nSleepMs = nStepMs;
    m_sequence.Add(Reset(), 0).nSleepMs = nStepMs;
    m_sequence.Add(0, Sck() | Reset()).nSleepMs = nStepMs;
    Play();
}

void CSerialLink::Wait(unsigned nUnits)
{
    // A wait of the host's comes after the steps before it.
    PlayDeferred();
    m_sleep.Sleep(m_nDelayByte * nUnits);
}

int CSerialLink::ProgrammingEnable()
{
    BYTE abyReceive[4] = {};
    ExchangeInstruction(Isp::ProgrammingEnable.data(), abyReceive);
    return ProgrammingEnableAnswered(abyReceive);
}

int CSerialLink::ProgrammingEnableAnswered(const BYTE* pReceive)
{
    if (pReceive[Isp::kEchoIndex] == Isp::kEcho)
        return 1;
    ReleaseTarget();
    // A port that failed is the cause, and is told as the operation gives it back.
    if (PinPort().Fault().empty())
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
    // The cable fits the port in use: its kind is the port's.
    const char* pszOpening = cable.kind == PortKind::Ftdi   ? Texts::kNoAnswerFtdi
                             : cable.kind == PortKind::Gpio ? Texts::kNoAnswerGpio
                                                            : Isp::kNoAnswer;
    std::string strText = std::string(pszOpening) + " " + (strWhat.empty() ? "" : strWhat + " ") + szCable;
    if (m_bDatasheetTiming)
    {
        char szClock[160];
        std::snprintf(szClock, sizeof szClock,
                      " Under the datasheet timing for a target clock of %u kHz, a chip clocked below %u kHz "
                      "misses the bits: check the chip's clock.",
                      TargetClockKhz(), SlowestClockServedKhz());
        strText += szClock;
    }
    return strText;
}

void CSerialLink::ReleaseTarget()
{
    m_sequence.Clear(Writes());
    AddSckHigh();
    m_sequence.Add(Mosi(), 0);
    m_sequence.Add(Reset(), 0);
    Play();
}

void CSerialLink::Wait(const Isp::CWaitTime& wait)
{
    PlayDeferred();
    Sleep(m_sleep, wait);
}
