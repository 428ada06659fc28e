#include "PinExchange.h"

void CPinExchange::Step(PinMask high, PinMask low)
{
    m_sequence.Clear(m_timing.Writes());
    m_sequence.Add(high, low);
}

void CPinExchange::AddSckHigh()
{
    CPinStep& step = m_sequence.Add(Sck(), 0);
    if (m_timing.m_bDatasheetTiming)
        step.nAfterEdgeNs = m_timing.DatasheetPhaseNs();
}

void CPinExchange::SckHigh()
{
    m_sequence.Clear(m_timing.Writes());
    AddSckHigh();
}

void CPinExchange::ClockPulse()
{
    m_sequence.Clear(m_timing.Writes());
    AddSckHigh();
    m_sequence.steps.back().nCountDown = m_timing.m_nDelayBit;
    m_sequence.Add(0, Sck()).nCountDown = m_timing.m_nDelayBit;
}

// Always read-modify-write, whatever the timing; the port reads its lines
// afresh after.
void CPinExchange::Supply(bool bOn)
{
    const PinMask power = Cable::Lines(m_pCable->power);
    const PinMask enable = Cable::Lines(m_pCable->enable);
    m_sequence.Clear(PinWrites::ReadModifyWrite);
    m_sequence.bNewFrame = true;
    m_sequence.Add(bOn ? power : enable, bOn ? enable : power);
}

// In the datasheet timing the same four line steps as the fixed timing, each
// a timed SCK phase long, and the chip's 20 ms before Programming Enable. A
// new frame: the port may have been used, or changed, since the last one.
void CPinExchange::Reset(unsigned nDelayByte)
{
    if (m_timing.m_bDatasheetTiming)
    {
        const long long nPhaseNs = m_timing.DatasheetPhaseNs();
        m_sequence.Clear(PinWrites::ChangesOnly);
        m_sequence.bNewFrame = true;
        m_sequence.Add(0, Sck()).nHoldNs = nPhaseNs;
        m_sequence.Add(0, Sck() | ResetLine()).nHoldNs = nPhaseNs;
        m_sequence.Add(ResetLine(), 0).nHoldNs = nPhaseNs;
        CPinStep& last = m_sequence.Add(0, Sck() | ResetLine());
        last.edge = PinEdge::Mark;
        last.nSleepNs = CLinkTiming::DatasheetWaitNs(m_timing.m_pPart->timing.nResetToEnableUs);
        return;
    }
    const long long nStepMs = static_cast<long long>(nDelayByte * Isp::kResetStepMs);
    m_sequence.Clear(PinWrites::ReadModifyWrite);
    m_sequence.Add(0, Sck()).nSleepMs = nStepMs;
    m_sequence.Add(0, Sck() | ResetLine()).nSleepMs = nStepMs;
    m_sequence.Add(ResetLine(), 0).nSleepMs = nStepMs;
    m_sequence.Add(0, Sck() | ResetLine()).nSleepMs = nStepMs;
}

void CPinExchange::Release()
{
    m_sequence.Clear(m_timing.Writes());
    AddSckHigh();
    m_sequence.Add(Mosi(), 0);
    m_sequence.Add(ResetLine(), 0);
}

// MISO is sampled while SCK is still low, before the rising edge that shifts
// the MOSI bit into the chip.
void CPinExchange::AddExchange(const BYTE* pSend)
{
    for (int k = 0; k < 4; ++k)
    {
        for (int nBit = 7; nBit >= 0; --nBit)
        {
            const bool bMosi = ((pSend[k] >> nBit) & 1) != 0;
            m_sequence.Add(bMosi ? Mosi() : 0, bMosi ? 0 : Mosi()).sample = Miso();
            AddSckHigh();
            m_sequence.steps.back().nCountDown = m_timing.m_nDelayBit;
            m_sequence.Add(0, Sck()).nCountDown = m_timing.m_nDelayBit;
        }
    }
}

// The bits of the fixed timing with the fewest port accesses: MOSI written
// only when it changes, and MISO read in the high phase, where it still holds
// the bit it took after the last falling edge, so that the low phase holds one
// access (two with MOSI) and the high phase one. Each SCK edge a timed phase
// after the last.
void CPinExchange::AddExchangeTimed(const BYTE* pSend)
{
    const long long nPhaseNs = m_timing.DatasheetPhaseNs();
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

void CPinExchange::Instruction(const BYTE* pSend)
{
    m_sequence.Clear(m_timing.Writes());
    if (m_timing.m_bDatasheetTiming)
        AddExchangeTimed(pSend);
    else
        AddExchange(pSend);
}

void CPinExchange::BeginBatch()
{
    m_sequence.Clear(m_timing.Writes());
    m_batchSent.clear();
}

void CPinExchange::Queue(const BYTE* pSend, const Isp::CWaitTime* pWait)
{
    m_batchSent.insert(m_batchSent.end(), pSend, pSend + 4);
    if (m_timing.m_bDatasheetTiming)
        AddExchangeTimed(pSend);
    else
        AddExchange(pSend);
    if (pWait)
        m_timing.TimeStep(m_sequence.steps.back(), *pWait);
}

void CPinExchange::Received(std::size_t nIndex, BYTE* pReceive) const
{
    Decode(m_sequence.samples.data() + nIndex * 32, pReceive);
}

void CPinExchange::Decode(const PinMask* pSamples, BYTE* pReceive) const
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
