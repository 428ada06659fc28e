#pragma once

#include <vector>

// Millisecond waits of the device operations. A wait lasts at least the time
// asked for.
class CSleep
{
public:
    virtual ~CSleep() = default;
    virtual void Sleep(unsigned nMilliseconds) = 0;
};

// Real waits: sleeps until just before the deadline, then spins to it, so that
// thousands of 2 ms waits overshoot by microseconds rather than a scheduler tick each.
class CRealSleep : public CSleep
{
public:
    void Sleep(unsigned nMilliseconds) override;

    // The monotonic clock in nanoseconds, and a wait to a point on it, done the
    // same way: a deadline already passed returns at once.
    static long long NowNs();
    static void SleepUntil(long long nDeadlineNs);
};

// Waits that take no time, recorded for tests and for a dry run.
class CVirtualClock : public CSleep
{
public:
    void Sleep(unsigned nMilliseconds) override
    {
        m_waits.push_back(nMilliseconds);
        m_nElapsed += nMilliseconds;
    }
    const std::vector<unsigned>& Waits() const { return m_waits; }
    unsigned long long Elapsed() const { return m_nElapsed; }
    void Clear()
    {
        m_waits.clear();
        m_nElapsed = 0;
    }

private:
    std::vector<unsigned> m_waits;
    unsigned long long m_nElapsed = 0;
};
