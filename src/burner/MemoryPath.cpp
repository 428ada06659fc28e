#include "MemoryPath.h"

#include "OperationFrame.h"
#include "Sleep.h"

#include <algorithm>

namespace
{
// A chip that fell silent reads as all ones: every this many bytes read a
// byte at a time, it must still answer.
constexpr unsigned kBytesPerAnswerCheck = 128;
}  // namespace

CMemoryDesc FlashMemory(const CPart& part)
{
    return {.nBytes = part.nFlashBytes,
            .nPageBytes = part.nPageBytes,
            .pBytes = nullptr,
            .wait = Isp::kWritePageMs,
            .nBytesPerAnswerCheck = 0,
            .bDataPolled = true};
}

CMemoryDesc EepromMemory(const CPart& part, bool bPaged)
{
    // The fixed timing waits the part's own EEPROM time in whole milliseconds.
    const Isp::CWaitTime wait{(part.timing.nWriteEepromUs + 999) / 1000, Isp::kEepromMs.pChipUs};
    return {.nBytes = part.nEepromBytes,
            .nPageBytes = bPaged ? part.nEepromPageBytes : 0,
            .pBytes = &ByteMemoryRow(ByteMemory::Eeprom),
            .wait = wait,
            .nBytesPerAnswerCheck = kBytesPerAnswerCheck,
            .bDataPolled = true};
}

CMemoryDesc ByteMemoryOf(ByteMemory memory, const CPart& part)
{
    const CByteMemory& row = ByteMemoryRow(memory, part);
    const Isp::CWaitTime wait =
        memory == ByteMemory::Lock ? Isp::kLockMs
        : memory == ByteMemory::FuseLow || memory == ByteMemory::FuseHigh || memory == ByteMemory::FuseExt
            ? Isp::kFuseMs
            : Isp::CWaitTime{0, nullptr};
    return {.nBytes = row.pfnSize(part),
            .nPageBytes = 0,
            .pBytes = &row,
            .wait = wait,
            .nBytesPerAnswerCheck = kBytesPerAnswerCheck,
            .bDataPolled = false};
}

CMemoryPath::ReadEnd CMemoryPath::Read(const CMemoryDesc& memory, const CRead& read,
                                       const std::function<bool(std::uint32_t nAddress, BYTE byValue)>& fnByte)
{
    CProgrammer& programmer = m_frame.Programmer();
    if (!memory.IsFlash())
    {
        unsigned nRead = 0;
        for (std::uint32_t nAddress = read.nFirst; nAddress < read.nEnd; ++nAddress)
        {
            if (read.fnWanted && !read.fnWanted(nAddress, nAddress + 1))
                continue;
            if (!fnByte(nAddress, programmer.ReadMemoryByte(*memory.pBytes, nAddress)))
                return ReadEnd::Stopped;
            if (++nRead % memory.nBytesPerAnswerCheck == 0 && !m_frame.ChipAnswers())
                return ReadEnd::Silent;
        }
        if (read.bAnswerAtEnd && !m_frame.ChipAnswers())
            return ReadEnd::Silent;
        return ReadEnd::Done;
    }
    // A page's words are read in one block as the page begins; every page
    // read, the last one included, must come from a chip that still answers.
    const unsigned nPageWords = memory.nPageBytes / 2;
    const unsigned nEndWord = read.nEnd / 2;
    std::function<bool(unsigned)> fnWantedWord;
    if (read.fnWanted)
        fnWantedWord = [&read](unsigned nWord) { return read.fnWanted(nWord * 2u, nWord * 2u + 2); };
    std::vector<BYTE> page;
    BYTE abyCheck[4] = {};
    for (unsigned nPageWord = read.nFirst / 2; nPageWord < nEndWord; nPageWord += nPageWords)
    {
        const unsigned nPageEnd = std::min(nPageWord + nPageWords, nEndWord);
        const bool bInBlock = read.check == AnswerCheck::InBlock;
        if (!programmer.ReadFlashWords(nPageWord, nPageEnd, page, fnWantedWord, bInBlock ? abyCheck : nullptr))
            continue;
        for (unsigned nWord = nPageWord; nWord < nPageEnd; ++nWord)
        {
            if (fnWantedWord && !fnWantedWord(nWord))
                continue;
            for (unsigned nHalf = 0; nHalf < 2; ++nHalf)
                if (!fnByte(nWord * 2 + nHalf, page[(nWord - nPageWord) * 2 + nHalf]))
                    return ReadEnd::Stopped;
        }
        if (!(bInBlock ? m_frame.ChipAnswered(abyCheck) : m_frame.ChipAnswers()))
            return ReadEnd::Silent;
    }
    return ReadEnd::Done;
}

BYTE CMemoryPath::ReadByte(const CMemoryDesc& memory, std::uint32_t nAddress)
{
    CProgrammer& programmer = m_frame.Programmer();
    return memory.IsFlash() ? programmer.ReadFlashByte(nAddress) : programmer.ReadMemoryByte(*memory.pBytes, nAddress);
}

