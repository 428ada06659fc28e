#pragma once

#include "IspTarget.h"
#include "ChipFacts.h"
#include "DefaultPart.h"
#include "Parts.h"
#include "TimingCheck.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// A memory of the simulated chip, as long as the part's: fill() as an array has.
class CChipMemory : public std::vector<std::uint8_t>
{
public:
    using std::vector<std::uint8_t>::vector;
    void fill(std::uint8_t byValue) { std::fill(begin(), end(), byValue); }
};

// An AVR seen from its four serial programming pins, the default part unless
// another part of the parts table is given: it follows the SCK, MOSI and RESET
// levels it is given, decodes the four-byte programming instructions and
// drives MISO. It knows nothing of who programs it. Sizes, signature and
// factory fuses are the part's row (Part()); a part that does not speak ISP
// keeps MISO high.
class CSimulatedChip : public CIspTarget
{
public:
    // What every simulated part answers to Read calibration byte.
    static constexpr std::uint8_t kCalibration = 0xA5;
    // The memory file (SimulatedChipFile.cpp): flash, EEPROM, lock byte, fuse
    // low, fuse high (and the extended fuse, for a part that has one).
    static constexpr std::size_t FileBytes(const CPart& part)
    {
        return part.nFlashBytes + part.nEepromBytes + (part.bExtendedFuse ? 4 : 3);
    }

    // What the chip can be told to get wrong, for tests and demonstrations.
    enum class MisoFault { None, StuckHigh, StuckLow };

    struct TraceEntry
    {
        std::array<std::uint8_t, 4> abyReceived;  // from MOSI
        std::array<std::uint8_t, 4> abySent;      // on MISO, slot by slot
    };

    explicit CSimulatedChip(const CPart& part = *kDefaultPart);
    const CPart& Part() const { return m_part; }
    ~CSimulatedChip() override;

    // CIspTarget
    void SetPins(bool bSck, bool bMosi, bool bReset) override;
    bool GetMiso() const override;

    // Memories.
    CChipMemory& Flash() { return m_flash; }
    CChipMemory& Eeprom() { return m_eeprom; }
    std::uint8_t& LockByte() { return m_byLock; }
    std::uint8_t& FuseLow() { return m_byFuseLow; }
    std::uint8_t& FuseHigh() { return m_byFuseHigh; }
    std::uint8_t& FuseExt() { return m_byFuseExt; }
    // Back to a new chip: flash and EEPROM 0xFF, lock 0xFF, fuses at their factory values.
    void MakeNew();

    // Keeps the memories in strPath: every change made through the pins is written
    // back (atomically, by a new file renamed over the old one) when the chip leaves
    // programming mode (see SaveError) and when the object goes away (a failure then
    // goes to stderr, as there is no one left to tell). A missing file is a new chip.
    // Returns false with a message in strError when the file cannot be read, is not
    // a regular file (never waiting on a FIFO) or has the wrong size; the chip is
    // then left as it was and not bound to the file. A symbolic link is kept and
    // written through.
    bool AttachFile(const std::string& strPath, std::string& strError);
    // Whether the file's messages name the part ("... for the ATmega32."): the
    // front end's wording, which leaves its default part unnamed.
    void NamePartInMessages(bool bName) { m_bNamePart = bName; }
    // Writes the memories to the attached file now, if they changed since the last write.
    bool Flush(std::string& strError);
    bool LoadFile(const std::string& strPath, std::string& strError);
    bool SaveFile(const std::string& strPath, std::string& strError) const;

    // Faults. A MISO fault stands for no chip on the cable: the line is stuck at
    // one level and nothing the programmer sends reaches a chip.
    void SetMisoFault(MisoFault fault);
    // After this many more complete instructions the chip no longer answers: MISO
    // stays high and instructions have no effect. A negative count switches the
    // fault off.
    void StopAnsweringAfter(int nInstructions)
    {
        m_nAnswersLeft = nInstructions;
        if (nInstructions == 0)
        {
            m_byOut = 0xFF;
            m_bMisoBit = true;
        }
    }
    // A lock or fuse write that does not take: the instruction is heard and
    // timed as a write, and the byte keeps its value.
    void SetLockWritesIgnored(bool bIgnored) { m_bLockWritesIgnored = bIgnored; }
    void SetFuseWritesIgnored(bool bIgnored) { m_bFuseWritesIgnored = bIgnored; }
    // Reads of this flash byte always return byValue, and writes do not change it.
    void SetStuckFlashByte(int nAddress, std::uint8_t byValue) { m_stuckFlash[nAddress] = byValue; }
    void ClearStuckFlashBytes() { m_stuckFlash.clear(); }

