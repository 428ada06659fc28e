#include "Sleep.h"

#include <gtest/gtest.h>

#include <chrono>

// A wait may overshoot but never end early: the chip needs the whole time after
// a page write. The margin the real clock learns must not eat into it, whatever
// the order of long and short waits.
TEST(RealSleepTest, NoWaitEndsBeforeTheTimeAskedFor)
{
    CRealSleep sleep;
    for (int nRound = 0; nRound < 10; ++nRound)
    {
        for (unsigned nMs : {2u, 0u, 1u, 2u, 2u, 5u, 2u})
        {
            const auto start = std::chrono::steady_clock::now();
            sleep.Sleep(nMs);
            const auto taken = std::chrono::steady_clock::now() - start;
            ASSERT_GE(taken, std::chrono::milliseconds(nMs)) << "round " << nRound << ", " << nMs << " ms";
        }
    }
}
