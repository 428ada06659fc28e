#include "RecordingPinPort.h"

void CRecordingPinPort::PlayOne(const CPinStep& step, PinWrites writes, bool bNewFrame, CPinClock& clock)
{
    m_step.Clear(writes);
    m_step.bNewFrame = bNewFrame;
    CPinStep& one = m_step.steps.emplace_back(step);
    one.nHoldNs = 0;
    one.nCountDown = 0;
    one.nSleepMs = -1;
    one.nSleepNs = -1;
    m_inner.Play(m_step, clock);
}

void CRecordingPinPort::Play(CPinSequence& sequence, CPinClock& clock)
{
    sequence.samples.clear();
    m_step.nChipPhaseNs = sequence.nChipPhaseNs;
    bool bNewFrame = sequence.bNewFrame;
    for (const CPinStep& step : sequence.steps)
    {
        // The change first and then the samples, each as a step of its own,
        // so that each has its own time; a port samples after the change anyway.
        CPinStep change = step;
        long long nChangeNs = -1;
        if (step.high | step.low)
        {
            change.sample = 0;
            PlayOne(change, sequence.writes, bNewFrame, clock);
            bNewFrame = false;
            nChangeNs = clock.NowNs();
            const PinMask driven = (step.high | step.low) & m_watched;
            if (driven)
                m_recorder.OnLines(nChangeNs, driven, step.high & driven);
            change = CPinStep{};
            change.sample = step.sample;
        }
        if (change.sample || change.nAfterEdgeNs >= 0 || bNewFrame)
        {
            PlayOne(change, sequence.writes, bNewFrame, clock);
            bNewFrame = false;
        }
        if (step.sample)
        {
            const PinMask levels = m_step.samples.empty() ? 0 : m_step.samples.front();
            sequence.samples.push_back(levels);
            if (const PinMask sampled = step.sample & m_watched)
                m_recorder.OnLines(nChangeNs >= 0 ? nChangeNs : clock.NowNs(), sampled, levels & sampled);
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
