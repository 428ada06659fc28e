#include "TimingCheck.h"

#include <cstdio>

const char* TimingViolationName(CTimingViolation::Kind kind)
{
    switch (kind)
    {
    case CTimingViolation::Kind::SckHigh:
        return "SCK high phase";
    case CTimingViolation::Kind::SckLow:
        return "SCK low phase";
    case CTimingViolation::Kind::EnableTooEarly:
        return "instruction too soon after RESET";
    case CTimingViolation::Kind::Busy:
        return "instruction while busy";
    }
    return "";
}

std::string DescribeTimingViolation(const CTimingViolation& violation)
{
    char szBytes[16] = "";
    int nAt = 0;
    for (int i = 0; i < violation.nBytes && i < 4; ++i)
        nAt += std::snprintf(szBytes + nAt, sizeof szBytes - static_cast<std::size_t>(nAt), "%s%02X",
                             i ? " " : "", violation.abyInstruction[i]);
    const bool bPhase = violation.kind == CTimingViolation::Kind::SckHigh ||
                        violation.kind == CTimingViolation::Kind::SckLow;
    char szText[200];
    if (bPhase)
        std::snprintf(szText, sizeof szText,
                      "%.6f s: %s of %lld ns, needs more than %lld ns, at bit %d of byte %d%s%s%s", violation.nTimeNs / 1e9, TimingViolationName(violation.kind), violation.nGotNs,
                      violation.nNeedNs, violation.nBit + 1, violation.nBytes + 1, nAt ? " after " : "", szBytes,
                      nAt ? "" : " of an instruction");
    else
        std::snprintf(szText, sizeof szText, "%.6f s: %s, %.3f ms into %.3f ms: %s", violation.nTimeNs / 1e9,
                      TimingViolationName(violation.kind), violation.nGotNs / 1e6, violation.nNeedNs / 1e6, szBytes);
    return szText;
}

void CTimingCheck::Start(CTimeSource* pTime, unsigned nClockKhz, const CChipTiming& timing)
{
    m_pTime = pTime;
    m_timing = timing;
    m_nClockKhz = nClockKhz ? nClockKhz : timing.nDefaultClockKhz;
    m_nPhaseLimitNs = timing.SckPhaseLimitNs(m_nClockKhz);
    m_nStartNs = pTime ? pTime->NowNs() : 0;
    m_nLastEdgeNs = 0;
    // A chip that has just been given a clock has been powered long enough.
    m_nResetLowNs = -static_cast<long long>(timing.nResetToEnableUs) * 1000;
    m_nWriteStartNs = 0;
    m_nBusyUntilNs = 0;
    Clear();
}

void CTimingCheck::SetClockKhz(unsigned nClockKhz)
{
    m_nClockKhz = nClockKhz;
    m_nPhaseLimitNs = m_timing.SckPhaseLimitNs(nClockKhz);
}

void CTimingCheck::OnResetLow()
{
    m_nResetLowNs = Now();
    m_nLastEdgeNs = m_nResetLowNs;
}

bool CTimingCheck::OnSckEdge(bool bRising, const std::array<std::uint8_t, 4>& abyInstr, int nBytes, int nBit)
{
    const long long nNow = Now();
    const long long nPhase = nNow - m_nLastEdgeNs;
    m_nLastEdgeNs = nNow;
    if (m_nShortestPhaseNs < 0 || nPhase < m_nShortestPhaseNs)
        m_nShortestPhaseNs = nPhase;
    if (nPhase > m_nPhaseLimitNs)
        return true;
    // A rising edge ends a low phase, a falling edge a high one.
    Record(bRising ? CTimingViolation::Kind::SckLow : CTimingViolation::Kind::SckHigh, abyInstr, nBytes, nBit,
           nPhase, m_nPhaseLimitNs);
    return false;
}

void CTimingCheck::BeginWrite(unsigned nMicroseconds)
{
    if (!m_pTime)
        return;
    m_nWriteStartNs = Now();
    m_nBusyUntilNs = m_nWriteStartNs + nMicroseconds * 1000LL;
}

void CTimingCheck::Record(CTimingViolation::Kind kind, const std::array<std::uint8_t, 4>& abyInstr, int nBytes,
                          int nBit, long long nGotNs, long long nNeedNs)
{
    ++m_nCount;
    if (m_violations.size() < kKeptViolations)
        m_violations.push_back({kind, Now(), abyInstr, nBytes, nBit, nGotNs, nNeedNs});
}

void CTimingCheck::Clear()
{
    m_violations.clear();
    m_nCount = 0;
    m_nShortestPhaseNs = -1;
}
