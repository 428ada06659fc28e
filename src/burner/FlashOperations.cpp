#include "Burner.h"

#include "Panel.h"
#include "Sleep.h"
#include "Texts.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace
{
using namespace Texts;

// An image whose last byte is at address 0 (one byte) would divide by zero:
// its bytes are all of it, 100 %.
constexpr int kWholeImagePercent = 100;

int ProgramPercent(std::uint32_t nByte, std::uint32_t nLast)
{
    return nLast == 0 ? kWholeImagePercent : static_cast<int>(nByte * 100 / nLast);
}

}  // namespace

bool CBurner::CheckImage(const char* pszNoImage)
{
    if (!m_flash.m_bImageLoaded)
    {
        ReportFailure(pszNoImage);
        return false;
    }
    const std::uint32_t nFlashBytes = FlashBytesToFit();
    const std::uint32_t nLastFlash = nFlashBytes - 1;
    if (m_flash.m_nLastAddress > nLastFlash)
    {
        // Data beyond the flash would be read from outside the image.
        ReportFailure(CFlashImage::DoesNotFitText(nFlashBytes, m_flash.m_nLastAddress));
        return false;
    }
    return true;
}

void CBurner::WaitForWrite(const Isp::CWaitTime& wait, unsigned nPageWord, std::uint32_t nByteEnd)
{
    if (m_pProgrammer->Caps().bWaitsOutPageWrites)
        return;
    if (!m_link.m_bDatasheetTiming || m_link.m_pPart->poll == PollKind::Timed)
        return m_link.Wait(wait);
    // A byte meant to be 0xFF cannot be data polled: the first other byte of
    // the page is, or the full time is waited.
    std::uint32_t nPolled = nByteEnd;
    if (m_link.m_pPart->poll == PollKind::DataPolling)
    {
        for (std::uint32_t nByte = nPageWord * 2; nByte < nByteEnd; ++nByte)
            if (m_flash.ImageByte(nByte) != 0xFF)
            {
                nPolled = nByte;
                break;
            }
        if (nPolled == nByteEnd)
            return m_link.Wait(wait);
    }
    PollWrite(wait, nPolled);
}

bool CBurner::PollsReadyBusy() const
{
    return m_link.m_bDatasheetTiming && m_link.m_pPart->poll == PollKind::ReadyBusy;
}

void CBurner::WaitReadyBusy(const Isp::CWaitTime& wait)
{
    if (PollsReadyBusy())
        PollWrite(wait, 0);
    else
        m_link.Wait(wait);
}

void CBurner::PollWrite(const Isp::CWaitTime& wait, std::uint32_t nPolled)
{
    CTimeSource& time = m_sleep.Time();
    const long long nDeadlineNs = time.NowNs() + CSerialLink::DatasheetWaitNs(m_link.m_pPart->timing.*wait.pChipUs);
    // A clock that does not move with the exchanges still ends the polls.
    constexpr int kMaxPolls = 100000;
    for (int nPoll = 0; nPoll < kMaxPolls && time.NowNs() < nDeadlineNs; ++nPoll)
    {
        if (m_link.m_pPart->poll == PollKind::ReadyBusy)
        {
            BYTE abyReceive[4] = {};
            m_pProgrammer->ExchangeInstruction(Isp::PollReady.data(), abyReceive);
            if ((abyReceive[Isp::kReadIndex] & Isp::kBusyBit) == 0)
                return;
        }
        else if (m_pProgrammer->ReadFlashByte(nPolled) == m_flash.ImageByte(nPolled))
            return;
    }
}

void CBurner::OnErase()
{
    COperation operation(*this);
    if (Lacks(m_pProgrammer->Caps().bChipErase, "erase the chip") || !BeginFrame(operation))
        return;
    m_panel.SetWindowText(kErase);
    ShowProgress(kErase, 0, 1);
    // A part without a busy flag cannot be asked when its erase is over: its
    // fuses are read before the erase too, so that a change is told while
    // the flash still holds what it held.
    if (!PollsReadyBusy() && !FusesUnchanged())
        return;
    m_pProgrammer->ChipErase();
    ShowProgress(kErase, 1, 1);
    // The target stays held while the erase runs: only a chip that answers
    // after it has been erased (a silent one ignored the erase). It is asked
    // once the erase is over, also where the fixed timing's wait is shorter
    // than the part's (a DELAY BYTE of 1).
    WaitReadyBusy(Isp::kEraseMs);
    const unsigned nChipMs = (m_link.m_pPart->timing.nChipEraseUs + 999) / 1000;
    const unsigned nWaitedMs = m_link.m_nDelayByte * Isp::kEraseMs.nFixedMs;
    if (!m_link.m_bDatasheetTiming && nWaitedMs < nChipMs)
        m_sleep.Sleep(nChipMs - nWaitedMs);
    if (!EndFrame())
        return;
    m_panel.SetWindowText(kEraseOk);
}

