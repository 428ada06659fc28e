#include "SimulatedUpdiChip.h"

#include <algorithm>

// The simulated UPDI chip's data space and its NVM controller, version P:0
// (tinyAVR 0/1/2 and megaAVR 0 datasheets, "NVMCTRL"): flash, EEPROM and
// user row are written through a page buffer and a command in CTRLA; a fuse
// or the lock byte through DATA, ADDR and WRITE_FUSE.
namespace
{
// NVMCTRL registers, from its base.
constexpr unsigned kNvmCtrlA = 0x0;
constexpr unsigned kNvmStatus = 0x2;
constexpr unsigned kNvmDataL = 0x6;
constexpr unsigned kNvmDataH = 0x7;
constexpr unsigned kNvmAddrL = 0x8;
constexpr unsigned kNvmAddrH = 0x9;
constexpr unsigned kNvmCtrlSize = 0x10;
constexpr std::uint8_t kStatusFlashBusy = 0x01;
constexpr std::uint8_t kStatusEepromBusy = 0x02;
constexpr std::uint8_t kStatusWriteError = 0x04;
// CTRLA commands.
constexpr std::uint8_t kWritePage = 0x01;
constexpr std::uint8_t kErasePage = 0x02;
constexpr std::uint8_t kEraseWritePage = 0x03;
constexpr std::uint8_t kPageBufferClear = 0x04;
constexpr std::uint8_t kChipErase = 0x05;
constexpr std::uint8_t kEraseEeprom = 0x06;
constexpr std::uint8_t kWriteFuse = 0x07;
// NVM P:2 (AVR DA/DB/DD datasheets, "NVMCTRL"): CTRLA holds a mode that
// applies to every store after it, or runs a command at once.
constexpr std::uint8_t kP2NoCommand = 0x00;
constexpr std::uint8_t kP2FlashWrite = 0x02;
constexpr std::uint8_t kP2FlashPageErase = 0x08;
constexpr std::uint8_t kP2EepromEraseWrite = 0x13;
constexpr std::uint8_t kP2ChipErase = 0x20;
constexpr std::uint8_t kP2EepromErase = 0x30;
// SYSCFG0's EESAVE: the EEPROM kept through a chip erase of an open chip.
constexpr unsigned kSyscfg0 = 5;
constexpr std::uint8_t kEesave = 0x01;

bool Inside(std::uint32_t nAddress, unsigned nBase, unsigned nBytes)
{
    return nAddress >= nBase && nAddress < nBase + nBytes;
}
}  // namespace

std::uint8_t CSimulatedUpdiChip::LoadData(std::uint32_t nAddress)
{
    // A locked chip keeps its memories from the UPDI.
    if (m_bLocked)
        return 0x00;
    const CUpdiPart& part = m_part;
    if (Inside(nAddress, part.nNvmCtrlBase, kNvmCtrlSize))
    {
        switch (nAddress - part.nNvmCtrlBase)
        {
        case kNvmStatus:
            return static_cast<std::uint8_t>(NvmBusy() ? (m_bFlashBusy ? kStatusFlashBusy : kStatusEepromBusy) : 0) |
                   (m_bWriteError ? kStatusWriteError : 0);
        case kNvmDataL:
            return m_byNvmData;
        case kNvmAddrL:
            return static_cast<std::uint8_t>(m_nNvmAddress);
        case kNvmAddrH:
            return static_cast<std::uint8_t>(m_nNvmAddress >> 8);
        default:
            return 0;
        }
    }
    if (Inside(nAddress, part.nSignatureBase, 3))
        return part.abySignature[nAddress - part.nSignatureBase];
    if (Inside(nAddress, part.nFuseBase, part.nFuseBytes))
        return m_fuses[nAddress - part.nFuseBase];
    if (Inside(nAddress, part.nLockBase, part.nLockBytes))
        return m_lock[nAddress - part.nLockBase];
    if (Inside(nAddress, part.nUserRowBase, part.nUserRowBytes))
        return m_userRow[nAddress - part.nUserRowBase];
    if (Inside(nAddress, part.nEepromBase, part.nEepromBytes))
        return m_eeprom[nAddress - part.nEepromBase];
    if (Inside(nAddress, part.nFlashBase, part.nFlashBytes))
        return m_flash[nAddress - part.nFlashBase];
    return 0x00;
}