    // Every complete instruction received, with the bytes sent back meanwhile.
    // The trace keeps the most recent instructions: when it reaches its limit
    // (kTraceLimit unless set) the older half is dropped, counted by TraceDropped.
    static constexpr std::size_t kTraceLimit = std::size_t{1} << 20;
    void SetTraceLimit(std::size_t nEntries) { m_nTraceLimit = std::max<std::size_t>(nEntries, 2); }
    const std::vector<TraceEntry>& Trace() const { return m_trace; }
    void ClearTrace() { m_trace.clear(); }
    void SetTraceEnabled(bool bEnabled) { m_bTrace = bEnabled; }
    unsigned long long TraceDropped() const { return m_nTraceDropped; }

    // Time. Given a clock, the chip runs at nClockKhz (0: its factory clock) and
    // judges the programmer's timing against what it needs (ChipTiming.h), as a
    // real chip would suffer it: a pulse with a phase too short is missed, an
    // instruction too soon after RESET is not heard, and one that comes while a
    // write runs is ignored (a read gives 0xFF). Each is counted and kept. With
    // nullptr (as it starts) nothing is timed.
    void KeepTime(CTimeSource* pTime, unsigned nClockKhz);
    void KeepTime(CTimeSource* pTime, unsigned nClockKhz, const CChipTiming& timing);
    bool KeepsTime() const { return m_timing.On(); }
    unsigned ClockKhz() const { return m_timing.ClockKhz(); }
    const std::vector<CTimingViolation>& Violations() const { return m_timing.Violations(); }
    unsigned long long ViolationCount() const { return m_timing.Count(); }
    long long ShortestSckPhaseNs() const { return m_timing.ShortestSckPhaseNs(); }
    void ClearViolations() { m_timing.Clear(); }

    // The clock on the board, for fuses that take the chip's clock from outside
    // (an external clock, crystal, resonator or RC), in kHz; 0 (as it starts):
    // the board has none, and such a chip stands still.
    void SetBoardClockKhz(unsigned nKhz) { m_nBoardClockKhz = nKhz; }
    unsigned BoardClockKhz() const { return m_nBoardClockKhz; }
    // Why the chip, with the fuses it holds now, no longer enters programming
    // mode at a reset ("RSTDISBL programmed", "no clock: the fuses select a
    // crystal"...); nullptr while it does. As on silicon, fuses written take
    // effect at the next reset.
    const char* Silence() const;
    // The clock the fuses run the chip on, in kHz (0: none). The factory
    // selection runs at the clock KeepTime was given.
    unsigned ClockFromFuses() const;

    // A fault of the cable or the power: after this many more complete
    // instructions fuse byte nByte (0 low, 1 high, 2 extended) turns to
    // byValue without being written.
    void ChangeFuseAfter(int nInstructions, int nByte, std::uint8_t byValue)
    {
        m_nFuseChangeIn = nInstructions;
        m_nFuseChangeByte = nByte;
        m_byFuseChange = byValue;
        if (nInstructions == 0)
            ChangeFuseNow();
    }

    // The same fault at the moment the chip leaves programming mode (RESET
    // high after a Programming Enable it took) for the nExits-th time: between
    // two operations, or two steps of one, wherever their instructions fall.
    void ChangeFuseAtExit(int nExits, int nByte, std::uint8_t byValue)
    {
        m_nFuseChangeAtExit = nExits;
        m_nFuseChangeByte = nByte;
        m_byFuseChange = byValue;
    }

    bool InSync() const { return m_bInSync; }
    bool ProgrammingEnabled() const { return m_bEnabled; }

