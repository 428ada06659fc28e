#pragma once

#include "Cable.h"
#include "IspInstructions.h"
#include "LinkStream.h"
#include "LinkTiming.h"
#include "PinExchange.h"
#include "PinPort.h"
#include "Programmer.h"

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

namespace Isp
{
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
// and played by the port at once, in the timing its CLinkTiming gives
// (LinkTiming.h).
class CSerialLink : public CProgrammer, public CLinkTiming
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
    static constexpr std::size_t kStreamSteps = CLinkStream::kSteps;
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

    // The port whose lines the link speaks through.
    void SetPinPort(CPinPort& pins) { m_pPins = &pins; }
    CPinPort& PinPort() { return *m_pPins; }

    const CCable* m_pCable = &kOurCable;
    ChoiceSource m_cableSource = ChoiceSource::Default;
    // The half Load Extended Address last selected; kNoFlashHalf: none yet.
    static constexpr unsigned kNoFlashHalf = ~0u;
    unsigned m_nFlashHalf = kNoFlashHalf;

    // What a silent chip asks the user to check: Isp::kNoAnswer, then the
    // cable in use and where it was chosen (a chip on another cable is just
    // as silent), and in the datasheet timing the slowest chip clock its SCK
    // serves. strWhat, when given, comes between the two.
    std::string NoAnswerText(const std::string& strWhat = {}) const;
    // The wait after an instruction in the timing in use.
    void Wait(const Isp::CWaitTime& wait);
    // m_nDelayByte x nUnits milliseconds.
    void Wait(unsigned nUnits);

protected:
    CSleep& m_sleep;
    CPanel& m_panel;
    CExchangeObserver* m_pObserver = nullptr;

private:
    PinMask Sck() const { return m_exchange.Sck(); }
    PinMask Mosi() const { return m_exchange.Mosi(); }
    PinMask Miso() const { return m_exchange.Miso(); }
    PinMask Reset() const { return m_exchange.ResetLine(); }
    // One sequence of one step, played at once.
    void PlayStep(PinMask high, PinMask low);
    // Plays the sequence the exchange built.
    void Play();

    // Streaming (SerialLinkStream.cpp): the sequence played after the
    // deferred page writes, when the two can go as one.
    void PlayAfterDeferred();
    // The deferred page writes alone, now.
    void PlayDeferred() { m_stream.PlayDeferred(*m_pPins); }
    // The batch just queued joins the deferred page writes.
    void Defer();
    // Tells the observer the instructions whose 32 samples each start at pSamples.
    void TellObserver(const std::vector<BYTE>& sent, const PinMask* pSamples, std::vector<BYTE>* pReceived = nullptr);
    // Reads the page of nSpan words at nFirstWord and the pages after it in
    // one run, each filtered by fnWanted and followed by the check.
    void ReadAhead(unsigned nFirstWord, unsigned nSpan, const std::function<bool(unsigned nWord)>& fnWanted);

    static constexpr CProgrammerCaps kEverything{};
    static constexpr CProgrammerCaps kEverythingWaitingOutPages{.bWaitsOutPageWrites = true};
    CPinPort* m_pPins;
    int m_nClaims = 0;  // how deep the operations' holds go
    CLinkClock m_clock{m_sleep};
    CPinExchange m_exchange{*this, m_pCable};
    CLinkStream m_stream{m_clock, [this](const std::vector<BYTE>& sent, const PinMask* pSamples)
                         { TellObserver(sent, pSamples); }};
};
