#pragma once

#include "ChipTiming.h"
#include "DefaultPart.h"
#include "Parts.h"
#include "PinPort.h"

class CSleep;

// The waits around the serial programming instructions (IspInstructions.h).
namespace Isp
{
// A wait after an instruction: in the fixed timing nFixedMs units of
// m_nDelayByte milliseconds, for every part; in the datasheet timing the
// part's own time (its row's pChipUs, ChipTiming.h) with the margin.
struct CWaitTime
{
    unsigned nFixedMs;
    unsigned CChipTiming::*pChipUs;
};

inline constexpr unsigned kResetStepMs = 200;
inline constexpr CWaitTime kEraseMs{30, &CChipTiming::nChipEraseUs};
inline constexpr CWaitTime kLoadByteMs{2, nullptr};  // a load only fills the page buffer
inline constexpr CWaitTime kWritePageMs{20, &CChipTiming::nWritePageUs};
inline constexpr CWaitTime kLockMs{100, &CChipTiming::nWriteLockUs};
inline constexpr CWaitTime kFuseMs{20, &CChipTiming::nWriteFuseUs};
// The fixed timing waits the part's own EEPROM time, in whole milliseconds,
// m_nDelayByte times (there is no older figure for every part to keep).
inline constexpr CWaitTime kEepromMs{0, &CChipTiming::nWriteEepromUs};

// What the datasheet timing adds to every time the chip needs.
inline constexpr unsigned kDatasheetMarginPercent = 10;

inline constexpr int kBitDelaySteps = 5500;
}  // namespace Isp

// The timing of the bit-banged link: the settings that give it and the times
// they make. Two timings give the same lines in the same order and differ
// only in time. The fixed timing (the default) clocks SCK with the count-down
// of m_nDelayBit and waits multiples of m_nDelayByte milliseconds; every line
// change reads and writes its register whole. The datasheet timing
// (m_bDatasheetTiming) times each SCK phase to the shortest the target clock
// m_nTargetClockKhz of the part m_pPart allows plus the margin, waits the
// chip's own times plus the margin, and has the port write a line only to
// change it.
class CLinkTiming
{
public:
    // The waits and the timing as the settings give them.
    void SetDelays(unsigned nDelayBit, unsigned nDelayByte)
    {
        m_nDelayBit = nDelayBit;
        m_nDelayByte = nDelayByte;
    }
    void SetDatasheetTiming(bool bDatasheet) { m_bDatasheetTiming = bDatasheet; }
    void SetTargetClockKhz(unsigned nKhz) { m_nTargetClockKhz = nKhz; }

    unsigned m_nDelayBit = 0;
    unsigned m_nDelayByte = 0;
    bool m_bDatasheetTiming = false;
    unsigned m_nTargetClockKhz = kDefaultTiming.nDefaultClockKhz;
    const CPart* m_pPart = kDefaultPart;

    // In the datasheet timing: the lowest chip clock in kHz whose SCK rule the
    // timed phase still meets; a chip clocked slower misses bits.
    unsigned SlowestClockServedKhz() const;
    // The target clock the datasheet timing is made for: the one set, or the
    // part's default.
    unsigned TargetClockKhz() const;

    // The datasheet timing's SCK phase at m_nTargetClockKhz, and its wait for
    // a chip that needs nChipUs: both the chip's figure plus the margin.
    long long DatasheetPhaseNs() const;
    // A chip's write time with the margin, to the nanosecond: no rounding to
    // the millisecond (the default part's 16 ms page write is 17.6 ms, not 18).
    static long long DatasheetWaitNs(unsigned nChipUs);

    // How the port writes the lines in the timing in use.
    PinWrites Writes() const { return m_bDatasheetTiming ? PinWrites::ChangesOnly : PinWrites::ReadModifyWrite; }
    // The wait after an instruction, put on the step that ends it.
    void TimeStep(CPinStep& step, const Isp::CWaitTime& wait) const;
    // The wait after an instruction, slept by the host.
    void Sleep(CSleep& sleep, const Isp::CWaitTime& wait) const;
};

// The link's waits, as the port plays a sequence on them: the host's clock
// and sleeps, and the bit clock's busy count-down.
class CLinkClock : public CPinClock
{
public:
    explicit CLinkClock(CSleep& sleep) : m_sleep(sleep) {}
    long long NowNs() override;
    void Spend(long long nNanoseconds) override;
    void SpendUntil(long long nDeadlineNs) override;
    void CountDown(unsigned nPasses) override;
    void SleepMs(unsigned nMilliseconds) override;
    void SleepNs(long long nNanoseconds) override;

private:
    CSleep& m_sleep;
};