void CSimulatedUpdiChip::StoreData(std::uint32_t nAddress, std::uint8_t by)
{
    const CUpdiPart& part = m_part;
    // In user row programming (the NVMUs&te key, a locked chip too) the row's
    // bytes go to a buffer that SYS_CTRLA's UROWFINAL writes.
    if (m_bUserRowProg && Inside(nAddress, part.nUserRowBase, part.nUserRowBytes))
    {
        m_abyUserRowBuffer[nAddress - part.nUserRowBase] = by;
        m_abUserRowLoaded[nAddress - part.nUserRowBase] = true;
        return;
    }
    if (m_bLocked)
        return;
    if (Inside(nAddress, part.nNvmCtrlBase, kNvmCtrlSize))
    {
        switch (nAddress - part.nNvmCtrlBase)
        {
        case kNvmCtrlA:
            NvmCommand(by);
            return;
        case kNvmDataL:
            m_byNvmData = by;
            return;
        case kNvmDataH:
            return;
        case kNvmAddrL:
            m_nNvmAddress = static_cast<std::uint16_t>((m_nNvmAddress & 0xFF00) | by);
            return;
        case kNvmAddrH:
            m_nNvmAddress = static_cast<std::uint16_t>((m_nNvmAddress & 0x00FF) | (by << 8));
            return;
        default:
            return;
        }
    }
    if (part.nvm == UpdiNvm::P2)
    {
        StoreDataP2(nAddress, by);
        return;
    }
    // Flash, EEPROM and user row: into the page buffer, by the address's
    // place in its page.
    const bool bFlash = Inside(nAddress, part.nFlashBase, part.nFlashBytes);
    if (!bFlash && !Inside(nAddress, part.nEepromBase, part.nEepromBytes) &&
        !Inside(nAddress, part.nUserRowBase, part.nUserRowBytes))
        return;
    const unsigned nPage = bFlash ? part.nFlashPageBytes : part.nEepromPageBytes;
    const unsigned nOffset = nAddress % nPage;
    // A second write to a buffer byte ANDs, as the buffer's latches do.
    m_abyPageBuffer[nOffset] = static_cast<std::uint8_t>(m_abLoaded[nOffset] ? m_abyPageBuffer[nOffset] & by : by);
    m_abLoaded[nOffset] = true;
    m_nPageAddress = nAddress;
}

void CSimulatedUpdiChip::ClearPageBuffer()
{
    std::ranges::fill(m_abyPageBuffer, 0xFF);
    std::fill(m_abLoaded.begin(), m_abLoaded.end(), false);
}

void CSimulatedUpdiChip::ChipErase()
{
    std::ranges::fill(m_flash, 0xFF);
    // EESAVE keeps the EEPROM of an open chip; a locked chip loses it.
    if (m_bLocked || !(m_fuses[kSyscfg0] & kEesave))
        std::ranges::fill(m_eeprom, 0xFF);
    m_bDirty = true;
}

void CSimulatedUpdiChip::NvmCommand(std::uint8_t byCommand)
{
    const CUpdiPart& part = m_part;
    // Commands need the programming mode and an idle controller; anything
    // else is the write error the STATUS register reports.
    m_bWriteError = false;
    if (!m_bNvmProg || NvmBusy())
    {
        m_bWriteError = byCommand != 0;
        return;
    }
    if (part.nvm == UpdiNvm::P2)
    {
        NvmCommandP2(byCommand);
        return;
    }
    std::vector<std::uint8_t>* pMemory = nullptr;
    unsigned nBase = 0;
    unsigned nPage = part.nEepromPageBytes;
    m_bFlashBusy = false;
    if (Inside(m_nPageAddress, part.nFlashBase, part.nFlashBytes))
    {
        pMemory = &m_flash;
        nBase = part.nFlashBase;
        nPage = part.nFlashPageBytes;
        m_bFlashBusy = true;
    }
    else if (Inside(m_nPageAddress, part.nEepromBase, part.nEepromBytes))
    {
        pMemory = &m_eeprom;
        nBase = part.nEepromBase;
    }
    else if (Inside(m_nPageAddress, part.nUserRowBase, part.nUserRowBytes))
    {
        pMemory = &m_userRow;
        nBase = part.nUserRowBase;
    }
    const unsigned nStart = (m_nPageAddress - nBase) / nPage * nPage;
    // The flash erases whole pages; the EEPROM and user row only the bytes
    // the buffer was loaded with.
    const auto erase = [&] {
        for (unsigned n = 0; n < nPage && nStart + n < pMemory->size(); ++n)
            if (m_bFlashBusy || m_abLoaded[n])
                (*pMemory)[nStart + n] = 0xFF;
    };
    const auto write = [&] {
        for (unsigned n = 0; n < nPage && nStart + n < pMemory->size(); ++n)
            if (m_abLoaded[n])
                (*pMemory)[nStart + n] &= m_abyPageBuffer[n];
    };
    unsigned nUs = 0;
    switch (byCommand)
    {
    case kWritePage:
    case kErasePage:
    case kEraseWritePage:
        if (!pMemory)
        {
            m_bWriteError = true;
            return;
        }
        if (byCommand != kWritePage)
            erase();
        if (byCommand != kErasePage)
            write();
        nUs = byCommand == kWritePage   ? part.timing.nPageWriteUs
              : byCommand == kErasePage ? part.timing.nPageEraseUs
              : m_bFlashBusy            ? part.timing.nPageEraseUs + part.timing.nPageWriteUs
                                        : part.timing.nEepromWriteUs;
        ClearPageBuffer();
        break;
    case kPageBufferClear:
        ClearPageBuffer();
        return;
    case kChipErase:
        ChipErase();
        m_bFlashBusy = true;
        nUs = part.timing.nChipEraseUs;
        break;
    case kEraseEeprom:
        std::ranges::fill(m_eeprom, 0xFF);
        nUs = part.timing.nEepromWriteUs;
        break;
    case kWriteFuse:
        if (Inside(m_nNvmAddress, part.nFuseBase, part.nFuseBytes))
            m_fuses[m_nNvmAddress - part.nFuseBase] = m_byNvmData;
        else if (Inside(m_nNvmAddress, part.nLockBase, part.nLockBytes))
            m_lock[m_nNvmAddress - part.nLockBase] = m_byNvmData;
        else
        {
            m_bWriteError = true;
            return;
        }
        nUs = part.timing.nFuseWriteUs;
        break;
    default:
        return;
    }
    m_bDirty = true;
    m_nNvmReadyNs = m_nNowNs + 1000ull * nUs;
}