    // The message of the last save that failed when the chip left programming
    // mode (empty once a save succeeds): SetPins cannot report it itself.
    const std::string& SaveError() const { return m_strSaveError; }

private:
    void EnterReset(bool bSckLow);
    void LeaveReset();
    void OnRisingEdge();
    void ShiftIn(bool bMosi);
    // An SCK edge on a chip that keeps time: the bit counts on the falling
    // edge, once both phases of its pulse were long enough.
    void TimedEdge(bool bRising);
    // At the end of an instruction: false when the chip did not hear it.
    bool HeardInTime();
    bool IsEnable() const;
    bool IsPoll() const;
    int WordAddress() const;
    int EepromAddress() const;
    void ByteComplete(std::uint8_t byByte);
    // The byte shifted out in the fourth slot: the data of a read instruction.
    std::uint8_t Answer() const;
    void Execute();
    void WritePage(int nWordAddress);
    void WriteEepromPage();
    void ClearEepromPage();
    void Record();
    std::uint8_t ReadFlashByte(int nAddress) const;
    bool ReadLocked() const;
    bool WriteLocked() const;
    // A part that does not speak ISP (a Logic Green clone) answers nothing
    // on these pins, as a chip that stopped: its memories are reached only
    // from a bootloader's emulation, through Flash() and Eeprom().
    bool Answering() const { return m_part.bSpeaksIsp && m_nAnswersLeft != 0; }
    void Change(std::uint8_t& byCell, std::uint8_t byValue);
    void ChangeFuseNow();
    // The fuse byte a write of byData leaves: the unused bits 1, and the bits
    // serial programming cannot change (SPIEN) as they were.
    // nByte: 0 low, 1 high, 2 extended.
    std::uint8_t FuseWritten(int nByte, std::uint8_t byOld, std::uint8_t byData, std::uint8_t byUsed) const;

    const CPart& m_part;
    CChipMemory m_flash;
    CChipMemory m_eeprom;
    CChipMemory m_pageBuffer;
    std::uint8_t m_byLock = 0xFF;
    std::uint8_t m_byFuseLow = 0xFF;
    std::uint8_t m_byFuseHigh = 0xFF;
    std::uint8_t m_byFuseExt = 0xFF;
    std::uint8_t m_byExtendedAddress = 0;  // Load Extended Address: the flash's 64 K-word half
    // The EEPROM's own facts (SimulatedChip.cpp): EESAVE's bit in the high
    // fuse, the EEPROM page and the bytes loaded into it (bit n: byte n).
    ChipFacts::CFuseBit m_eesave;  // EESAVE: its byte and bit; mask 0 where the part has none
    unsigned m_nEepromPageBytes = 0;
    CChipMemory m_eepromPage;
    unsigned m_eepromLoaded = 0;
    // The chip's own form of Write Lock bits (ChipFacts.h).
    bool m_bLockInSecondByte = false;
    // The EEPROM address of the write that runs (data polling reads it), or -1.
    int m_nEepromWriting = -1;

    // Pin levels as last seen; RESET starts high: the chip runs until pulled into reset.
    bool m_bSck = false;
    bool m_bMosi = false;
    bool m_bReset = true;
    bool m_bInSync = false;      // RESET went low with SCK low: edges are counted
    bool m_bEnabled = false;     // Programming Enable received since then
    int m_nBit = 0;              // bits of the current byte received so far
    int m_nSlot = 0;             // byte of the current instruction, 0..3
    std::uint8_t m_byIn = 0;     // shift register in
    std::uint8_t m_byOut = 0xFF; // byte being shifted out
    bool m_bMisoBit = true;      // the bit of m_byOut on MISO now
    std::array<std::uint8_t, 4> m_abyInstr{};
    std::array<std::uint8_t, 4> m_abySent{};
    std::uint8_t m_byLastReceived = 0xFF;

    CTimingCheck m_timing;
    bool m_bPulsePending = false;  // a rising edge in time, waiting for its falling edge
    bool m_bPulseMosi = false;     // MOSI at that rising edge
    bool m_bEarly = false;         // this instruction began too soon after RESET
    long long m_nEarlyNs = 0;      // how soon
    bool m_bBusyHit = false;       // this instruction met a write still running

    unsigned m_nGivenClockKhz = 0;   // KeepTime's clock: the factory clock selection's
    unsigned m_nBoardClockKhz = 0;
    int m_nFuseChangeIn = -1;
    int m_nFuseChangeAtExit = -1;
    int m_nFuseChangeByte = 0;
    std::uint8_t m_byFuseChange = 0xFF;

    MisoFault m_misoFault = MisoFault::None;
    int m_nAnswersLeft = -1;
    bool m_bLockWritesIgnored = false;
    bool m_bFuseWritesIgnored = false;
    std::map<int, std::uint8_t> m_stuckFlash;

    std::vector<TraceEntry> m_trace;
    bool m_bTrace = true;
    std::size_t m_nTraceLimit = kTraceLimit;
    unsigned long long m_nTraceDropped = 0;

    std::string m_strFile;
    bool m_bNamePart = true;
    bool m_bDirty = false;
    std::string m_strSaveError;
};
