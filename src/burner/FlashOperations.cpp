#include "Burner.h"

#include "Panel.h"
#include "Sleep.h"

#include <cstdio>

namespace
{

constexpr const char* kErase = "Erase";
constexpr const char* kEraseOk = "Erase Ok";
constexpr const char* kBlankCheck = "Blank Check";
constexpr const char* kBlankCheckPercent = "Blank Check %d%%";
constexpr const char* kNotBlankLow = "Not Blank!";
constexpr const char* kNotBlankHigh = "Not Blank";
constexpr const char* kNotBlankStatus = "Not Blank!";
constexpr const char* kBlankOk = "Blank Ok";
constexpr const char* kNoImageProgram = "Error! Please open a Hex File before writing memory.";
constexpr const char* kNoImageVerify = "Error! Please open a Hex File before verifying memory.";
constexpr const char* kNoImageAuto = "Please open a Hex File before writing memory.";
constexpr const char* kProgramFlash = "Program Flash";
constexpr const char* kProgramFlashPercent = "Program Flash %d%%";
constexpr const char* kProgramFlashOk = "Program Flash Ok";
constexpr const char* kVerifyFlash = "Verify Flash";
constexpr const char* kVerifyFlashPercent = "Verify Flash %d%%";
constexpr const char* kVerifyError = "Verify Error!";
constexpr const char* kVerifyOk = "Verfify Ok";

// An image whose last byte is at address 0 (one byte) would divide by zero:
// its bytes are all of it, 100 %.
constexpr int kWholeImagePercent = 100;

int ProgramPercent(std::uint32_t nByte, std::uint32_t nLast)
{
    return nLast == 0 ? kWholeImagePercent : static_cast<int>(nByte * 100 / nLast);
}

BYTE High(unsigned nWord)
{
    return static_cast<BYTE>(nWord >> 8);
}

BYTE Low(unsigned nWord)
{
    return static_cast<BYTE>(nWord & 0xFF);
}
}  // namespace

bool CBurner::CheckImage(const char* pszNoImage)
{
    if (!m_bImageLoaded)
    {
        ReportFailure(pszNoImage);
        return false;
    }
    const std::uint32_t nFlashBytes = FlashBytesToFit();
    const std::uint32_t nLastFlash = nFlashBytes - 1;
    if (m_nLastAddress > nLastFlash)
    {
        // Data beyond the flash would be read from outside the image.
        char szText[200];
        std::snprintf(szText, sizeof szText,
                      "Error! The Hex File does not fit the %u KB flash: its data reach address 0x%X, "
                      "the flash ends at 0x%X.",
                      nFlashBytes / 1024, static_cast<unsigned>(m_nLastAddress),
                      static_cast<unsigned>(nLastFlash));
        ReportFailure(szText);
        return false;
    }
    return true;
}

BYTE CBurner::ReadProgramMemory(BYTE byInstruction, unsigned nWord)
{
    const BYTE abySend[4] = {byInstruction, High(nWord), Low(nWord), 0x00};
    BYTE abyReceive[4] = {};
    ExchangeInstruction(abySend, abyReceive);
    return abyReceive[Isp::kReadIndex];
}

void CBurner::WaitForWrite(const Isp::CWaitTime& wait, unsigned nPageWord, std::uint32_t nByteEnd)
{
    if (!m_bDatasheetTiming || m_pPart->poll == PollKind::Timed)
        return Wait(wait);
    // A byte meant to be 0xFF cannot be data polled: the first other byte of
    // the page is, or the full time is waited.
    std::uint32_t nPolled = nByteEnd;
    if (m_pPart->poll == PollKind::DataPolling)
    {
        for (std::uint32_t nByte = nPageWord * 2; nByte < nByteEnd; ++nByte)
            if (ImageByte(nByte) != 0xFF)
            {
                nPolled = nByte;
                break;
            }
        if (nPolled == nByteEnd)
            return Wait(wait);
    }
    PollWrite(wait, nPolled);
}

