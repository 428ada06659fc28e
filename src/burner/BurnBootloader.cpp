#include "BurnBootloader.h"

#include "Burner.h"
#include "ChipReader.h"
#include "FuseBits.h"
#include "HexText.h"
#include "MemoryImage.h"
#include "Panel.h"

#include <string>

namespace
{
// The clock sources that are a part on the board: a crystal, a resonator, an
// oscillator driving XTAL1.
bool ClockOnBoard(ClockKind kind)
{
    return kind == ClockKind::Crystal || kind == ClockKind::LowFreqCrystal || kind == ClockKind::ExternalClock;
}

// The hazard FuseHazards names for the clock selection, by its field's bits.
bool IsClockHazard(const CFuseHazard& hazard)
{
    return hazard.strBits.starts_with("CKSEL");
}
}  // namespace

void CBootloaderBurner::Burn(const CBootloaderBurn& burn, bool bForce)
{
    CBurner::COperation operation(m_burner);
    m_burner.m_agreedFuses.clear();
    m_bEepromReadBack = false;
    m_strClockFromBoard.clear();
    if (m_burner.ChoicesMissing())
        return;
    const std::string strTitle = "Burn bootloader: " + burn.strBoard;
    m_panel.SetWindowText(strTitle);
    // The file before the chip: a file that cannot be used erases nothing.
    if (!burn.bFusesOnly)
    {
        m_burner.LoadFlashFile(burn.strHexFile);
        if (Stopped("loading the bootloader's file"))
            return;
    }
    if (!burn.bFusesOnly)
    {
        if (burn.bKeepEeprom && !KeepEepromBefore(burn))
            return;
        m_burner.OnErase();
        if (Stopped("the chip erase"))
            return;
        if (burn.byUnlockBits)
        {
            m_burner.WriteLockByte(*burn.byUnlockBits);
            if (Stopped("the unlock bits"))
                return;
        }
    }
    if (!WriteFuses(burn, bForce))
        return;
    if (burn.bFusesOnly)
    {
        m_panel.SetWindowText(strTitle + ": the fuses written and read back; nothing erased, no bootloader, lock "
                                         "bits untouched (--fuses-only).");
        return;
    }
    m_burner.OnProgram();
    if (Stopped("programming the bootloader"))
        return;
    m_burner.OnVerify();
    if (Stopped("verifying the bootloader"))
        return;
    if (m_bEepromReadBack)
    {
        CMemoryImage image(static_cast<std::uint32_t>(m_abyEeprom.size()));
        image.Store(0, m_abyEeprom.data(), m_abyEeprom.size());
        // An erased EEPROM already holds every FF: only the others are written.
        if (!image.Empty())
        {
            bool bAnyByte = false;
            for (const BYTE by : m_abyEeprom)
                bAnyByte |= by != 0xFF;
            if (bAnyByte)
            {
                m_burner.WriteEeprom(image);
                if (Stopped("writing the EEPROM back"))
                    return;
            }
        }
        const CPart& part = *m_burner.Link().m_pPart;
        m_panel.SetWindowText(std::string("The EEPROM was read before the erase and written back (") +
                              (FindFuseBit(part, "EESAVE")
                                   ? "the lock bits locked the fuses, EESAVE with them"
                                   : std::string("the ") + part.pszName + " has no EESAVE fuse") +
                              ").");
    }
    if (burn.byLockBits)
    {
        m_burner.WriteLockByte(*burn.byLockBits);
        if (Stopped("the lock bits"))
            return;
    }
    m_panel.SetWindowText(strTitle + " Ok");
}

bool CBootloaderBurner::KeepEepromBefore(const CBootloaderBurn& /*burn*/)
{
    const CPart& part = *m_burner.Link().m_pPart;
    // EESAVE is in the high fuse of most parts, in the low one of the ATtiny13A.
    const std::optional<CFuseBitPlace> eesave = FindFuseBit(part, "EESAVE");
    if (!eesave)
        return ReadEepromToKeep();
    CChipReader reader(m_burner, m_panel);
    CChipInfo info;
    if (!reader.ReadInfo(info))
        return !Stopped("reading the fuses for EESAVE");
    const BYTE byFuse = eesave->which == ConfigByte::Low    ? info.byFuseLow
                        : eesave->which == ConfigByte::High ? info.byFuseHigh
                                                            : info.byFuseExt;
    const BYTE byMask = static_cast<BYTE>(1u << eesave->nBit);
    // Lock mode 2 or 3 locks the fuses too: EESAVE cannot be programmed, and
    // the EEPROM is read and written back instead.
    const bool bFusesLocked = (info.byLock & Isp::kLockBits) != Isp::kLockBits;
    if ((byFuse & byMask) && bFusesLocked)
        return ReadEepromToKeep();
    if (byFuse & byMask)
    {
        m_burner.WriteFuse(eesave->which, static_cast<BYTE>(byFuse & ~byMask));
        if (Stopped("programming EESAVE"))
            return false;
    }
    m_panel.SetWindowText(std::string("The EEPROM is kept through the erase by EESAVE, programmed before it; the "
                                      "board's ") +
                          ConfigByteName(eesave->which) + " is written after it.");
    return true;
}

