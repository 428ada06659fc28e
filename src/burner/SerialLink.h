#pragma once

#include "Cable.h"
#include "ChipTiming.h"
#include "IspInstructions.h"
#include "PinPort.h"
#include "Programmer.h"
#include "DefaultPart.h"
#include "Parts.h"

#include <array>
#include <cstddef>
#include <functional>
#include <cstdint>
#include <string>
#include <vector>

class CPanel;
class CSleep;

using BYTE = std::uint8_t;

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
    Default,  // nothing chose it: the default part, our own cable
    Profile,  // the profile's PART or CABLE
    User,     // a command-line option or a window menu, this run
    None,     // the profile's value names nothing and nothing has been chosen since
};

// The bit-banged serial programming link on the four lines of the cable
// m_pCable (Cable.h), to the part m_pPart (Parts.h): the SCK clock with its
// busy-wait delay, the four-byte instruction exchange and the reset, enable
// and release sequences, each built as one sequence of line steps (PinPort.h)
// and played by the port at once.
//
// Two timings give the same lines in the same order and differ only in time.
// The fixed timing (the default) clocks SCK with the count-down of
// m_nDelayBit and waits multiples of m_nDelayByte milliseconds; every line
// change reads and writes its register whole. The datasheet timing
// (m_bDatasheetTiming) times each SCK phase to the shortest the target clock
// m_nTargetClockKhz allows plus the margin, waits the chip's own times plus
// the margin, and has the port write a line only to change it.
class CSerialLink : public CProgrammer
{
public:
    CSerialLink(CPinPort& pins, CSleep& sleep, CPanel& panel);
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

    // The programmer (Programmer.h). A claim tells the port the cable's
    // lines first, and feeds the cable's buffer once the outermost is held.
    // Every serial programming instruction reaches the chip: it can do
    // everything. While it streams (Streams) it waits out each page write
    // itself, in the stream.
    const CProgrammerCaps& Caps() const override
    {
        return Streams() && m_pPart->timing.nWritePageUs > 0 ? kEverythingWaitingOutPages : kEverything;
    }
    // On an FTDI adapter in the datasheet timing. The adapter steps at its own
    // clock and answers a whole run of steps in one USB round trip, which
    // costs as much as a page's worth of steps: so a page write's wait goes
    // into the run as idle steps (the chip's time with the margin, which also
    // covers the adapter's clock being up to 5 % fast), its run waits until
    // an answer is needed (the next run that reads one, or the release), and
    // a page read that carries its own check brings the next pages of the
    // same walk with it (ReadFlashWords). Runs hold at most kStreamSteps.
    bool Streams() const { return m_bDatasheetTiming && m_pCable->kind == PortKind::Ftdi; }
    static constexpr std::size_t kStreamSteps = 100000;
    bool Claim(std::string& strWhy) override;
    std::string Release() override;
    std::string Fault() const override { return m_pPins->Fault(); }
    int ExchangeInstruction(const BYTE* pSend, BYTE* pReceive) override;
    // Its read instruction with the address put in.
    BYTE ReadMemoryByte(const CByteMemory& memory, unsigned nAddress) override;
    void WriteMemoryByte(const CByteMemory& memory, unsigned nAddress, BYTE byValue) override;
    void ResetTarget() override;
    int ProgrammingEnable() override;
    // What ProgrammingEnable says of the chip's answer pReceive to a
    // Programming Enable sent in a batch: 1, or 0 with the target released and
    // the user told.
    int ProgrammingEnableAnswered(const BYTE* pReceive);
    void ReleaseTarget() override;
    // MOSI high, RESET high for the fuse write's wait, then SCK and RESET low.
    void PulseReset() override;
    bool ReadFlashWords(unsigned nFirstWord, unsigned nEndWord, std::vector<BYTE>& bytes,
                        const std::function<bool(unsigned nWord)>& fnWanted = {}, BYTE* pCheck = nullptr) override;
    BYTE ReadFlashByte(std::uint32_t nByte) override;
    // The loads (each with its wait) and the Write Program Memory Page as one batch.
    void WriteFlashPage(std::uint32_t nPageByte, const BYTE* pBytes, std::uint32_t nBytes) override;
    void ChipErase() override;
    // On a part of more than 128 KB: Load Extended Address before a flash
    // instruction for word nWord whose 64 K-word half the chip does not hold
    // yet (after a reset it holds none we know of).
    void SelectFlashHalf(unsigned nWord);

    // A batch: instructions queued into one sequence, each with the wait
    // after it as Wait would make it, played at once by PlayBatch (a port that
    // sends a sequence in one transfer sends the batch in one). The port sees
    // the same line changes and waits as one ExchangeInstruction and one Wait
    // after another. PlayBatch fills 4 bytes per instruction in pReceive
    // (nullptr: the answers are not wanted).
    void BeginBatch();
    void QueueInstruction(const BYTE* pSend, const Isp::CWaitTime* pWait = nullptr);
    void PlayBatch(BYTE* pReceive);

