#pragma once

#include "Cable.h"
#include "LinkTiming.h"
#include "PinPort.h"

#include <cstddef>
#include <cstdint>
#include <vector>

using BYTE = std::uint8_t;

// The serial programming instructions as line steps on the four lines of the
// cable in use (Cable.h), in the timing in use (LinkTiming.h): each
// instruction's 32 bits with MISO sampled, the waits after them, the reset,
// release and supply sequences, and the answers decoded from the samples the
// port took. It builds one sequence at a time; the link plays it.
class CPinExchange
{
public:
    // pCable: the link's cable, which the user may change between sequences.
    CPinExchange(const CLinkTiming& timing, const CCable* const& pCable) : m_timing(timing), m_pCable(pCable) {}

    CPinSequence& Sequence() { return m_sequence; }
    const CPinSequence& Sequence() const { return m_sequence; }

    // A sequence of one step.
    void Step(PinMask high, PinMask low);
    // A sequence of SCK high alone.
    void SckHigh();
    // One SCK pulse, each phase the bit clock's count-down long.
    void ClockPulse();
    // The cable's power pins high and enable pins low (bOn), or back to idle.
    void Supply(bool bOn);
    // The reset sequence of the timing in use.
    void Reset(unsigned nDelayByte);
    // SCK, MOSI and RESET high.
    void Release();
    // One instruction alone.
    void Instruction(const BYTE* pSend);

    // A batch: instructions queued into one sequence, each with the wait
    // after it as the link's Wait would make it; Sent holds their bytes.
    void BeginBatch();
    void Queue(const BYTE* pSend, const Isp::CWaitTime* pWait = nullptr);
    std::vector<BYTE>& Sent() { return m_batchSent; }

    // Decodes the 32 samples of the instruction at nIndex of the sequence.
    void Received(std::size_t nIndex, BYTE* pReceive) const;
    // Decodes the 32 samples at pSamples into four bytes.
    void Decode(const PinMask* pSamples, BYTE* pReceive) const;

    PinMask Sck() const { return m_pCable->sck.Bit(); }
    PinMask Mosi() const { return m_pCable->mosi.Bit(); }
    PinMask Miso() const { return m_pCable->miso.Bit(); }
    PinMask ResetLine() const { return m_pCable->reset.Bit(); }

private:
    // SCK high: in the datasheet timing not before a phase since the last edge,
    // as the chip, still in reset, would take a short low phase for a missed bit.
    void AddSckHigh();
    void AddExchange(const BYTE* pSend);
    void AddExchangeTimed(const BYTE* pSend);

    const CLinkTiming& m_timing;
    const CCable* const& m_pCable;
    CPinSequence m_sequence;
    std::vector<BYTE> m_batchSent;
};