bool CBootloaderBurner::ReadEepromToKeep()
{
    if (m_burner.ReadEeprom(m_abyEeprom) != 1)
        return !Stopped("reading the EEPROM to keep it");
    m_bEepromReadBack = true;
    return true;
}

bool CBootloaderBurner::WriteFuses(const CBootloaderBurn& burn, bool bForce)
{
    const CPart& part = *m_burner.Link().m_pPart;
    // The board's crystal or oscillator is there: its clock selection takes
    // the chip off no cable. Any other hazard is asked about, as a single
    // fuse write asks.
    if (burn.byLowFuse && burn.nClockKhz != 0)
    {
        const CClockSource* pClock = ClockSource(part, *burn.byLowFuse);
        const std::vector<CFuseHazard> hazards = FuseHazards(part, ConfigByte::Low, *burn.byLowFuse);
        bool bOnlyClock = !hazards.empty();
        for (const CFuseHazard& hazard : hazards)
            bOnlyClock &= IsClockHazard(hazard);
        if (pClock && ClockOnBoard(pClock->kind) && bOnlyClock)
        {
            m_burner.m_agreedFuses.emplace_back(ConfigByte::Low, *burn.byLowFuse);
            m_panel.SetWindowText("The low fuse " + HexByte(*burn.byLowFuse) + " takes the clock from the board (" +
                                  pClock->pszMeaning + ", " + std::to_string(burn.nClockKhz) + " kHz): " +
                                  burn.strBoard + " has it, so it is written without a question; a chip without "
                                  "it stops answering there.");
        }
    }
    struct CFuse
    {
        const std::optional<BYTE>& value;
        ConfigByte which;
    };
    // The IDE's order: extended, high, low.
    const CFuse fuses[] = {{burn.byExtFuse, ConfigByte::Ext},
                           {burn.byHighFuse, ConfigByte::High},
                           {burn.byLowFuse, ConfigByte::Low}};
    if (bForce)
        for (const CFuse& fuse : fuses)
            if (fuse.value)
                m_burner.m_agreedFuses.emplace_back(fuse.which, *fuse.value);
    for (const CFuse& fuse : fuses)
    {
        if (!fuse.value)
            continue;
        if (fuse.which == ConfigByte::Ext && !part.bExtendedFuse)
        {
            m_burner.ReportFailure("Error! The board " + burn.strBoard + " gives an extended fuse (" +
                                   HexByte(*fuse.value) + "), but the " + part.pszName + " has none.");
            return !Stopped("the extended fuse");
        }
        m_burner.WriteFuse(fuse.which, *fuse.value);
        if (Stopped(ConfigByteName(fuse.which)))
            return false;
        if (fuse.which == ConfigByte::Low)
        {
            UseBoardClock(burn);
            const CClockSource* pClock = ClockSource(part, *fuse.value);
            m_strClockFromBoard = pClock && ClockOnBoard(pClock->kind) ? pClock->pszMeaning : "";
        }
    }
    m_burner.m_agreedFuses.clear();
    return true;
}

void CBootloaderBurner::UseBoardClock(const CBootloaderBurn& burn)
{
    const CPart& part = *m_burner.Link().m_pPart;
    const CClockSource* pClock = ClockSource(part, *burn.byLowFuse);
    if (!pClock)
        return;
    // From the board when the fuse takes it from outside; else the chip's own
    // oscillator as the fuses set it.
    const std::optional<unsigned> nInside = InternalClockKhz(part, *burn.byLowFuse, burn.byHighFuse.value_or(0xFF),
                                                             burn.byExtFuse.value_or(0xFF));
    const unsigned nKhz = nInside ? *nInside : ClockOnBoard(pClock->kind) ? burn.nClockKhz : 0;
    if (nKhz == 0)
        return;
    if (m_burner.m_bTargetClockAuto)
        m_burner.m_nStatedClockKhz = nKhz;
    else if (m_burner.Link().m_bDatasheetTiming && nKhz != m_burner.Link().m_nTargetClockKhz)
    {
        m_burner.Link().SetTargetClockKhz(nKhz);
        m_panel.SetWindowText("The chip runs at " + std::to_string(nKhz) + " kHz from here on (" +
                              pClock->pszMeaning + "): the rest of the burn is timed for it.");
    }
}

bool CBootloaderBurner::Stopped(const char* pszStep)
{
    if (!m_burner.m_bFailed)
        return false;
    m_burner.m_agreedFuses.clear();
    std::string strText = std::string("The bootloader burn stopped at ") + pszStep + ".";
    // After the board's clock fuse: a chip that fell silent there most likely
    // has no such clock on its board.
    if (!m_strClockFromBoard.empty())
        strText += " Where the chip no longer answers: it runs on the board's " + m_strClockFromBoard +
                   " since its low fuse was written, and without one on the board it is silent until a clock on "
                   "XTAL1 lets its low fuse be set again.";
    m_panel.SetWindowText(strText);
    return true;
}
