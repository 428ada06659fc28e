// The link on a port that answers whole runs of steps (Streams): page writes
// deferred with their waits as idle steps, and page reads ahead of the walk.
#include "SerialLink.h"

#include "IspInstructions.h"

#include <algorithm>
#include <utility>

namespace
{
constexpr std::size_t kSamplesPerInstruction = CLinkStream::kSamplesPerInstruction;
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
        m_exchange.Decode(pSamples + i * kSamplesPerInstruction, abyReceive);
        if (pReceived)
            pReceived->insert(pReceived->end(), abyReceive, abyReceive + 4);
        if (m_pObserver)
            m_pObserver->OnExchange(sent.data() + i * 4, abyReceive);
    }
}

void CSerialLink::PlayAfterDeferred()
{
    m_exchange.Sequence().nChipPhaseNs = DatasheetPhaseNs();
    m_stream.PlayAfterDeferred(*m_pPins, m_exchange.Sequence());
}

void CSerialLink::Defer()
{
    m_exchange.Sequence().nChipPhaseNs = DatasheetPhaseNs();
    m_stream.Defer(*m_pPins, m_exchange.Sequence(), m_exchange.Sent(), Writes());
}

void CSerialLink::ReadAhead(unsigned nFirstWord, unsigned nSpan, const std::function<bool(unsigned nWord)>& fnWanted)
{
    const unsigned nFlashWords = m_pPart->FlashWords();
    // A page lies within one 128 KB half of the flash; the pages read ahead
    // stay in the half of the first.
    SelectFlashHalf(nFirstWord);
    std::vector<CLinkStream::CReadAhead>& pages = m_stream.StartReadAhead();
    BeginBatch();
    for (unsigned nFrom = nFirstWord; nFrom < nFlashWords && nFrom >> 16 == nFirstWord >> 16; nFrom += nSpan)
    {
        // Pages the walk reads nothing of cost no steps: they are counted too,
        // so that a walk past the file's end stops.
        if (nFrom != nFirstWord && (m_exchange.Sequence().steps.size() >= kStreamSteps || pages.size() >= kReadAheadPages))
            break;
        CLinkStream::CReadAhead& page = pages.emplace_back();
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
    TellObserver(m_exchange.Sent(), m_exchange.Sequence().samples.data(), &received);
    m_exchange.Sent().clear();
    std::size_t nAt = 0;
    for (CLinkStream::CReadAhead& page : pages)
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