bool CBurner::PollsReadyBusy() const
{
    return m_bDatasheetTiming && m_pPart->poll == PollKind::ReadyBusy;
}

void CBurner::WaitReadyBusy(const Isp::CWaitTime& wait)
{
    if (PollsReadyBusy())
        PollWrite(wait, 0);
    else
        Wait(wait);
}

void CBurner::PollWrite(const Isp::CWaitTime& wait, std::uint32_t nPolled)
{
    CTimeSource& time = m_sleep.Time();
    const long long nDeadlineNs = time.NowNs() + DatasheetWaitMs(m_pPart->timing.*wait.pChipUs) * 1'000'000LL;
    // A clock that does not move with the exchanges still ends the polls.
    constexpr int kMaxPolls = 100000;
    for (int nPoll = 0; nPoll < kMaxPolls && time.NowNs() < nDeadlineNs; ++nPoll)
    {
        if (m_pPart->poll == PollKind::ReadyBusy)
        {
            BYTE abyReceive[4] = {};
            ExchangeInstruction(Isp::PollReady.data(), abyReceive);
            if ((abyReceive[Isp::kReadIndex] & Isp::kBusyBit) == 0)
                return;
        }
        else if (ReadProgramMemory(nPolled % 2 ? Isp::kReadHigh : Isp::kReadLow, nPolled / 2) == ImageByte(nPolled))
            return;
    }
}

void CBurner::OnErase()
{
    COperation operation(*this);
    if (!BeginFrame(operation))
        return;
    m_panel.SetWindowText(kErase);
    ResetBar(1);
    BYTE abyReceive[4] = {};
    ExchangeInstruction(Isp::ChipErase.data(), abyReceive);
    m_panel.StepIt();
    // The busy flag can only be asked while the target is still held.
    const bool bPoll = PollsReadyBusy();
    if (bPoll)
        WaitReadyBusy(Isp::kEraseMs);
    ReleaseTarget();
    m_panel.SetWindowText(kEraseOk);
    if (!bPoll)
        Wait(Isp::kEraseMs);
}

int CBurner::OnBlank()
{
    COperation operation(*this);
    if (!BeginFrame(operation))
        return 1;
    m_panel.SetWindowText(kBlankCheck);
    const unsigned nFlashWords = m_pPart->FlashWords();
    const unsigned nPageWords = m_pPart->PageWords();
    ResetBar(static_cast<int>(m_pPart->nFlashBytes));
    for (unsigned nWord = 0; nWord < nFlashWords; ++nWord)
    {
        const int nPercent = static_cast<int>(nWord * 100 / nFlashWords);
        if (ReadProgramMemory(Isp::kReadLow, nWord) != 0xFF)
        {
            // The box comes while the target is still in programming mode.
            ReportFailure(kNotBlankLow);
            ReleaseTarget();
            ShowFailure(kNotBlankStatus);
            return 0;
        }
        ShowPercent(kBlankCheckPercent, nPercent);
        m_panel.StepIt();
        if (ReadProgramMemory(Isp::kReadHigh, nWord) != 0xFF)
        {
            ReportFailure(kNotBlankHigh);
            ShowFailure(kNotBlankStatus);
            ReleaseTarget();
            return 0;
        }
        ShowPercent(kBlankCheckPercent, nPercent);
        m_panel.StepIt();
        // A chip that fell silent reads as blank: it must still answer after
        // every page, the last one included.
        if ((nWord + 1) % nPageWords == 0 && !ChipAnswers())
            return 1;
    }
    ReleaseTarget();
    m_panel.SetWindowText(kBlankOk);
    return 1;
}

void CBurner::OnProgram()
{
    COperation operation(*this);
    if (!CheckImage(kNoImageProgram))
        return;
    if (!BeginFrame(operation))
        return;
    // With AUTO the part, and so the flash the image must fit, is known only now.
    if (m_bAutoPart && !CheckImage(kNoImageProgram))
    {
        ReleaseTarget();
        return;
    }
    ProgramFlash();
    ReleaseTarget();
    m_panel.SetWindowText(kProgramFlashOk);
}

