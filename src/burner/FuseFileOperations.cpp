#include "Burner.h"
#include "HexText.h"

#include "ChipReader.h"
#include "FirmwareFile.h"
#include "LockBits.h"
#include "Panel.h"
#include "Parts.h"

#include <cstdio>
#include <optional>
#include <string>

namespace
{
// A fuse byte a file gives.
struct CFileFuse
{
    std::optional<std::uint8_t> value;
    ConfigByte which;
};

// The lock byte as the lock modes write it: mode 1 (FE) or 2 (FC); FF
// locks nothing (None). nullopt for a byte that sets boot lock bits, which
// goes whole.
std::optional<CBurner::LockMode> LockModeOf(std::uint8_t byLock)
{
    const std::uint8_t byBits = byLock | 0xC0;
    if (byBits == 0xFE)
        return CBurner::LockMode::Lock1;
    if (byBits == 0xFC)
        return CBurner::LockMode::Lock2;
    if (byBits == 0xFF)
        return CBurner::LockMode::None;
    return std::nullopt;
}

// "" when the file is one to take fuses from; else why not.
std::string RefuseFile(const std::string& strPath, const CFirmwareFile& file)
{
    if (file.format != FileFormat::Elf)
        return "\"" + strPath + "\" is " + (file.format == FileFormat::Binary ? "a " : "an ") +
               FileFormatName(file.format) +
               " file: fuse and lock values come in an ELF file's .fuse and .lock sections (FUSES and LOCKBITS in "
               "avr-libc).";
    if (!file.fuseLow && !file.fuseHigh && !file.fuseExt && !file.lock)
        return "\"" + strPath +
               "\" has no .fuse or .lock section: nothing to write. Give the program a FUSES block (avr/fuse.h) to "
               "set its fuses with this command.";
    return {};
}

// "" when the file was built for part; a file built for another part would
// set bits this one gives other meanings.
std::string RefuseForPart(const std::string& strPath, const CFirmwareFile& file, const CPart& part)
{
    std::string strError = CheckFileFits(strPath, file, Memory::Flash, part.nFlashBytes,
                                         "the " + std::to_string(part.nFlashBytes / 1024) + " KB flash of the " +
                                             part.pszName);
    if (strError.empty())
        strError = CheckFileFits(strPath, file, Memory::Eeprom, part.nEepromBytes,
                                 "the " + std::to_string(part.nEepromBytes) + "-byte EEPROM of the " + part.pszName);
    if (strError.empty() && file.fuseExt && !part.bExtendedFuse)
        strError = "\"" + strPath + "\" gives an extended fuse byte, but the " + part.pszName +
                   " has no extended fuse: the file was built for another part. Nothing was written.";
    return strError;
}
}  // namespace

void CBurner::WriteFusesFromFile(const std::string& strPath, bool bForce)
{
    COperation operation(*this);
    if (Lacks(Programmer().Caps().bFuses, "write the fuses"))
        return;
    CFirmwareFile file;
    std::string strError;
    if (!ReadFirmwareFile(strPath, Memory::Flash, file, strError) ||
        !(strError = RefuseFile(strPath, file)).empty())
    {
        ReportFailure(strError);
        return;
    }
    if (ChoicesMissing())
        return;
    const CPart* pPart = m_bAutoPart ? nullptr : &Part();
    if (!pPart)
    {
        // AUTO: the chip names its part before any byte is judged or written.
        CChipReader reader(*this, Panel());
        CChipInfo info;
        if (!reader.ReadInfo(info))
            return;
        pPart = PartRead(info);
    }
    if (pPart && !(strError = RefuseForPart(strPath, file, *pPart)).empty())
    {
        ReportFailure(strError);
        return;
    }
    const std::optional<LockMode> lockMode = file.lock ? LockModeOf(*file.lock) : LockMode::None;
    // A lock byte the part cannot hold is refused before any fuse is written.
    if (file.lock && !lockMode && pPart)
    {
        if (const std::uint8_t byMissing = LockBits::Missing(*pPart, *file.lock))
        {
            ReportFailure("\"" + strPath + "\" gives the lock byte " + HexByte(*file.lock) + ", which programs " +
                          LockBits::BitNames(*pPart, byMissing) + ": the " + pPart->pszName +
                          " does not have them, so the file was built for another part. Nothing was written.");
            return;
        }
    }

    // The extended fuse before the others: with AUTO a chip without one is
    // found before anything is written.
    const CFileFuse fuses[] = {
        {file.fuseExt, ConfigByte::Ext},
        {file.fuseLow, ConfigByte::Low},
        {file.fuseHigh, ConfigByte::High},
    };
    const auto TakesChipOff = [pPart](const CFileFuse& fuse) {
        return pPart && fuse.value && !FuseHazardText(*pPart, fuse.which, *fuse.value).empty();
    };
    // Every value that would take the chip off the cable is asked about
    // before the first byte is written; a no writes nothing.
    m_agreedFuses.clear();
    if (!bForce)
    {
        std::string strHazards;
        for (const CFileFuse& fuse : fuses)
            if (TakesChipOff(fuse))
            {
                strHazards += (strHazards.empty() ? "" : "\n") + FuseHazardText(*pPart, fuse.which, *fuse.value);
                m_agreedFuses.emplace_back(fuse.which, *fuse.value);
            }
        if (!strHazards.empty() && !Panel().Confirm(strHazards))
        {
            m_agreedFuses.clear();
            m_bFailed = true;
            return;
        }
    }

    Panel().SetWindowText("Writing from " + strPath + ":");
    if (file.fuseLow)
        Panel().SetWindowText("  fuse low       " + HexByte(*file.fuseLow));
    if (file.fuseHigh)
        Panel().SetWindowText("  fuse high      " + HexByte(*file.fuseHigh));
    if (file.fuseExt)
        Panel().SetWindowText("  fuse extended  " + HexByte(*file.fuseExt));
    if (file.lock)
        Panel().SetWindowText("  lock           " + HexByte(*file.lock) +
                              (!lockMode                      ? " (boot lock bits: written as a whole byte)"
                               : *lockMode == LockMode::Lock1 ? " (lock mode 1: no further programming)"
                               : *lockMode == LockMode::Lock2 ? " (lock mode 2: no reading back either)"
                                                              : " (no lock bit programmed: nothing to write)"));

    // Fuses first: lock mode 2 would lock them too. A value that takes the
    // chip off the cable goes after the others, which could not be written
    // once it has.
    const CFileFuse* pTakesChipOff = nullptr;
    for (const bool bHazardous : {false, true})
        for (const CFileFuse& fuse : fuses)
        {
            if (!fuse.value || m_bFailed || TakesChipOff(fuse) != bHazardous)
                continue;
            WriteFuse(fuse.which, *fuse.value);
            if (bHazardous)
                pTakesChipOff = &fuse;
        }
    m_agreedFuses.clear();
    if ((lockMode && *lockMode == LockMode::None) || m_bFailed)
        return;
    if (pTakesChipOff)
    {
        // The lock cannot go first either: programmed lock bits lock the fuses.
        ReportFailure("The lock byte " + HexByte(*file.lock) + " was not written: the " +
                      ConfigByteName(pTakesChipOff->which) + " " + HexByte(*pTakesChipOff->value) + ", written last as " +
                      (bForce ? "--force asked" : "you agreed") +
                      ", takes the chip off this cable at its next reset, and lock bits written before it would have "
                      "locked the fuses. The fuses were written and read back; the chip is not locked.");
        return;
    }
    if (lockMode)
        WriteLock(*lockMode);
    else
        WriteLockByte(*file.lock);
}
