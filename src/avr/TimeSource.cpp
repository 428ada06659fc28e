#include "TimeSource.h"

#include <ctime>

long long CSteadyTime::MonotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1'000'000'000LL + ts.tv_nsec;
}

void CSteadyTime::Spend(long long nNanoseconds)
{
    const long long nDeadline = NowNs() + nNanoseconds;
    while (NowNs() < nDeadline)
    {
    }
}

CSteadyTime& CSteadyTime::Instance()
{
    static CSteadyTime time;
    return time;
}