int CBurner::ProgramFlash()
{
    const std::uint32_t nLast = m_nLastAddress;
    const unsigned nPageWords = m_pPart->PageWords();
    m_panel.SetWindowText(kProgramFlash);
    ResetBar(static_cast<int>(nLast + 1));
    std::uint32_t nByte = 0;
    unsigned nWord = 0;
    unsigned nPage = 0;
    do
    {
        // Whole words: an even last address still loads its word's high byte.
        for (unsigned nSlot = 0; nSlot < nPageWords && nByte <= nLast; ++nSlot)
        {
            SendInstruction(Isp::kLoadLow, High(nWord), Low(nWord), ImageByte(nByte));
            Wait(Isp::kLoadByteMs);
            ShowPercent(kProgramFlashPercent, ProgramPercent(nByte, nLast));
            m_panel.StepIt();
            ++nByte;
            SendInstruction(Isp::kLoadHigh, High(nWord), Low(nWord), ImageByte(nByte));
            Wait(Isp::kLoadByteMs);
            ShowPercent(kProgramFlashPercent, ProgramPercent(nByte, nLast));
            m_panel.StepIt();
            ++nByte;
            ++nWord;
        }
        SendInstruction(Isp::kWritePage, High(nPage), Low(nPage), 0x00);
        WaitForWrite(Isp::kWritePageMs, nPage, nByte);
        nPage += nPageWords;
    } while (nByte <= nLast);
    return 1;
}

int CBurner::OnVerify()
{
    COperation operation(*this);
    if (!CheckImage(kNoImageVerify))
        return 0;
    if (!BeginFrame(operation))
        return 1;
    if (m_bAutoPart && !CheckImage(kNoImageVerify))
    {
        ReleaseTarget();
        return 0;
    }
    const unsigned nPageWords = m_pPart->PageWords();
    const std::uint32_t nLast = m_nLastAddress;
    m_panel.SetWindowText(kVerifyFlash);
    ResetBar(static_cast<int>(nLast + 1));
    // Single precision on purpose: it is why a full image shows 99 as its last percentage.
    const float fDivisor = static_cast<float>(nLast) / 100.0f;
    std::uint32_t nByte = 0;
    unsigned nWord = 0;
    while (nByte < nLast + 1)
    {
        for (const BYTE byInstruction : {Isp::kReadLow, Isp::kReadHigh})
        {
            if (ReadProgramMemory(byInstruction, nWord) != ImageByte(nByte))
            {
                ReportFailure(kVerifyError);
                ReleaseTarget();
                ShowFailure(kVerifyError);
                return 0;
            }
            ShowPercent(kVerifyFlashPercent, nLast == 0 ? kWholeImagePercent
                                                        : static_cast<int>(static_cast<double>(nByte) / fDivisor));
            m_panel.StepIt();
            ++nByte;
        }
        ++nWord;
        // Every page read, and the last words before the verdict, must come
        // from a chip that still answers.
        if ((nWord % nPageWords == 0 || nByte > nLast) && !ChipAnswers())
            return 1;
    }
    ReleaseTarget();
    m_panel.SetWindowText(kVerifyOk);
    return 1;
}

void CBurner::OnAuto()
{
    COperation operation(*this);
    if (!CheckImage(kNoImageAuto))
        return;
    // The target stays in programming mode: Erase's own frame resets it again.
    if (!BeginFrame(operation))
        return;
    if (m_bAutoPart && !CheckImage(kNoImageAuto))
    {
        ReleaseTarget();
        return;
    }
    // One failure ends the run: a chip that stopped answering would otherwise
    // get the same message from every step that follows.
    OnErase();
    if (m_bFailed)
        return;
    if (!OnBlank() || m_bFailed)
        return;
    OnProgram();
    if (m_bFailed)
        return;
    OnVerify();
}
