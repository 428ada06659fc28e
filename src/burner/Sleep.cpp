#include "Sleep.h"

#include <cerrno>
#include <chrono>
#include <ctime>

namespace
{
// Below this much time left the wait spins: a sleeping thread wakes up late by
// about this much on a loaded machine.
constexpr long long kSpinNanoseconds = 150'000;
}  // namespace

void CRealSleep::Sleep(unsigned nMilliseconds)
{
    SleepUntil(CSteadyTime::MonotonicNs() + static_cast<long long>(nMilliseconds) * 1'000'000LL);
}

void CRealSleep::SleepNs(long long nNanoseconds)
{
    SleepUntil(CSteadyTime::MonotonicNs() + nNanoseconds);
}

void CRealSleep::SleepUntil(long long nDeadline)
{
    const long long nWake = nDeadline - kSpinNanoseconds;
    if (nWake > CSteadyTime::MonotonicNs())
    {
        timespec ts{};
        ts.tv_sec = static_cast<time_t>(nWake / 1'000'000'000LL);
        ts.tv_nsec = static_cast<long>(nWake % 1'000'000'000LL);
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR)
        {
        }
    }
    while (CSteadyTime::MonotonicNs() < nDeadline)
    {
    }
}