int CBurner::OnBlank()
{
    COperation operation(*this);
    if (Lacks(m_pProgrammer->Caps().bChipErase, Texts::kCannotBlank))
        return 1;
    if (!BeginFrame(operation))
        return 1;
    m_panel.SetWindowText(kBlankCheck);
    const unsigned nFlashWords = m_link.m_pPart->FlashWords();
    const unsigned nPageWords = m_link.m_pPart->PageWords();
    const int nBytes = static_cast<int>(m_link.m_pPart->nFlashBytes);
    ShowProgress(kBlankCheck, 0, nBytes);
    // A page's words are read in one block as the page begins; the first byte
    // that is not 0xFF is told as the reads one by one told it.
    std::vector<BYTE> page;
    for (unsigned nWord = 0; nWord < nFlashWords; ++nWord)
    {
        const int nPercent = static_cast<int>(nWord * 100 / nFlashWords);
        if (nWord % nPageWords == 0)
            m_pProgrammer->ReadFlashWords(nWord, std::min(nWord + nPageWords, nFlashWords), page);
        const BYTE* pWord = &page[(nWord % nPageWords) * 2];
        if (pWord[0] != 0xFF)
        {
            // The box comes while the target is still in programming mode.
            ReportFailure(kNotBlankLow);
            ReleaseTarget();
            ShowFailure(kNotBlankStatus);
            return 0;
        }
        ShowProgress(kBlankCheck, static_cast<int>(nWord * 2 + 1), nBytes, nPercent);
        if (pWord[1] != 0xFF)
        {
            ReportFailure(kNotBlankHigh);
            ShowFailure(kNotBlankStatus);
            ReleaseTarget();
            return 0;
        }
        ShowProgress(kBlankCheck, static_cast<int>(nWord * 2 + 2), nBytes, nPercent);
        // A chip that fell silent reads as blank: it must still answer after
        // every page, the last one included.
        if ((nWord + 1) % nPageWords == 0 && !ChipAnswers())
            return 1;
    }
    if (!EndFrame())
        return 1;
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
    if (!EndFrame())
        return;
    m_panel.SetWindowText(kProgramFlashOk);
    if (!m_pProgrammer->Caps().bChipErase)
        m_panel.Notice(Texts::kNothingErased);
}

