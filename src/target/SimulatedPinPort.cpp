#include "SimulatedPinPort.h"

#include "IspTarget.h"

void CSimulatedPinPort::Wire(const CCable& cable)
{
    m_pCable = &cable;
    DrivePins();
}

void CSimulatedPinPort::DrivePins()
{
    if (!m_pChip || !m_pCable)
        return;
    m_pChip->SetPins((m_levels & m_pCable->sck.Bit()) != 0, (m_levels & m_pCable->mosi.Bit()) != 0,
                     (m_levels & m_pCable->reset.Bit()) != 0);
}

void CSimulatedPinPort::Play(CPinSequence& sequence, CPinClock& clock)
{
    sequence.samples.clear();
    for (const CPinStep& step : sequence.steps)
    {
        if (step.nAfterEdgeNs >= 0)
            clock.SpendUntil(m_nLastEdgeNs + step.nAfterEdgeNs);
        const PinMask levels = (m_levels | step.high) & ~step.low;
        const PinMask changed = levels ^ m_levels;
        m_levels = levels;
        // The chip sees a change of the lines its cable puts on its pins only.
        if (m_pCable && (changed & (m_pCable->sck.Bit() | m_pCable->mosi.Bit() | m_pCable->reset.Bit())))
            DrivePins();
        if (step.edge != PinEdge::None)
            m_nLastEdgeNs = clock.NowNs();
        if (step.sample)
        {
            PinMask sampled = m_levels;
            if (m_pChip && m_pCable)
            {
                // An undriven MISO reads high, as the chip's interface leaves it.
                const PinMask miso = m_pCable->miso.Bit();
                sampled = (sampled & ~miso) | (m_pChip->GetMiso() ? miso : 0);
            }
            sequence.samples.push_back(sampled & step.sample);
        }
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
