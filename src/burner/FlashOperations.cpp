#include "FlashOperations.h"

#include "MemoryPath.h"
#include "OperationFrame.h"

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

std::uint32_t CFlashOperations::FlashBytesToFit() const
{
    const CPart* pPart = m_frame.KnownPart();
    return pPart ? pPart->nFlashBytes : kMaxFlashBytes;
}

bool CFlashOperations::CheckImage(const char* pszNoImage)
{
    if (!m_flash.m_bImageLoaded)
    {
        m_frame.ReportFailure(pszNoImage);
        return false;
    }
    const std::uint32_t nFlashBytes = FlashBytesToFit();
    const std::uint32_t nLastFlash = nFlashBytes - 1;
    if (m_flash.m_nLastAddress > nLastFlash)
    {
        // Data beyond the flash would be read from outside the image.
        m_frame.ReportFailure(CFlashImage::DoesNotFitText(nFlashBytes, m_flash.m_nLastAddress));
        return false;
    }
    return true;
}

void CFlashOperations::Erase()
{
    COperationFrame::COperation operation(m_frame);
    if (m_frame.Lacks(m_frame.Programmer().Caps().bChipErase, "erase the chip") || !m_frame.BeginFrame(operation))
        return;
    m_frame.Panel().SetWindowText(kErase);
    m_frame.ShowProgress(kErase, 0, 1);
    // A part without a busy flag cannot be asked when its erase is over: its
    // fuses are read before the erase too, so that a change is told while
    // the flash still holds what it held.
    if (!m_path.PollsReadyBusy() && !m_frame.FusesUnchanged())
        return;
    m_frame.Programmer().ChipErase();
    m_frame.ShowProgress(kErase, 1, 1);
    // The target stays held while the erase runs: only a chip that answers
    // after it has been erased (a silent one ignored the erase). It is asked
    // once the erase is over, also where the fixed timing's wait is shorter
    // than the part's (a DELAY BYTE of 1).
    m_path.WaitReadyBusy(Isp::kEraseMs);
    const unsigned nChipMs = (m_frame.Part().timing.nChipEraseUs + 999) / 1000;
    const unsigned nWaitedMs = m_frame.Link().m_nDelayByte * Isp::kEraseMs.nFixedMs;
    if (!m_frame.Link().m_bDatasheetTiming && nWaitedMs < nChipMs)
        m_frame.Clock().Sleep(nChipMs - nWaitedMs);
    if (!m_frame.EndFrame())
        return;
    m_frame.Panel().SetWindowText(kEraseOk);
}

int CFlashOperations::Blank()
{
    COperationFrame::COperation operation(m_frame);
    if (m_frame.Lacks(m_frame.Programmer().Caps().bChipErase, Texts::kCannotBlank))
        return 1;
    if (!m_frame.BeginFrame(operation))
        return 1;
    m_frame.Panel().SetWindowText(kBlankCheck);
    const unsigned nFlashWords = m_frame.Part().FlashWords();
    const int nBytes = static_cast<int>(m_frame.Part().nFlashBytes);
    m_frame.ShowProgress(kBlankCheck, 0, nBytes);
    // The first byte that is not 0xFF is told, the low byte of its word
    // before the high one. A chip that fell silent reads as blank: it must
    // still answer after every page, the last one included.
    const CMemoryDesc flash = FlashMemory(m_frame.Part());
    CMemoryPath::CRead read;
    read.nEnd = flash.nBytes;
    read.check = CMemoryPath::AnswerCheck::AfterBlock;
    const CMemoryPath::ReadEnd end =
        m_path.Read(flash, read, [&](std::uint32_t nByte, BYTE byValue) {
            const bool bHigh = nByte % 2 != 0;
            if (byValue != 0xFF)
            {
                // The box comes while the target is still in programming mode.
                m_frame.ReportFailure(bHigh ? kNotBlankHigh : kNotBlankLow);
                if (bHigh)
                    m_frame.ShowFailure(kNotBlankStatus);
                m_frame.ReleaseTarget();
                if (!bHigh)
                    m_frame.ShowFailure(kNotBlankStatus);
                return false;
            }
            m_frame.ShowProgress(kBlankCheck, static_cast<int>(nByte + 1), nBytes,
                                 static_cast<int>(nByte / 2 * 100 / nFlashWords));
            return true;
        });
    if (end == CMemoryPath::ReadEnd::Stopped)
        return 0;
    if (end == CMemoryPath::ReadEnd::Silent)
        return 1;
    if (!m_frame.EndFrame())
        return 1;
    m_frame.Panel().SetWindowText(kBlankOk);
    return 1;
}

void CFlashOperations::Program()
{
    COperationFrame::COperation operation(m_frame);
    if (!CheckImage(kNoImageProgram))
        return;
    if (!m_frame.BeginFrame(operation))
        return;
    // With AUTO the part, and so the flash the image must fit, is known only now.
    if (m_frame.m_bAutoPart && !CheckImage(kNoImageProgram))
    {
        m_frame.ReleaseTarget();
        return;
    }
    ProgramFlash();
    if (!m_frame.EndFrame())
        return;
    m_frame.Panel().SetWindowText(kProgramFlashOk);
    if (!m_frame.Programmer().Caps().bChipErase)
        m_frame.Panel().Notice(Texts::kNothingErased);
}

