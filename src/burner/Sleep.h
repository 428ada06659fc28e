#pragma once

#include "TimeSource.h"

#include <vector>

// Millisecond waits of the device operations. A wait lasts at least the time
// asked for.
class CSleep
{
public:
    virtual ~CSleep() = default;
    virtual void Sleep(unsigned nMilliseconds) = 0;
    // A wait of nNanoseconds in the clock's own resolution, for a chip's write
    // time with its margin. Unless the clock knows better: its whole
    // milliseconds as Sleep, the rest spent on Time().
    virtual void SleepNs(long long nNanoseconds)
    {
        if (nNanoseconds <= 0)
            return;
        Sleep(static_cast<unsigned>(nNanoseconds / 1'000'000));
        Time().Spend(nNanoseconds % 1'000'000);
    }

    // The clock of what is shorter than a millisecond: the datasheet timing's
    // SCK phases, the simulated ports' access cost, the simulated chip's sense
    // of time. The machine's steady clock unless the waits are virtual.
    virtual CTimeSource& Time() { return CSteadyTime::Instance(); }
    // The bit clock's count-down has run nPasses passes. They took real time
    // on the processor; a virtual clock has to be told.
    virtual void CountedDown(unsigned /*nPasses*/) {}
    // A clock on which the count-down's passes need not run: it is told of
    // them all the same.
    virtual bool SkipsCountDown() const { return false; }
};

// Real waits: sleeps until just before the deadline, then spins to it, so that
// thousands of 2 ms waits overshoot by microseconds rather than a scheduler tick each.
class CRealSleep : public CSleep
{
public:
    void Sleep(unsigned nMilliseconds) override;
    void SleepNs(long long nNanoseconds) override;

    // A wait to a point on the monotonic clock (CSteadyTime::MonotonicNs), done
    // the same way: a deadline already passed returns at once.
    static void SleepUntil(long long nDeadlineNs);
};

// Waits that take no time, recorded for tests and for a dry run. Its time
// moves on by the waits, by what is spent on it, and by nPassNs for every pass
// of the bit clock's count-down (0 unless set: the count-down's real length
// depends on the processor). Waits() holds the millisecond waits, WaitsNs()
// every wait in nanoseconds, the millisecond ones among them.
class CVirtualClock : public CSleep
{
public:
    void Sleep(unsigned nMilliseconds) override
    {
        m_waits.push_back(nMilliseconds);
        m_waitsNs.push_back(nMilliseconds * 1'000'000LL);
        m_nElapsedNs += nMilliseconds * 1'000'000ull;
        m_time.Spend(nMilliseconds * 1'000'000LL);
    }
    void SleepNs(long long nNanoseconds) override
    {
        if (nNanoseconds <= 0)
            return;
        m_waitsNs.push_back(nNanoseconds);
        m_nElapsedNs += static_cast<unsigned long long>(nNanoseconds);
        m_time.Spend(nNanoseconds);
    }
    CTimeSource& Time() override { return m_time; }
    void CountedDown(unsigned nPasses) override { m_time.Spend(nPasses * m_nPassNs); }
    void SetPassNs(long long nPassNs) { m_nPassNs = nPassNs; }
    // A dry run has no use for the count-down's processor time; a measurement
    // of that time keeps it (the default).
    void SkipCountDown(bool bSkip) { m_bSkipCountDown = bSkip; }
    bool SkipsCountDown() const override { return m_bSkipCountDown; }
    const std::vector<unsigned>& Waits() const { return m_waits; }
    const std::vector<long long>& WaitsNs() const { return m_waitsNs; }
    // The waits' time in whole milliseconds.
    unsigned long long Elapsed() const { return m_nElapsedNs / 1'000'000; }
    void Clear()
    {
        m_waits.clear();
        m_waitsNs.clear();
        m_nElapsedNs = 0;
    }

private:
    std::vector<unsigned> m_waits;
    std::vector<long long> m_waitsNs;
    unsigned long long m_nElapsedNs = 0;
    CVirtualTime m_time;
    long long m_nPassNs = 0;
    bool m_bSkipCountDown = false;
};
