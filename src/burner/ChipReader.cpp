#include "ChipReader.h"

#include "Burner.h"
#include "MemoryPath.h"
#include "Panel.h"
#include "Parts.h"
#include "Texts.h"

#include <cstdio>
#include <string>

const CPart* PartRead(const CChipInfo& info)
{
    return info.pPart ? info.pPart : FindPartBySignature(info.abySignature);
}

CChipReader::CChipReader(CBurner& burner, CPanel& panel) : m_burner(burner), m_panel(panel) {}

BYTE CChipReader::Read(ByteMemory memory)
{
    return CMemoryPath(m_burner).ReadByte(ByteMemoryOf(memory, m_burner.Part()), 0);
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
    const int nFlashBytes = static_cast<int>(m_burner.Part().nFlashBytes);
    m_panel.SetWindowText(Texts::kReadFlash);
    m_panel.Progress(Texts::kReadFlash, 0, nFlashBytes, CPanel::kNoPercent);
    // A page's words are read in one block as the page begins, with the check
    // that the chip still answers after them: one transfer a page.
    const CMemoryDesc memory = FlashMemory(m_burner.Part());
    CMemoryPath::CRead read;
    read.nEnd = memory.nBytes;
    if (CMemoryPath(m_burner).Read(memory, read, [&](std::uint32_t nByte, BYTE byValue) {
            const int b = static_cast<int>(nByte);
            flash[nByte] = byValue;
            m_panel.Progress(Texts::kReadFlash, b + 1, nFlashBytes, b * 100 / nFlashBytes);
            return true;
        }) != CMemoryPath::ReadEnd::Done)
        return 0;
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