int CBurner::ProgramFlash()
{
    const std::uint32_t nLast = m_flash.m_nLastAddress;
    const unsigned nPageWords = m_link.m_pPart->PageWords();
    const std::uint32_t nPageBytes = 2u * nPageWords;
    // Whole words: an even last address still loads its word's high byte,
    // 0xFF unless the file gives it.
    const std::uint32_t nEnd = (nLast | 1u) + 1u;
    m_panel.SetWindowText(kProgramFlash);
    const int nTotal = static_cast<int>(nLast + 1);
    ShowProgress(kProgramFlash, 0, nTotal);
    // The bar counts the bytes loaded, so it stands at the number of bytes
    // passed. A page that holds no byte of the file is neither loaded nor
    // written: the bar moves over its bytes at once, before the next page that
    // is loaded, under the percentage shown last.
    std::uint32_t nBarPos = 0;
    std::vector<BYTE> pageBytes;
    for (std::uint32_t nPageByte = 0; nPageByte < nEnd; nPageByte += nPageBytes)
    {
        const std::uint32_t nPageEnd = std::min(nPageByte + nPageBytes, nEnd);
        if (!m_flash.AnyDefined(nPageByte, nPageEnd))
            continue;
        if (nBarPos != nPageByte)
            ShowProgress("", static_cast<int>(nPageByte), nTotal);
        // Bytes of a written page that the file does not give are loaded as
        // 0xFF, which leaves them erased. The page goes as one block.
        pageBytes.clear();
        for (std::uint32_t nByte = nPageByte; nByte < nPageEnd; ++nByte)
            pageBytes.push_back(m_flash.ImageByte(nByte));
        m_pProgrammer->WriteFlashPage(nPageByte, pageBytes.data(), static_cast<std::uint32_t>(pageBytes.size()));
        const unsigned nPage = nPageByte / 2;
        for (std::uint32_t nByte = nPageByte; nByte < nPageEnd; ++nByte)
            ShowProgress(kProgramFlash, static_cast<int>(nByte + 1), nTotal, ProgramPercent(nByte, nLast));
        nBarPos = nPageEnd;
        WaitForWrite(Isp::kWritePageMs, nPage, nPageEnd);
    }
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
    const unsigned nPageWords = m_link.m_pPart->PageWords();
    const std::uint32_t nLast = m_flash.m_nLastAddress;
    const std::uint32_t nEnd = (nLast | 1u) + 1u;
    m_panel.SetWindowText(kVerifyFlash);
    const int nTotal = static_cast<int>(nLast + 1);
    ShowProgress(kVerifyFlash, 0, nTotal);
    // Single precision on purpose: it is why a full image shows 99 as its last percentage.
    const float fDivisor = static_cast<float>(nLast) / 100.0f;
    // Only the words that hold a byte of the file are read, and only the
    // file's bytes compared: a gap may hold anything, as another programmer
    // leaves it erased. The bar steps once per byte read and over the words
    // not read at once, as Program's does. After a difference the reads go on,
    // so that the message can say how many bytes differ.
    std::uint32_t nDiffering = 0;
    std::uint32_t nFirstDiffering = 0;
    BYTE byFileByte = 0;
    BYTE byChipByte = 0;
    std::uint32_t nBarPos = 0;
    bool bPageRead = false;
    // A page's words are read in one batch as the page begins.
    std::vector<BYTE> pageRead;
    unsigned nPageFirstWord = 0;
    // The check that the chip still answers rides in the page's batch, after its reads.
    BYTE abyCheck[4] = {};
    for (std::uint32_t nWordByte = 0; nWordByte < nEnd; nWordByte += 2)
    {
        const unsigned nWord = nWordByte / 2;
        if (nWord % nPageWords == 0)
        {
            nPageFirstWord = nWord;
            // Only the words that hold a byte of the file.
            m_pProgrammer->ReadFlashWords(
                nWord, std::min<unsigned>(nWord + nPageWords, nEnd / 2), pageRead,
                [this](unsigned nRead) { return m_flash.AnyDefined(nRead * 2u, nRead * 2u + 2); }, abyCheck);
        }
        if (m_flash.AnyDefined(nWordByte, nWordByte + 2))
        {
            if (nBarPos != nWordByte)
                ShowProgress("", static_cast<int>(nWordByte), nTotal);
            for (const BYTE byInstruction : {Isp::kReadLow, Isp::kReadHigh})
            {
                const std::uint32_t nByte = byInstruction == Isp::kReadLow ? nWordByte : nWordByte + 1;
                const BYTE byRead = pageRead[(nWord - nPageFirstWord) * 2 + (byInstruction == Isp::kReadLow ? 0 : 1)];
                if (m_flash.IsDefined(nByte) && byRead != m_flash.ImageByte(nByte) && nDiffering++ == 0)
                {
                    nFirstDiffering = nByte;
                    byFileByte = m_flash.ImageByte(nByte);
                    byChipByte = byRead;
                }
                ShowProgress(kVerifyFlash, static_cast<int>(nByte + 1), nTotal,
                             nLast == 0 ? kWholeImagePercent : static_cast<int>(static_cast<double>(nByte) / fDivisor));
            }
            nBarPos = nWordByte + 2;
            bPageRead = true;
        }
        // Every page read, and the last words before the verdict, must come
        // from a chip that still answers: a silent one reads as all ones.
        if (bPageRead && ((nWord + 1) % nPageWords == 0 || nWordByte + 2 >= nEnd))
        {
            if (!ChipAnswered(abyCheck))
                return 1;
            bPageRead = false;
        }
    }
    if (nDiffering > 0)
    {
        char szText[160];
        std::snprintf(szText, sizeof szText,
                      "%s\n\nFirst difference at 0x%04X: the file says %02X, the chip has %02X. %u %s.", kVerifyError,
                      static_cast<unsigned>(nFirstDiffering), byFileByte, byChipByte,
                      static_cast<unsigned>(nDiffering), nDiffering == 1 ? "byte differs" : "bytes differ");
        // The box comes while the target is still in programming mode.
        ReportFailure(szText);
        ReleaseTarget();
        ShowFailure(kVerifyError);
        return 0;
    }
    if (!EndFrame())
        return 1;
    m_panel.SetWindowText(kVerifyOk);
    return 1;
}

void CBurner::OnAuto()
{
    COperation operation(*this);
    if (!CheckImage(kNoImageAuto))
        return;
    // A programmer that cannot erase programs and verifies; it says so first.
    const bool bErases = m_pProgrammer->Caps().bChipErase;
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
    if (bErases)
    {
        OnErase();
        if (m_bFailed)
            return;
        if (!OnBlank() || m_bFailed)
            return;
    }
    else
        m_panel.Notice(WhoCannot() + Texts::kAutoSkipsErase);
    OnProgram();
    if (m_bFailed)
        return;
    OnVerify();
}