void CFlashOperations::ProgramFlash()
{
    const std::uint32_t nLast = m_flash.m_nLastAddress;
    const std::uint32_t nPageBytes = m_frame.Part().nPageBytes;
    // Whole words: an even last address still loads its word's high byte,
    // 0xFF unless the file gives it.
    const std::uint32_t nEnd = (nLast | 1u) + 1u;
    m_frame.Panel().SetWindowText(kProgramFlash);
    const int nTotal = static_cast<int>(nLast + 1);
    m_frame.ShowProgress(kProgramFlash, 0, nTotal);
    // The bar counts the bytes loaded, so it stands at the number of bytes
    // passed. A page that holds no byte of the file is neither loaded nor
    // written: the bar moves over its bytes at once, before the next page that
    // is loaded, under the percentage shown last. Bytes of a written page
    // that the file does not give are loaded as 0xFF.
    std::vector<std::uint32_t> nBytes;
    for (std::uint32_t nPageByte = 0; nPageByte < nEnd; nPageByte += nPageBytes)
        if (m_flash.AnyDefined(nPageByte, std::min(nPageByte + nPageBytes, nEnd)))
            for (std::uint32_t nByte = nPageByte; nByte < std::min(nPageByte + nPageBytes, nEnd); ++nByte)
                nBytes.push_back(nByte);
    std::uint32_t nBarPos = 0;
    m_path.Write(
        FlashMemory(m_frame.Part()), nBytes, [this](std::uint32_t nByte) { return m_flash.ImageByte(nByte); },
        [&](std::size_t nFirst, std::size_t nCount) {
            if (nBarPos != nBytes[nFirst])
                m_frame.ShowProgress("", static_cast<int>(nBytes[nFirst]), nTotal);
            for (std::size_t n = nFirst; n < nFirst + nCount; ++n)
                m_frame.ShowProgress(kProgramFlash, static_cast<int>(nBytes[n] + 1), nTotal,
                                     ProgramPercent(nBytes[n], nLast));
            nBarPos = nBytes[nFirst + nCount - 1] + 1;
        });
}

int CFlashOperations::Verify()
{
    COperationFrame::COperation operation(m_frame);
    if (!CheckImage(kNoImageVerify))
        return 0;
    if (!m_frame.BeginFrame(operation))
        return 1;
    if (m_frame.m_bAutoPart && !CheckImage(kNoImageVerify))
    {
        m_frame.ReleaseTarget();
        return 0;
    }
    const std::uint32_t nLast = m_flash.m_nLastAddress;
    const std::uint32_t nEnd = (nLast | 1u) + 1u;
    m_frame.Panel().SetWindowText(kVerifyFlash);
    const int nTotal = static_cast<int>(nLast + 1);
    m_frame.ShowProgress(kVerifyFlash, 0, nTotal);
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
    CMemoryPath::CRead read;
    read.nEnd = nEnd;
    read.fnWanted = [this](std::uint32_t nFirst, std::uint32_t nWordEnd) {
        return m_flash.AnyDefined(nFirst, nWordEnd);
    };
    const CMemoryPath::ReadEnd end =
        m_path.Read(FlashMemory(m_frame.Part()), read, [&](std::uint32_t nByte, BYTE byRead) {
            if (nBarPos != nByte)
                m_frame.ShowProgress("", static_cast<int>(nByte), nTotal);
            if (m_flash.IsDefined(nByte) && byRead != m_flash.ImageByte(nByte) && nDiffering++ == 0)
            {
                nFirstDiffering = nByte;
                byFileByte = m_flash.ImageByte(nByte);
                byChipByte = byRead;
            }
            m_frame.ShowProgress(kVerifyFlash, static_cast<int>(nByte + 1), nTotal,
                                 nLast == 0 ? kWholeImagePercent
                                            : static_cast<int>(static_cast<double>(nByte) / fDivisor));
            nBarPos = nByte + 1;
            return true;
        });
    // Every page read, and the last words before the verdict, must come
    // from a chip that still answers: a silent one reads as all ones.
    if (end == CMemoryPath::ReadEnd::Silent)
        return 1;
    if (nDiffering > 0)
    {
        char szText[160];
        std::snprintf(szText, sizeof szText,
                      "%s\n\nFirst difference at 0x%04X: the file says %02X, the chip has %02X. %u %s.", kVerifyError,
                      static_cast<unsigned>(nFirstDiffering), byFileByte, byChipByte, static_cast<unsigned>(nDiffering),
                      nDiffering == 1 ? "byte differs" : "bytes differ");
        // The box comes while the target is still in programming mode.
        m_frame.ReportFailure(szText);
        m_frame.ReleaseTarget();
        m_frame.ShowFailure(kVerifyError);
        return 0;
    }
    if (!m_frame.EndFrame())
        return 1;
    m_frame.Panel().SetWindowText(kVerifyOk);
    return 1;
}

void CFlashOperations::Auto()
{
    COperationFrame::COperation operation(m_frame);
    if (!CheckImage(kNoImageAuto))
        return;
    // A programmer that cannot erase programs and verifies; it says so first.
    const bool bErases = m_frame.Programmer().Caps().bChipErase;
    // The target stays in programming mode: Erase's own frame resets it again.
    if (!m_frame.BeginFrame(operation))
        return;
    if (m_frame.m_bAutoPart && !CheckImage(kNoImageAuto))
    {
        m_frame.ReleaseTarget();
        return;
    }
    // One failure ends the run: a chip that stopped answering would otherwise
    // get the same message from every step that follows.
    if (bErases)
    {
        Erase();
        if (m_frame.m_bFailed)
            return;
        if (!Blank() || m_frame.m_bFailed)
            return;
    }
    else
        m_frame.Panel().Notice(m_frame.WhoCannot() + Texts::kAutoSkipsErase);
    Program();
    if (m_frame.m_bFailed)
        return;
    Verify();
}