void CMemoryPath::Write(const CMemoryDesc& memory, const std::vector<std::uint32_t>& nAddresses,
                        const std::function<BYTE(std::uint32_t nAddress)>& fnValue,
                        const std::function<void(std::size_t nFirst, std::size_t nCount)>& fnWritten)
{
    CProgrammer& programmer = m_frame.Programmer();
    const std::uint32_t nPage = memory.nPageBytes;
    std::vector<BYTE> values;
    for (std::size_t i = 0; i < nAddresses.size();)
    {
        const std::uint32_t nPageFirst = nPage ? nAddresses[i] - nAddresses[i] % nPage : nAddresses[i];
        std::size_t nInPage = 1;
        while (nPage && i + nInPage < nAddresses.size() && nAddresses[i + nInPage] < nPageFirst + nPage)
            ++nInPage;
        values.clear();
        long long nPolled = -1;
        BYTE byPolled = 0xFF;
        for (std::size_t n = i; n < i + nInPage; ++n)
        {
            values.push_back(fnValue(nAddresses[n]));
            if (nPolled < 0 && values.back() != 0xFF)
            {
                nPolled = nAddresses[n];
                byPolled = values.back();
            }
        }
        if (memory.IsFlash())
            // Bytes of the page the caller does not give are 0xFF in the page
            // buffer, which leaves them erased. The page goes as one block.
            programmer.WriteFlashPage(nAddresses[i], values.data(), static_cast<std::uint32_t>(nInPage));
        else if (nInPage > 1)
        {
            // One page write for several bytes: the page write programs only
            // the bytes loaded since the last one, so only those given are
            // loaded and the page's other cells are not written at all.
            BYTE abyReceive[4] = {};
            for (std::size_t n = 0; n < nInPage; ++n)
            {
                const BYTE abyLoad[4] = {Isp::kLoadEepromPage, 0x00, static_cast<BYTE>(nAddresses[i + n] % nPage),
                                         values[n]};
                programmer.ExchangeInstruction(abyLoad, abyReceive);
            }
            const BYTE abyWrite[4] = {Isp::kWriteEepromPage, Isp::High(nPageFirst), Isp::Low(nPageFirst), 0x00};
            programmer.ExchangeInstruction(abyWrite, abyReceive);
        }
        else
            programmer.WriteMemoryByte(*memory.pBytes, nAddresses[i], values[0]);
        Wait(memory, nPolled, byPolled);
        fnWritten(i, nInPage);
        i += nInPage;
    }
}

void CMemoryPath::WriteByte(const CMemoryDesc& memory, std::uint32_t nAddress, BYTE byValue)
{
    Write(
        memory, {nAddress}, [byValue](std::uint32_t) { return byValue; }, [](std::size_t, std::size_t) {});
}

void CMemoryPath::Wait(const CMemoryDesc& memory, long long nPolled, BYTE byValue)
{
    CProgrammer& programmer = m_frame.Programmer();
    CSerialLink& link = m_frame.Link();
    const CProgrammerCaps& caps = programmer.Caps();
    if (memory.IsFlash() ? caps.bWaitsOutPageWrites
                         : memory.pBytes->memory == ByteMemory::Eeprom && caps.bWaitsOutEepromWrites)
        return;
    const PollKind poll = m_frame.Part().poll;
    if (!link.m_bDatasheetTiming || poll == PollKind::Timed ||
        (poll == PollKind::DataPolling && (nPolled < 0 || !memory.bDataPolled)))
        return link.Wait(memory.wait);
    if (poll == PollKind::ReadyBusy)
        return PollUntil(memory.wait, [this] { return Ready(); });
    // A byte meant to be 0xFF cannot be data polled: the first other byte is.
    const std::uint32_t nByte = static_cast<std::uint32_t>(nPolled);
    PollUntil(memory.wait, [&] { return ReadByte(memory, nByte) == byValue; });
}

bool CMemoryPath::PollsReadyBusy() const
{
    return m_frame.Link().m_bDatasheetTiming && m_frame.Part().poll == PollKind::ReadyBusy;
}

void CMemoryPath::WaitReadyBusy(const Isp::CWaitTime& wait)
{
    if (PollsReadyBusy())
        PollUntil(wait, [this] { return Ready(); });
    else
        m_frame.Link().Wait(wait);
}

bool CMemoryPath::Ready()
{
    BYTE abyReceive[4] = {};
    m_frame.Programmer().ExchangeInstruction(Isp::PollReady.data(), abyReceive);
    return (abyReceive[Isp::kReadIndex] & Isp::kBusyBit) == 0;
}

void CMemoryPath::PollUntil(const Isp::CWaitTime& wait, const std::function<bool()>& fnDone)
{
    CTimeSource& time = m_frame.Clock().Time();
    const long long nDeadlineNs = time.NowNs() + CSerialLink::DatasheetWaitNs(m_frame.Part().timing.*wait.pChipUs);
    // A clock that does not move with the exchanges still ends the polls.
    constexpr int kMaxPolls = 100000;
    for (int nPoll = 0; nPoll < kMaxPolls && time.NowNs() < nDeadlineNs; ++nPoll)
        if (fnDone())
            return;
}
