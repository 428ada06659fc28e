#include "ChipReader.h"

#include "Burner.h"
#include "Panel.h"
#include "Parts.h"
#include "Texts.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

const CPart* PartRead(const CChipInfo& info)
{
    return info.pPart ? info.pPart : FindPartBySignature(info.abySignature);
}

CChipReader::CChipReader(CBurner& burner, CPanel& panel) : m_burner(burner), m_panel(panel) {}

BYTE CChipReader::Read(ByteMemory memory)
{
    return m_burner.Programmer().ReadMemoryByte(ByteMemoryRow(memory), 0);
}

int CChipReader::ReadFlash(FlashImage& flash)
{
    CBurner::COperation operation(m_burner);
    if (!m_burner.BeginFrame(operation))
        return 0;
    // With both lock bits programmed the chip answers every read with 0xFF: a
    // file of that would look like an erased chip.
    const BYTE byLock = Read(ByteMemory::Lock);
    if ((byLock & Isp::kLockBits) == Isp::kReadLocked)
    {
        if (!m_burner.EndFrame())
            return 0;
        char szText[160];
        std::snprintf(szText, sizeof szText,
                      "The lock bits forbid reading the flash (lock byte %02X): it would read as FF. "
                      "Only a chip erase clears them.",
                      byLock);
        m_burner.m_bFailed = true;
        m_panel.MessageBox(szText);
        return 0;
    }
    const int nFlashBytes = static_cast<int>(m_burner.Link().m_pPart->nFlashBytes);
    const int nPageWords = static_cast<int>(m_burner.Link().m_pPart->PageWords());
    m_panel.SetWindowText(Texts::kReadFlash);
    m_panel.Progress(Texts::kReadFlash, 0, nFlashBytes, CPanel::kNoPercent);
    // A page's words are read in one block as the page begins, with the check
    // that the chip still answers after them: one transfer a page.
    std::vector<BYTE> page;
    BYTE abyCheck[4] = {};
    for (int w = 0; w < nFlashBytes / 2; ++w)
    {
        const int nInPage = w % nPageWords;
        // A whole page: its last word is followed by the check below.
        if (nInPage == 0)
            m_burner.Programmer().ReadFlashWords(static_cast<unsigned>(w),
                                                 static_cast<unsigned>(std::min(w + nPageWords, nFlashBytes / 2)), page,
                                                 {}, w + nPageWords <= nFlashBytes / 2 ? abyCheck : nullptr);
        for (int nHalf = 0; nHalf < 2; ++nHalf)
        {
            const int b = 2 * w + nHalf;
            flash[b] = page[static_cast<std::size_t>(nInPage * 2 + nHalf)];
            m_panel.Progress(Texts::kReadFlash, b + 1, nFlashBytes, b * 100 / nFlashBytes);
        }
        // A chip that fell silent reads as all ones: every page read, the
        // last one included, must come from a chip that still answers.
        if ((w + 1) % nPageWords == 0 && !m_burner.ChipAnswered(abyCheck))
            return 0;
    }
    if (!m_burner.EndFrame())
        return 0;
    m_panel.SetWindowText(Texts::kReadFlashOk);
    return 1;
}

int CChipReader::ReadInfo(CChipInfo& info)
{
    {
        CBurner::COperation operation(m_burner);
        if (!m_burner.BeginFrame(operation))
            return 0;
        // The frame has read the signature already.
        info.abySignature = m_burner.m_abySignature;
        info.pPart = m_burner.Link().m_pPart;
        info.byLock = Read(ByteMemory::Lock);
        info.byFuseLow = Read(ByteMemory::FuseLow);
        info.byFuseHigh = Read(ByteMemory::FuseHigh);
        info.byCalibration = Read(ByteMemory::Calibration);
        info.bFuseExt = m_burner.Link().m_pPart->bExtendedFuse;
        if (info.bFuseExt)
            info.byFuseExt = Read(ByteMemory::FuseExt);
        if (!m_burner.EndFrame())
            return 0;
    }
    // The port is told of a fault as the operation gives it back (an adapter
    // gone at the last transfer): the bytes read before it are not to be trusted.
    return m_burner.m_bFailed ? 0 : 1;
}
