#pragma once

#include "PinPort.h"

// Takes the levels a port's lines had, in the time of the clock it ran on.
class CLineRecorder
{
public:
    virtual ~CLineRecorder() = default;
    // At nTimeNs the lines in `lines` were driven or sampled at `levels` (1 = high).
    virtual void OnLines(long long nTimeNs, PinMask lines, PinMask levels) = 0;
};

// A port that plays on another and tells a recorder what each step did to
// the lines it watches. It plays each step's change and then its samples as
// sequences of their own, with the step's waits after them taken on the
// clock here, so that it can read the clock when the change is done and when
// the samples are: the inner port makes the same accesses in the same order,
// and the waits stay as they were. A step's samples are dated at its change:
// an input the port reads back after its own change held that level when the
// change was made (a chip changes its output after the clock's edge, not
// before the port looks), and a decoder that samples at the clock's edge
// sees it there. The recorder only reads: it never adds a change or a sample.
class CRecordingPinPort : public CPinPort
{
public:
    CRecordingPinPort(CPinPort& inner, PinMask watched, CLineRecorder& recorder)
        : m_inner(inner), m_watched(watched), m_recorder(recorder)
    {
    }

    bool Choose(std::string& strWhy) override { return m_inner.Choose(strWhy); }
    std::string Claim() override { return m_inner.Claim(); }
    void Release() override { m_inner.Release(); }
    void Play(CPinSequence& sequence, CPinClock& clock) override;

    CPinPort& Inner() { return m_inner; }

private:
    void PlayOne(const CPinStep& step, PinWrites writes, bool bNewFrame, CPinClock& clock);

    CPinPort& m_inner;
    PinMask m_watched;
    CLineRecorder& m_recorder;
    CPinSequence m_step;
};
