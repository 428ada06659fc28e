#pragma once

#include "DefaultPart.h"
#include "Parts.h"
#include "TimeSource.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// A moment when the programmer gave the chip less time than it needs.
struct CTimingViolation
{
    enum class Kind
    {
        SckHigh,        // an SCK high phase too short: the pulse is missed
        SckLow,         // an SCK low phase too short: the pulse is missed
        EnableTooEarly, // an instruction too soon after RESET went low: not heard
        Busy,           // an instruction while a write runs: ignored, a read gives 0xFF
    };

    Kind kind;
    long long nTimeNs;                          // since the chip started keeping time
    std::array<std::uint8_t, 4> abyInstruction; // the instruction's bytes as far as received
    int nBytes;                                 // how many of them (4: a whole instruction)
    int nBit;                                   // bits of the next byte received (SCK phases)
    long long nGotNs;                           // the phase, or the time since the reset or write began
    long long nNeedNs;                          // what the chip needs (an SCK phase: more than this)
};

// "SCK high phase", "SCK low phase", "instruction too soon after RESET", "instruction while busy".
const char* TimingViolationName(CTimingViolation::Kind kind);
// One line: what, when, how long against how long, and the instruction.
std::string DescribeTimingViolation(const CTimingViolation& violation);

// The chip's sense of time: when SCK and RESET changed and how long a write
// still runs. It judges and counts; the chip decides what a violation does.
class CTimingCheck
{
public:
    static constexpr std::size_t kKeptViolations = 1000;

    // pTime nullptr: no time is kept and nothing is checked.
    void Start(CTimeSource* pTime, unsigned nClockKhz, const CChipTiming& timing);
    bool On() const { return m_pTime != nullptr; }
    unsigned ClockKhz() const { return m_nClockKhz; }
    // The chip's clock changed (its fuses chose another at a reset): SCK
    // phases are judged against nClockKhz from now on.
    void SetClockKhz(unsigned nClockKhz);
    const CChipTiming& Timing() const { return m_timing; }

    long long Now() const { return m_pTime->NowNs() - m_nStartNs; }

    // RESET went low with SCK low: the low phase and the enable wait start here.
    void OnResetLow();
    // An SCK edge; true when the phase that it ends was long enough. A short
    // phase is recorded against the instruction so far.
    bool OnSckEdge(bool bRising, const std::array<std::uint8_t, 4>& abyInstr, int nBytes, int nBit);
    // True when an instruction that begins now comes too soon after RESET.
    bool TooSoonAfterReset() const { return Now() - m_nResetLowNs < m_timing.nResetToEnableUs * 1000LL; }
    long long SinceResetNs() const { return Now() - m_nResetLowNs; }
    // A write of nMicroseconds begins; the chip is busy until it ends.
    void BeginWrite(unsigned nMicroseconds);
    bool Busy() const { return Now() < m_nBusyUntilNs; }

    void Record(CTimingViolation::Kind kind, const std::array<std::uint8_t, 4>& abyInstr, int nBytes, int nBit,
                long long nGotNs, long long nNeedNs);
    // The last write's length and how far into it we are, for a Busy record.
    long long WriteLengthNs() const { return m_nBusyUntilNs - m_nWriteStartNs; }
    long long SinceWriteNs() const { return Now() - m_nWriteStartNs; }

    // The first kKeptViolations of them; Count() counts all.
    const std::vector<CTimingViolation>& Violations() const { return m_violations; }
    unsigned long long Count() const { return m_nCount; }
    // The shortest SCK phase seen while the chip listened; -1 before any.
    long long ShortestSckPhaseNs() const { return m_nShortestPhaseNs; }
    void Clear();

private:
    CTimeSource* m_pTime = nullptr;
    CChipTiming m_timing = kDefaultTiming;
    unsigned m_nClockKhz = 0;
    long long m_nPhaseLimitNs = 0;
    long long m_nStartNs = 0;
    long long m_nLastEdgeNs = 0;
    long long m_nResetLowNs = 0;
    long long m_nWriteStartNs = 0;
    long long m_nBusyUntilNs = 0;
    long long m_nShortestPhaseNs = -1;
    std::vector<CTimingViolation> m_violations;
    unsigned long long m_nCount = 0;
};