void CSimulatedUpdiChip::NvmCommandP2(std::uint8_t byCommand)
{
    const CUpdiPart& part = m_part;
    switch (byCommand)
    {
    case kP2NoCommand:
    case kP2FlashWrite:
    case kP2FlashPageErase:
    case kP2EepromEraseWrite:
        m_byP2Mode = byCommand;
        return;
    case kP2ChipErase:
        ChipErase();
        m_bFlashBusy = true;
        m_nNvmReadyNs = m_nNowNs + 1000ull * part.timing.nChipEraseUs;
        return;
    case kP2EepromErase:
        std::ranges::fill(m_eeprom, 0xFF);
        m_bDirty = true;
        m_bFlashBusy = false;
        m_nNvmReadyNs = m_nNowNs + 1000ull * part.timing.nEepromWriteUs;
        return;
    default:
        m_bWriteError = true;
        return;
    }
}

void CSimulatedUpdiChip::StoreDataP2(std::uint32_t nAddress, std::uint8_t by)
{
    const CUpdiPart& part = m_part;
    if (!m_bNvmProg)
        return;
    // The flash (and the user row, flash too): written in FLASH_WRITE, only
    // clearing bits; a store in FLASH_PAGE_ERASE erases its page.
    const bool bFlash = Inside(nAddress, part.nFlashBase, part.nFlashBytes);
    if (bFlash || Inside(nAddress, part.nUserRowBase, part.nUserRowBytes))
    {
        std::vector<std::uint8_t>& memory = bFlash ? m_flash : m_userRow;
        const unsigned nOffset = nAddress - (bFlash ? part.nFlashBase : part.nUserRowBase);
        const unsigned nPage = bFlash ? part.nFlashPageBytes : part.nUserRowBytes;
        m_bFlashBusy = true;
        if (m_byP2Mode == kP2FlashWrite)
        {
            memory[nOffset] &= by;
            m_nNvmReadyNs = m_nNowNs + 1000ull * part.timing.nPageWriteUs;
        }
        else if (m_byP2Mode == kP2FlashPageErase)
        {
            std::fill_n(memory.begin() + nOffset / nPage * nPage, nPage, 0xFF);
            m_nNvmReadyNs = m_nNowNs + 1000ull * part.timing.nPageEraseUs;
        }
        else
            m_bWriteError = true;
        m_bDirty = true;
        return;
    }
    // The EEPROM, the fuses and the lock key: a byte erase-written each.
    std::uint8_t* pbyTarget = nullptr;
    if (Inside(nAddress, part.nEepromBase, part.nEepromBytes))
        pbyTarget = &m_eeprom[nAddress - part.nEepromBase];
    else if (Inside(nAddress, part.nFuseBase, part.nFuseBytes))
        pbyTarget = &m_fuses[nAddress - part.nFuseBase];
    else if (Inside(nAddress, part.nLockBase, part.nLockBytes))
        pbyTarget = &m_lock[nAddress - part.nLockBase];
    if (!pbyTarget)
        return;
    if (m_byP2Mode != kP2EepromEraseWrite)
    {
        m_bWriteError = true;
        return;
    }
    *pbyTarget = by;
    m_bDirty = true;
    m_bFlashBusy = false;
    m_nNvmReadyNs = m_nNowNs + 1000ull * part.timing.nEepromWriteUs;
}
