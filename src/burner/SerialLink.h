#pragma once

#include "Cable.h"
#include "ChipTiming.h"
#include "IspInstructions.h"
#include "ParallelPort.h"
#include "Parts.h"

#include <array>
#include <cstdint>
#include <string>

class CPanel;
class CSleep;

// Sees every instruction the link exchanges, for a trace of the cable.
class CExchangeObserver
{
public:
    virtual ~CExchangeObserver() = default;
    virtual void OnExchange(const BYTE* pSent, const BYTE* pReceived) = 0;
};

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

// The first sentence of every "no chip answers" message; the link adds what
// to check for the cable and the timing in use (CSerialLink::NoAnswerText).
inline constexpr const char* kNoAnswer = "Error! Please check your CPU, power supply and printer port.";
}  // namespace Isp

// Where the part or the cable in use was chosen, for the words a refusal
// names it with.
enum class ChoiceSource : std::uint8_t
{
    Default,  // nothing chose it: the ATmega163, our own cable
    Profile,  // the profile's PART or CABLE
    User,     // a command-line option or a window menu, this run
    None,     // the profile's value names nothing and nothing has been chosen since
};

// The bit-banged serial programming link on the four lines of the cable
// m_pCable (Cable.h), to the part m_pPart (Parts.h):
// line operations, the SCK clock with its busy-wait delay, the four-byte
// instruction exchange and the reset, enable and release sequences.
//
// Two timings give the same lines in the same order and differ only in time.
// The fixed timing (the default) clocks SCK with the count-down of
// m_nDelayBit and waits multiples of m_nDelayByte milliseconds. The datasheet
// timing (m_bDatasheetTiming) times each SCK phase on the clock to the
// shortest the target clock m_nTargetClockKhz allows plus the margin, waits
// the chip's own times plus the margin, and writes a register only to change
// a line, from a copy of what it last wrote.
class CSerialLink
{
public:
    CSerialLink(PortIo& io, CSleep& sleep, CPanel& panel);
    virtual ~CSerialLink() = default;

    void SetSckLow();
    void SetSckHigh();
    void SetResetHigh();
    void SetSckResetLow();
    void SetMosiHigh();

    // The cable's power pins high and enable pins low once the port is
    // claimed; back to idle (power low, enable high) before it is released.
    // Nothing at all for a cable without them.
    void SupplyCable(bool bOn);

    void BitDelay();
    void ClockPulse();
    int ExchangeInstruction(const BYTE* pSend, BYTE* pReceive);
    void ResetTarget();
    int ProgrammingEnable();
    void ReleaseTarget();

    void SetExchangeObserver(CExchangeObserver* pObserver) { m_pObserver = pObserver; }
    // The waits and the timing as the settings give them.
    void SetDelays(unsigned nDelayBit, unsigned nDelayByte)
    {
        m_nDelayBit = nDelayBit;
        m_nDelayByte = nDelayByte;
    }
    void SetDatasheetTiming(bool bDatasheet) { m_bDatasheetTiming = bDatasheet; }
    void SetTargetClockKhz(unsigned nKhz) { m_nTargetClockKhz = nKhz; }

    CParallelPort m_port;
    unsigned m_nDelayBit = 0;
    unsigned m_nDelayByte = 0;
    bool m_bDatasheetTiming = false;
    unsigned m_nTargetClockKhz = kAtmega163Timing.nDefaultClockKhz;
    const CCable* m_pCable = &kOurCable;
    ChoiceSource m_cableSource = ChoiceSource::Default;
    const CPart* m_pPart = &kAtmega163Part;

    // What a silent chip asks the user to check: Isp::kNoAnswer, then the
    // cable in use and where it was chosen (a chip on another cable is just
    // as silent), and in the datasheet timing the slowest chip clock its SCK
    // serves. strWhat, when given, comes between the two.
    std::string NoAnswerText(const std::string& strWhat = {}) const;
    // In the datasheet timing: the lowest chip clock in kHz whose SCK rule the
    // timed phase still meets; a chip clocked slower misses bits.
    unsigned SlowestClockServedKhz() const;

    // The datasheet timing's SCK phase at m_nTargetClockKhz, and its wait for
    // a chip that needs nChipUs: both the chip's figure plus the margin.
    long long DatasheetPhaseNs() const;
    static unsigned DatasheetWaitMs(unsigned nChipUs);

protected:
    // The wait after an instruction in the timing in use.
    void Wait(const Isp::CWaitTime& wait);
    // m_nDelayByte x nUnits milliseconds.
    void Wait(unsigned nUnits);

    CSleep& m_sleep;
    CPanel& m_panel;
    CExchangeObserver* m_pObserver = nullptr;

private:
    void ExchangeTimed(const BYTE* pSend, BYTE* pReceive);
    // Lines of one register: set and cleared in one read-modify-write.
    void ChangeLines(Cable::Register reg, BYTE bySet, BYTE byClear);
    bool ReadMiso();
    void ResetTimed();
    // SCK to bHigh, timed: not before the phase since the last edge is over.
    void TimedSckEdge(bool bHigh, long long nPhaseNs);
    // The datasheet timing's line changes: a register is read once a frame and
    // written only when a line changes.
    void ChangeData(BYTE bySet, BYTE byClear);
    void ChangeControl(BYTE bySet, BYTE byClear);
    void LoadShadow();

    BYTE m_byDataShadow = 0;
    BYTE m_byControlShadow = 0;
    bool m_bShadowValid = false;
    long long m_nLastEdgeNs = 0;
    // The shortest an SCK write to the port at m_wTimedBase has taken, over
    // m_nSckWrites writes: a line changes at the end of its write, so the next
    // write may begin this much before its phase is over. Trusted only after
    // kSckWritesToTrust writes, as the first after a pause run slow.
    static constexpr unsigned kSckWritesToTrust = 64;
    long long m_nSckWriteNs = -1;
    unsigned m_nSckWrites = 0;
    WORD m_wTimedBase = 0;
};
