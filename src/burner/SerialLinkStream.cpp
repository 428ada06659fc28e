// The link on a port that answers whole runs of steps (Streams): page writes
// deferred with their waits as idle steps, and page reads ahead of the walk.
#include "SerialLink.h"

#include "IspInstructions.h"

#include <algorithm>
#include <utility>

namespace
{
// The samples of one instruction: one a bit.
constexpr std::size_t kSamplesPerInstruction = 32;
// The most pages one read ahead covers.
constexpr std::size_t kReadAheadPages = 64;
}  // namespace

void CSerialLink::TellObserver(const std::vector<BYTE>& sent, const PinMask* pSamples, std::vector<BYTE>* pReceived)
{
    if (!m_pObserver && !pReceived)
        return;
    for (std::size_t i = 0; i < sent.size() / 4; ++i)
    {
        BYTE abyReceive[4] = {};
        Decode(pSamples + i * kSamplesPerInstruction, abyReceive);
        if (pReceived)
            pReceived->insert(pReceived->end(), abyReceive, abyReceive + 4);
        if (m_pObserver)
            m_pObserver->OnExchange(sent.data() + i * 4, abyReceive);
    }
}

void CSerialLink::PlayDeferred()
{
    if (m_deferred.steps.empty())
        return;
    std::swap(m_sequence, m_deferred);
    m_pPins->Play(m_sequence, m_clock);
    TellObserver(m_deferredSent, m_sequence.samples.data());
    std::swap(m_sequence, m_deferred);
    m_deferred.Clear(PinWrites::ChangesOnly);
    m_deferredSent.clear();
}

void CSerialLink::PlayAfterDeferred()
{
    m_sequence.nChipPhaseNs = DatasheetPhaseNs();
    if (m_deferred.steps.empty())
        return m_pPins->Play(m_sequence, m_clock);
    // A sequence that starts a frame, or plays other writes or another phase,
    // goes on its own after them.
    if (m_sequence.bNewFrame || m_sequence.writes != m_deferred.writes ||
        m_sequence.nChipPhaseNs != m_deferred.nChipPhaseNs)
    {
        PlayDeferred();
        return m_pPins->Play(m_sequence, m_clock);
    }
    // The deferred page writes lead the run that needs an answer: one round
    // trip for both.
    const std::size_t nDeferredSteps = m_deferred.steps.size();
    m_deferred.steps.insert(m_deferred.steps.end(), m_sequence.steps.begin(), m_sequence.steps.end());
    std::swap(m_deferred.steps, m_sequence.steps);
    m_pPins->Play(m_sequence, m_clock);
    const std::size_t nDeferredSamples = m_deferredSent.size() / 4 * kSamplesPerInstruction;
    TellObserver(m_deferredSent, m_sequence.samples.data());
    m_sequence.samples.erase(m_sequence.samples.begin(),
                             m_sequence.samples.begin() +
                                 static_cast<std::ptrdiff_t>(std::min(nDeferredSamples, m_sequence.samples.size())));
    m_sequence.steps.erase(m_sequence.steps.begin(),
                           m_sequence.steps.begin() + static_cast<std::ptrdiff_t>(nDeferredSteps));
    m_deferred.Clear(PinWrites::ChangesOnly);
    m_deferredSent.clear();
}

void CSerialLink::Defer()
{
    m_readAhead.clear();
    m_nReadAheadNext = 0;
    m_sequence.nChipPhaseNs = DatasheetPhaseNs();
    if (!m_deferred.steps.empty() &&
        (m_deferred.writes != m_sequence.writes || m_deferred.nChipPhaseNs != m_sequence.nChipPhaseNs))
        PlayDeferred();
    m_deferred.writes = m_sequence.writes;
    m_deferred.nChipPhaseNs = m_sequence.nChipPhaseNs;
    m_deferred.steps.insert(m_deferred.steps.end(), m_sequence.steps.begin(), m_sequence.steps.end());
    m_deferredSent.insert(m_deferredSent.end(), m_batchSent.begin(), m_batchSent.end());
    m_batchSent.clear();
    m_sequence.Clear(Writes());
    if (m_deferred.steps.size() >= kStreamSteps)
        PlayDeferred();
}

void CSerialLink::ReadAhead(unsigned nFirstWord, unsigned nSpan, const std::function<bool(unsigned nWord)>& fnWanted)
{
    const unsigned nFlashWords = m_pPart->FlashWords();
    // A page lies within one 128 KB half of the flash; the pages read ahead
    // stay in the half of the first.
    SelectFlashHalf(nFirstWord);
    m_readAhead.clear();
    m_nReadAheadNext = 0;
    BeginBatch();
    for (unsigned nFrom = nFirstWord; nFrom < nFlashWords && nFrom >> 16 == nFirstWord >> 16; nFrom += nSpan)
    {
        // Pages the walk reads nothing of cost no steps: they are counted too,
        // so that a walk past the file's end stops.
        if (nFrom != nFirstWord && (m_sequence.steps.size() >= kStreamSteps || m_readAhead.size() >= kReadAheadPages))
            break;
        CReadAhead& page = m_readAhead.emplace_back();
        page.nFirstWord = nFrom;
        const unsigned nTo = std::min(nFrom + nSpan, nFlashWords);
        for (unsigned nWord = nFrom; nWord < nTo; ++nWord)
        {
            if (fnWanted && !fnWanted(nWord))
                continue;
            page.words.push_back(nWord);
            for (const BYTE byInstruction : {Isp::kReadLow, Isp::kReadHigh})
            {
                const BYTE abySend[4] = {byInstruction, Isp::High(nWord), Isp::Low(nWord), 0x00};
                QueueInstruction(abySend);
            }
        }
        page.bCheck = !page.words.empty();
        if (page.bCheck)
            QueueInstruction(Isp::ProgrammingEnable.data());
    }
    PlayAfterDeferred();
    std::vector<BYTE> received;
    TellObserver(m_batchSent, m_sequence.samples.data(), &received);
    m_batchSent.clear();
    std::size_t nAt = 0;
    for (CReadAhead& page : m_readAhead)
    {
        for (std::size_t i = 0; i < page.words.size(); ++i, nAt += 8)
        {
            page.bytes.push_back(received[nAt + Isp::kReadIndex]);
            page.bytes.push_back(received[nAt + 4 + Isp::kReadIndex]);
        }
        if (page.bCheck)
        {
            std::copy_n(received.begin() + static_cast<std::ptrdiff_t>(nAt), 4, page.abyCheck);
            nAt += 4;
        }
    }
}