    void SetExchangeObserver(CExchangeObserver* pObserver) { m_pObserver = pObserver; }
    // The waits and the timing as the settings give them.
    void SetDelays(unsigned nDelayBit, unsigned nDelayByte)
    {
        m_nDelayBit = nDelayBit;
        m_nDelayByte = nDelayByte;
    }
    void SetDatasheetTiming(bool bDatasheet) { m_bDatasheetTiming = bDatasheet; }
    void SetTargetClockKhz(unsigned nKhz) { m_nTargetClockKhz = nKhz; }

    // The port whose lines the link speaks through.
    void SetPinPort(CPinPort& pins) { m_pPins = &pins; }
    CPinPort& PinPort() { return *m_pPins; }

    unsigned m_nDelayBit = 0;
    unsigned m_nDelayByte = 0;
    bool m_bDatasheetTiming = false;
    unsigned m_nTargetClockKhz = kDefaultTiming.nDefaultClockKhz;
    const CCable* m_pCable = &kOurCable;
    ChoiceSource m_cableSource = ChoiceSource::Default;
    const CPart* m_pPart = kDefaultPart;
    // The half Load Extended Address last selected; kNoFlashHalf: none yet.
    static constexpr unsigned kNoFlashHalf = ~0u;
    unsigned m_nFlashHalf = kNoFlashHalf;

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
    // A chip's write time with the margin, to the nanosecond: no rounding to
    // the millisecond (the ATmega163's 16 ms page write is 17.6 ms, not 18).
    static long long DatasheetWaitNs(unsigned nChipUs);

    // The wait after an instruction in the timing in use.
    void Wait(const Isp::CWaitTime& wait);
    // m_nDelayByte x nUnits milliseconds.
    void Wait(unsigned nUnits);

protected:
    CSleep& m_sleep;
    CPanel& m_panel;
    CExchangeObserver* m_pObserver = nullptr;

private:
    // The link's waits, as the port plays a sequence on them.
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

    PinWrites Writes() const { return m_bDatasheetTiming ? PinWrites::ChangesOnly : PinWrites::ReadModifyWrite; }
    PinMask Sck() const { return m_pCable->sck.Bit(); }
    PinMask Mosi() const { return m_pCable->mosi.Bit(); }
    PinMask Miso() const { return m_pCable->miso.Bit(); }
    PinMask Reset() const { return m_pCable->reset.Bit(); }
    // SCK high: in the datasheet timing not before a phase since the last edge,
    // as the chip, still in reset, would take a short low phase for a missed bit.
    void AddSckHigh();
    // One sequence of one step, played at once.
    void PlayStep(PinMask high, PinMask low);
    void Play();
    void AddExchange(const BYTE* pSend);
    void AddExchangeTimed(const BYTE* pSend);
    void ResetTimed();

    // Decodes the 32 samples of the instruction at nIndex of the sequence.
    void Received(std::size_t nIndex, BYTE* pReceive) const;

    // Streaming (SerialLinkStream.cpp). The run of the sequence with the
    // deferred page writes before it, when the two can go as one.
    void PlayAfterDeferred();
    // The deferred page writes alone, now.
    void PlayDeferred();
    // The batch just queued joins the deferred page writes.
    void Defer();
    // Tells the observer the instructions whose 32 samples each start at pSamples.
    void TellObserver(const std::vector<BYTE>& sent, const PinMask* pSamples, std::vector<BYTE>* pReceived = nullptr);
    // Decodes the 32 samples at pSamples into four bytes.
    void Decode(const PinMask* pSamples, BYTE* pReceive) const;
    // A page read ahead: where it starts, the words read, their bytes (two
    // each) and the answer to the check after them, if it had one.
    struct CReadAhead
    {
        unsigned nFirstWord = 0;
        std::vector<unsigned> words;
        std::vector<BYTE> bytes;
        bool bCheck = false;
        BYTE abyCheck[4] = {};
    };
    // Reads the page of nSpan words at nFirstWord and the pages after it in
    // one run, each filtered by fnWanted and followed by the check.
    void ReadAhead(unsigned nFirstWord, unsigned nSpan, const std::function<bool(unsigned nWord)>& fnWanted);

    static constexpr CProgrammerCaps kEverything{};
    static constexpr CProgrammerCaps kEverythingWaitingOutPages{.bWaitsOutPageWrites = true};
    CPinPort* m_pPins;
    int m_nClaims = 0;  // how deep the operations' holds go
    CLinkClock m_clock{m_sleep};
    CPinSequence m_sequence;
    std::vector<BYTE> m_batchSent;
    // The page writes waiting for a run that needs an answer, and their instructions.
    CPinSequence m_deferred;
    std::vector<BYTE> m_deferredSent;
    // The pages read ahead, in order, the next one first.
    std::vector<CReadAhead> m_readAhead;
    std::size_t m_nReadAheadNext = 0;
};
