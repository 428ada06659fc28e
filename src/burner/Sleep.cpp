#include "Sleep.h"

#include <algorithm>
#include <cerrno>
#include <ctime>

#if defined(__linux__)
#include <sys/prctl.h>
#endif

namespace
{
// Wake before the deadline by the lateness that 9 wake-ups in 10 stay within,
// plus a guard, and spin the rest. The rare wake-up that comes far later (the
// thread was preempted) cannot be helped by spinning, so it must not drive the
// margin up: a percentile ignores it where a mean would not.
constexpr double kPercentile = 0.9;
constexpr double kLearnStepNs = 20'000;
constexpr double kGuardNs = 20'000;
constexpr double kMinMarginNs = 20'000;
constexpr double kMaxMarginNs = 1'000'000;

long long NowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1'000'000'000LL + ts.tv_nsec;
}

// The kernel may defer a sleeping thread's wake-up by its timer slack (50 us
// by default) to batch timers; the waits here want it on time.
void TightenTimerSlack()
{
#if defined(__linux__)
    thread_local bool bDone = false;
    if (!bDone)
    {
        prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
        bDone = true;
    }
#endif
}
}  // namespace

void CRealSleep::Sleep(unsigned nMilliseconds)
{
    TightenTimerSlack();
    const long long nDeadline = NowNs() + static_cast<long long>(nMilliseconds) * 1'000'000LL;
    const double dMargin = std::clamp(m_dLateNs + kGuardNs, kMinMarginNs, kMaxMarginNs);
    const long long nWake = nDeadline - static_cast<long long>(dMargin);
    if (nWake > NowNs())
    {
        timespec ts{};
        ts.tv_sec = static_cast<time_t>(nWake / 1'000'000'000LL);
        ts.tv_nsec = static_cast<long>(nWake % 1'000'000'000LL);
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR)
        {
        }
        // Stochastic percentile tracking: up a large step when later than the
        // estimate, down a small one otherwise; it settles where they balance.
        const double dLate = static_cast<double>(NowNs() - nWake);
        if (dLate > m_dLateNs)
            m_dLateNs = std::min(m_dLateNs + kLearnStepNs * kPercentile, kMaxMarginNs);
        else
            m_dLateNs = std::max(m_dLateNs - kLearnStepNs * (1 - kPercentile), 0.0);
    }
    while (NowNs() < nDeadline)
    {
    }
}
