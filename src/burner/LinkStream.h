#pragma once

#include "PinPort.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

using BYTE = std::uint8_t;

// The link's runs on a port that answers whole runs of steps in one round
// trip (CSerialLink::Streams): the page writes deferred, with their waits as
// idle steps, until a run needs an answer, and the pages read ahead of a walk
// of page reads.
class CLinkStream
{
public:
    // fnTell(sent, pSamples) decodes and tells the instructions sent whose 32
    // samples each start at pSamples, once a run with deferred writes is played.
    using Teller = std::function<void(const std::vector<BYTE>& sent, const PinMask* pSamples)>;
    CLinkStream(CPinClock& clock, Teller fnTell) : m_clock(clock), m_fnTell(std::move(fnTell)) {}

    // Plays sequence, with the deferred page writes before it when the two
    // can go as one; sequence keeps its own steps and samples after.
    void PlayAfterDeferred(CPinPort& pins, CPinSequence& sequence);
    // The deferred page writes alone, now.
    void PlayDeferred(CPinPort& pins);
    // The batch just built in sequence, its instructions sent, joins the
    // deferred page writes; both are cleared for the next.
    void Defer(CPinPort& pins, CPinSequence& sequence, std::vector<BYTE>& sent, PinWrites nextWrites);

    // A page read ahead: where it starts, the words read, their bytes (two
    // each) and the answer to the check after them, if it had one.
    struct CReadAhead
    {
        unsigned nFirstWord = 0;
        std::vector<unsigned> words;
        std::vector<BYTE> bytes;
        bool bCheck = false;
        BYTE abyCheck[4] = {};
    };
    // Whether the next page read ahead starts at nFirstWord with these words.
    bool HoldsNext(unsigned nFirstWord, const std::vector<unsigned>& wanted) const;
    // The next page read ahead; the one after it becomes the next.
    const CReadAhead& TakeNext() { return m_readAhead[m_nReadAheadNext++]; }
    // The pages read ahead, in order, the next one first: a new walk.
    std::vector<CReadAhead>& StartReadAhead();
    // What was read ahead may no longer be what the chip holds.
    void ForgetReadAhead();

    // The samples of one instruction: one a bit.
    static constexpr std::size_t kSamplesPerInstruction = 32;
    // Runs hold at most kSteps.
    static constexpr std::size_t kSteps = 100000;

private:
    CPinClock& m_clock;
    Teller m_fnTell;
    // The page writes waiting for a run that needs an answer, and their instructions.
    CPinSequence m_deferred;
    std::vector<BYTE> m_deferredSent;
    std::vector<CReadAhead> m_readAhead;
    std::size_t m_nReadAheadNext = 0;
};
