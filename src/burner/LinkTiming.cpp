#include "LinkTiming.h"

#include "Sleep.h"

unsigned CLinkTiming::TargetClockKhz() const
{
    return m_nTargetClockKhz ? m_nTargetClockKhz : m_pPart->timing.nDefaultClockKhz;
}

long long CLinkTiming::DatasheetPhaseNs() const
{
    const long long nLimit = m_pPart->timing.SckPhaseLimitNs(TargetClockKhz());
    return (nLimit * (100 + Isp::kDatasheetMarginPercent) + 99) / 100;
}

long long CLinkTiming::DatasheetWaitNs(unsigned nChipUs)
{
    return static_cast<long long>(nChipUs) * 1000LL * (100 + Isp::kDatasheetMarginPercent) / 100;
}

unsigned CLinkTiming::SlowestClockServedKhz() const
{
    const CChipTiming& timing = m_pPart->timing;
    const long long nPhaseNs = DatasheetPhaseNs();
    unsigned nKhz = TargetClockKhz();
    // The rule is not monotonic in the clock (a fast clock needs more cycles),
    // so walk down from the clock the phase was made for to the first it fails.
    while (nKhz > 1 && timing.SckPhaseLimitNs(nKhz - 1) < nPhaseNs)
        --nKhz;
    return nKhz;
}

void CLinkTiming::TimeStep(CPinStep& step, const Isp::CWaitTime& wait) const
{
    if (!m_bDatasheetTiming)
        step.nSleepMs = static_cast<long long>(m_nDelayByte) * wait.nFixedMs;
    else if (wait.pChipUs && m_pPart->timing.*wait.pChipUs > 0)
        step.nSleepNs = DatasheetWaitNs(m_pPart->timing.*wait.pChipUs);
}

void CLinkTiming::Sleep(CSleep& sleep, const Isp::CWaitTime& wait) const
{
    if (!m_bDatasheetTiming)
        sleep.Sleep(m_nDelayByte * wait.nFixedMs);
    else if (wait.pChipUs && m_pPart->timing.*wait.pChipUs > 0)
        sleep.SleepNs(DatasheetWaitNs(m_pPart->timing.*wait.pChipUs));
}

long long CLinkClock::NowNs()
{
    return m_sleep.Time().NowNs();
}

void CLinkClock::Spend(long long nNanoseconds)
{
    m_sleep.Time().Spend(nNanoseconds);
}

void CLinkClock::SpendUntil(long long nDeadlineNs)
{
    m_sleep.Time().SpendUntil(nDeadlineNs);
}

void CLinkClock::CountDown(unsigned nPasses)
{
    for (unsigned nPass = 0; nPass < nPasses && !m_sleep.SkipsCountDown(); ++nPass)
    {
        // volatile: every one of the steps is a real load and store, which no
        // optimiser may fold away or shorten.
        volatile int nCount = Isp::kBitDelaySteps;
        while (nCount > 0)
            nCount = nCount - 1;
    }
    if (nPasses > 0)
        m_sleep.CountedDown(nPasses);
}

void CLinkClock::SleepMs(unsigned nMilliseconds)
{
    m_sleep.Sleep(nMilliseconds);
}

void CLinkClock::SleepNs(long long nNanoseconds)
{
    m_sleep.SleepNs(nNanoseconds);
}
