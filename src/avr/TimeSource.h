#pragma once

// Where the programmer and the simulated chip get the time from: the machine's
// steady clock when waits are real, or a virtual clock that tests move on.
class CTimeSource
{
public:
    virtual ~CTimeSource() = default;

    // Nanoseconds since some fixed start; never goes back.
    virtual long long NowNs() = 0;
    // Lets nNanoseconds pass: the steady clock spins (a thread that sleeps
    // wakes far too late for microseconds), a virtual clock moves on.
    virtual void Spend(long long nNanoseconds) = 0;

    void SpendUntil(long long nDeadlineNs)
    {
        const long long nLeft = nDeadlineNs - NowNs();
        if (nLeft > 0)
            Spend(nLeft);
    }
};

// CLOCK_MONOTONIC. Being pre-empted only makes a spent time longer.
class CSteadyTime : public CTimeSource
{
public:
    long long NowNs() override { return MonotonicNs(); }
    void Spend(long long nNanoseconds) override;

    // The machine's one clock for real waits: the sleeps, the window's busy
    // pump and the simulated chip all read it here.
    static long long MonotonicNs();

    static CSteadyTime& Instance();
};

// Time that passes only when told to.
class CVirtualTime : public CTimeSource
{
public:
    long long NowNs() override { return m_nNowNs; }
    void Spend(long long nNanoseconds) override { m_nNowNs += nNanoseconds > 0 ? nNanoseconds : 0; }

private:
    long long m_nNowNs = 0;
};
