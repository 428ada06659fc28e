#include "ChipReader.h"

#include "Burner.h"
#include "Panel.h"
#include "Texts.h"

#include <cstdio>
#include <string>

CChipReader::CChipReader(CBurner& burner, CPanel& panel) : m_burner(burner), m_panel(panel) {}

bool CChipReader::BeginFrame()
{
    // A read is an operation of its own: the failure flag speaks for it alone.
    m_burner.m_bFailed = false;
    if (!m_burner.SelectAndClaimPort())
        return false;
    m_burner.Link().ResetTarget();
    if (m_burner.Link().ProgrammingEnable() != 1)
    {
        m_burner.m_bFailed = true;
        m_burner.ReleasePort();
        return false;
    }
    if (!m_burner.CheckPart())
    {
        m_burner.ReleasePort();
        return false;
    }
    return true;
}

bool CChipReader::ChipAnswers()
{
    if (m_burner.ChipAnswers())
        return true;
    m_burner.ReleasePort();
    return false;
}

bool CChipReader::EndFrame()
{
    const bool bAnswered = m_burner.EndFrame();
    m_burner.ReleasePort();
    return bAnswered;
}

BYTE CChipReader::Read(BYTE byFirst, BYTE bySecond, BYTE byThird)
{
    const BYTE abySend[4] = {byFirst, bySecond, byThird, 0x00};
    BYTE abyReceive[4] = {};
    m_burner.Link().ExchangeInstruction(abySend, abyReceive);
    return abyReceive[Isp::kReadIndex];
}

BYTE CChipReader::Read(const Isp::Instruction& instruction)
{
    return Read(instruction[0], instruction[1], instruction[2]);
}

int CChipReader::ReadFlash(FlashImage& flash)
{
    if (!BeginFrame())
        return 0;
    // With both lock bits programmed the chip answers every read with 0xFF: a
    // file of that would look like an erased chip.
    const BYTE byLock = Read(Isp::ReadLock);
    if ((byLock & Isp::kLockBits) == Isp::kReadLocked)
    {
        if (!EndFrame())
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
    for (int w = 0; w < nFlashBytes / 2; ++w)
    {
        m_burner.Link().SelectFlashHalf(static_cast<unsigned>(w));
        const BYTE byHigh = static_cast<BYTE>(w >> 8);
        const BYTE byLow = static_cast<BYTE>(w & 0xFF);
        for (int nHalf = 0; nHalf < 2; ++nHalf)
        {
            const int b = 2 * w + nHalf;
            flash[b] = Read(nHalf ? Isp::kReadHigh : Isp::kReadLow, byHigh, byLow);
            m_panel.Progress(Texts::kReadFlash, b + 1, nFlashBytes, b * 100 / nFlashBytes);
        }
        // A chip that fell silent reads as all ones: every page read, the
        // last one included, must come from a chip that still answers.
        if ((w + 1) % nPageWords == 0 && !ChipAnswers())
            return 0;
    }
    if (!EndFrame())
        return 0;
    m_panel.SetWindowText(Texts::kReadFlashOk);
    return 1;
}

int CChipReader::ReadInfo(CChipInfo& info)
{
    if (!BeginFrame())
        return 0;
    // The frame has read the signature already.
    info.abySignature = m_burner.m_abySignature;
    info.byLock = Read(Isp::ReadLock);
    info.byFuseLow = Read(Isp::ReadFuseLow);
    info.byFuseHigh = Read(Isp::ReadFuseHigh);
    info.byCalibration = Read(Isp::kReadCalibration, 0x00, 0x00);
    info.bFuseExt = m_burner.Link().m_pPart->bExtendedFuse;
    if (info.bFuseExt)
        info.byFuseExt = Read(Isp::ReadFuseExt);
    return EndFrame() ? 1 : 0;
}
