// The memories through the link: the half of a large flash the instructions
// reach, the flash's page reads and writes in one batch each, a byte of the
// memories read a byte at a time.
#include "SerialLink.h"

#include "Memories.h"

#include <algorithm>

void CSerialLink::SelectFlashHalf(unsigned nWord)
{
    // The instructions carry 16 bits of word address: 128 KB.
    if (m_pPart->FlashWords() <= 0x10000 || nWord >> 16 == m_nFlashHalf)
        return;
    m_nFlashHalf = nWord >> 16;
    const Isp::Instruction send = Isp::LoadExtendedAddress(static_cast<BYTE>(m_nFlashHalf));
    BYTE abyReceive[4] = {};
    ExchangeInstruction(send.data(), abyReceive);
    Wait(Isp::kLoadByteMs);
}

bool CSerialLink::ReadFlashWords(unsigned nFirstWord, unsigned nEndWord, std::vector<BYTE>& bytes,
                                 const std::function<bool(unsigned nWord)>& fnWanted, BYTE* pCheck)
{
    const std::size_t nWords = nEndWord > nFirstWord ? nEndWord - nFirstWord : 0;
    bytes.assign(nWords * 2, 0xFF);
    if (Streams() && pCheck && nWords > 0)
    {
        // The walk goes on where the pages read ahead expect it, with the same
        // words wanted: the next of them is this page. Otherwise this page
        // and the ones after it are read now.
        std::vector<unsigned> wanted;
        for (unsigned nWord = nFirstWord; nWord < nEndWord; ++nWord)
            if (!fnWanted || fnWanted(nWord))
                wanted.push_back(nWord);
        if (!m_stream.HoldsNext(nFirstWord, wanted))
            ReadAhead(nFirstWord, nEndWord - nFirstWord, fnWanted);
        const CLinkStream::CReadAhead& page = m_stream.TakeNext();
        for (std::size_t i = 0; i < page.words.size(); ++i)
        {
            bytes[(page.words[i] - nFirstWord) * 2] = page.bytes[i * 2];
            bytes[(page.words[i] - nFirstWord) * 2 + 1] = page.bytes[i * 2 + 1];
        }
        if (page.bCheck)
            std::copy_n(page.abyCheck, 4, pCheck);
        return !page.words.empty();
    }
    std::vector<std::size_t> read;
    // A page lies within one 128 KB half of the flash.
    SelectFlashHalf(nFirstWord);
    BeginBatch();
    for (unsigned nWord = nFirstWord; nWord < nEndWord; ++nWord)
    {
        if (fnWanted && !fnWanted(nWord))
            continue;
        read.push_back(nWord - nFirstWord);
        for (const BYTE byInstruction : {Isp::kReadLow, Isp::kReadHigh})
        {
            const BYTE abySend[4] = {byInstruction, Isp::High(nWord), Isp::Low(nWord), 0x00};
            QueueInstruction(abySend);
        }
    }
    const bool bCheck = pCheck && !read.empty();
    if (bCheck)
        QueueInstruction(Isp::ProgrammingEnable.data());
    std::vector<BYTE> received(read.size() * 8 + (bCheck ? 4 : 0));
    PlayBatch(received.data());
    for (std::size_t i = 0; i < read.size(); ++i)
    {
        bytes[read[i] * 2] = received[i * 8 + Isp::kReadIndex];
        bytes[read[i] * 2 + 1] = received[i * 8 + 4 + Isp::kReadIndex];
    }
    if (bCheck)
        std::copy_n(received.end() - 4, 4, pCheck);
    return !read.empty();
}

BYTE CSerialLink::ReadMemoryByte(const CByteMemory& memory, unsigned nAddress)
{
    const Isp::Instruction send = memory.ReadAt(nAddress);
    BYTE abyReceive[4] = {};
    ExchangeInstruction(send.data(), abyReceive);
    return abyReceive[Isp::kReadIndex];
}

void CSerialLink::WriteMemoryByte(const CByteMemory& memory, unsigned nAddress, BYTE byValue)
{
    const Isp::Instruction send = memory.WriteAt(nAddress, byValue);
    BYTE abyReceive[4] = {};
    ExchangeInstruction(send.data(), abyReceive);
}

BYTE CSerialLink::ReadFlashByte(std::uint32_t nByte)
{
    const unsigned nWord = nByte / 2;
    SelectFlashHalf(nWord);
    const BYTE abySend[4] = {nByte % 2 ? Isp::kReadHigh : Isp::kReadLow, Isp::High(nWord), Isp::Low(nWord), 0x00};
    BYTE abyReceive[4] = {};
    ExchangeInstruction(abySend, abyReceive);
    return abyReceive[Isp::kReadIndex];
}

void CSerialLink::WriteFlashPage(std::uint32_t nPageByte, const BYTE* pBytes, std::uint32_t nBytes)
{
    SelectFlashHalf(nPageByte / 2);
    BeginBatch();
    for (std::uint32_t i = 0; i < nBytes; ++i)
    {
        const std::uint32_t nByte = nPageByte + i;
        const unsigned nWord = nByte / 2;
        const BYTE abyLoad[4] = {nByte % 2 ? Isp::kLoadHigh : Isp::kLoadLow, Isp::High(nWord), Isp::Low(nWord),
                                 pBytes[i]};
        QueueInstruction(abyLoad, &Isp::kLoadByteMs);
    }
    const unsigned nPage = nPageByte / 2;
    const BYTE abyWrite[4] = {Isp::kWritePage, Isp::High(nPage), Isp::Low(nPage), 0x00};
    QueueInstruction(abyWrite);
    if (Caps().bWaitsOutPageWrites)
    {
        // The chip's write time, idle in the stream: nothing reaches the chip
        // before it is over.
        m_exchange.Sequence().steps.back().nHoldNs = DatasheetWaitNs(m_pPart->timing.nWritePageUs);
        return Defer();
    }
    PlayBatch(nullptr);
}

void CSerialLink::ChipErase()
{
    BYTE abyReceive[4] = {};
    ExchangeInstruction(Isp::ChipErase.data(), abyReceive);
}
