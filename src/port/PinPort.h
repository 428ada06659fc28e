#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The programmer's port as lines: it drives some lines high or low and samples
// others, a whole sequence of steps at a time, and answers with the samples
// taken along the way. A line is a number of the port's own: a parallel
// port's lines are its DB-25 pins (1-17), an adapter's its bit numbers.

// A set of lines: bit n is line n. 64 lines: a GPIO chip has up to 54 and more.
using PinMask = std::uint64_t;
inline constexpr int kMaxLines = 64;

constexpr PinMask LineBit(int nLine)
{
    return nLine >= 0 && nLine < kMaxLines ? PinMask{1} << nLine : 0;
}

// What a step's line change does to the time of the steps after it.
enum class PinEdge : std::uint8_t
{
    None,
    // The change is an edge the next steps are timed from; a port whose
    // change lands at the end of its write may start it early by the write's
    // shortest time (Timed) or not (Mark).
    Timed,
    Mark,
};

// One step: the wait before it, the lines it sets, the inputs it samples once
// they are set, and the time it holds the lines after.
struct CPinStep
{
    PinMask high = 0;    // outputs driven high
    PinMask low = 0;     // outputs driven low
    PinMask sample = 0;  // inputs sampled after the change (0: none)
    // >= 0: the change comes no sooner than this after the last edge.
    long long nAfterEdgeNs = -1;
    PinEdge edge = PinEdge::None;
    long long nHoldNs = 0;     // spent after the step
    unsigned nCountDown = 0;   // passes of the bit clock's busy count-down after the step
    long long nSleepMs = -1;   // >= 0: a wait of that many milliseconds after the step
    // >= 0: a wait of that many nanoseconds after the step, in the clock's own
    // resolution (a chip's write time with its margin is no whole millisecond).
    long long nSleepNs = -1;
};

// How a port that writes its lines in registers changes them.
enum class PinWrites : std::uint8_t
{
    // Every change reads its register and writes it back whole, so the bits
    // of the register nobody owns stay as they were read.
    ReadModifyWrite,
    // The port keeps a copy of what it last wrote, read once a frame, and
    // writes a register only when one of its lines changes.
    ChangesOnly,
};

// A sequence to play and, after Play, the samples its steps took, one per
// sampling step in order (the sampled lines' levels, 1 = high). Kept and
// cleared between uses so that its storage is not allocated again.
struct CPinSequence
{
    std::vector<CPinStep> steps;
    std::vector<PinMask> samples;
    PinWrites writes = PinWrites::ReadModifyWrite;
    // A new frame: the port may have been used, or changed, since the last
    // sequence, so whatever it remembers of its lines is read again.
    bool bNewFrame = false;
    // The shortest SCK phase the chip takes (0: not known). A port that plays
    // its steps at a rate of its own keeps each step at least this long.
    long long nChipPhaseNs = 0;

    void Clear(PinWrites w)
    {
        steps.clear();
        samples.clear();
        writes = w;
        bNewFrame = false;
    }
    CPinStep& Add(PinMask high, PinMask low)
    {
        CPinStep& step = steps.emplace_back();
        step.high = high;
        step.low = low;
        return step;
    }
};

// The time a port plays a sequence on: the caller's clock (the real or the
// virtual one) and its waits.
class CPinClock
{
public:
    virtual ~CPinClock() = default;
    virtual long long NowNs() = 0;
    virtual void Spend(long long nNanoseconds) = 0;
    virtual void SpendUntil(long long nDeadlineNs) = 0;
    // The bit clock's busy count-down of nPasses passes.
    virtual void CountDown(unsigned nPasses) = 0;
    virtual void SleepMs(unsigned nMilliseconds) = 0;
    virtual void SleepNs(long long nNanoseconds) = 0;
};

class CPinPort
{
public:
    virtual ~CPinPort() = default;

    // Before each claim: the port the user chose, read again, so that a
    // choice made meanwhile counts (a parallel port by its stored LPT number;
    // a port of another kind is chosen whole). False when there is none to
    // claim: strWhy says why, or stays empty when the user has been told
    // already (no port chosen yet: the window's first-run dialog).
    virtual bool Choose(std::string& strWhy)
    {
        (void)strWhy;
        return true;
    }

    // Makes the port reachable for one device operation; nested claims reach
    // the port once. Returns an empty string, or a message for the user.
    virtual std::string Claim() = 0;
    // Gives the port back. Lines keep their levels.
    virtual void Release() = 0;

    // The lines the cable in use drives and samples, told before each claim.
    // A port that asks for its lines when it is claimed (a GPIO chip) asks
    // for these; the others have every line at once and need not listen.
    virtual void UseLines(PinMask outputs, PinMask inputs)
    {
        (void)outputs;
        (void)inputs;
    }

    // Plays the steps in order with their waits, and fills sequence.samples.
    // A port that can send a sequence in one transfer does so.
    virtual void Play(CPinSequence& sequence, CPinClock& clock) = 0;

    // What went wrong in a sequence since the port was claimed (a device
    // unplugged, an answer cut short), for the user; empty while all is well.
    // Samples played after a fault mean nothing.
    virtual std::string Fault() const { return {}; }
};
