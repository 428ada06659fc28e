#include "LinkStream.h"

#include <algorithm>

void CLinkStream::PlayDeferred(CPinPort& pins)
{
    if (m_deferred.steps.empty())
        return;
    pins.Play(m_deferred, m_clock);
    m_fnTell(m_deferredSent, m_deferred.samples.data());
    m_deferred.Clear(PinWrites::ChangesOnly);
    m_deferredSent.clear();
}

void CLinkStream::PlayAfterDeferred(CPinPort& pins, CPinSequence& sequence)
{
    if (m_deferred.steps.empty())
        return pins.Play(sequence, m_clock);
    // A sequence that starts a frame, or plays other writes or another phase,
    // goes on its own after them.
    if (sequence.bNewFrame || sequence.writes != m_deferred.writes || sequence.nChipPhaseNs != m_deferred.nChipPhaseNs)
    {
        PlayDeferred(pins);
        return pins.Play(sequence, m_clock);
    }
    // The deferred page writes lead the run that needs an answer: one round
    // trip for both.
    const std::size_t nDeferredSteps = m_deferred.steps.size();
    m_deferred.steps.insert(m_deferred.steps.end(), sequence.steps.begin(), sequence.steps.end());
    std::swap(m_deferred.steps, sequence.steps);
    pins.Play(sequence, m_clock);
    const std::size_t nDeferredSamples = m_deferredSent.size() / 4 * kSamplesPerInstruction;
    m_fnTell(m_deferredSent, sequence.samples.data());
    sequence.samples.erase(sequence.samples.begin(),
                           sequence.samples.begin() +
                               static_cast<std::ptrdiff_t>(std::min(nDeferredSamples, sequence.samples.size())));
    sequence.steps.erase(sequence.steps.begin(), sequence.steps.begin() + static_cast<std::ptrdiff_t>(nDeferredSteps));
    m_deferred.Clear(PinWrites::ChangesOnly);
    m_deferredSent.clear();
}

void CLinkStream::Defer(CPinPort& pins, CPinSequence& sequence, std::vector<BYTE>& sent, PinWrites nextWrites)
{
    ForgetReadAhead();
    if (!m_deferred.steps.empty() &&
        (m_deferred.writes != sequence.writes || m_deferred.nChipPhaseNs != sequence.nChipPhaseNs))
        PlayDeferred(pins);
    m_deferred.writes = sequence.writes;
    m_deferred.nChipPhaseNs = sequence.nChipPhaseNs;
    m_deferred.steps.insert(m_deferred.steps.end(), sequence.steps.begin(), sequence.steps.end());
    m_deferredSent.insert(m_deferredSent.end(), sent.begin(), sent.end());
    sent.clear();
    sequence.Clear(nextWrites);
    if (m_deferred.steps.size() >= kSteps)
        PlayDeferred(pins);
}

bool CLinkStream::HoldsNext(unsigned nFirstWord, const std::vector<unsigned>& wanted) const
{
    return m_nReadAheadNext < m_readAhead.size() && m_readAhead[m_nReadAheadNext].nFirstWord == nFirstWord &&
           m_readAhead[m_nReadAheadNext].words == wanted;
}

std::vector<CLinkStream::CReadAhead>& CLinkStream::StartReadAhead()
{
    ForgetReadAhead();
    return m_readAhead;
}

void CLinkStream::ForgetReadAhead()
{
    m_readAhead.clear();
    m_nReadAheadNext = 0;
}
