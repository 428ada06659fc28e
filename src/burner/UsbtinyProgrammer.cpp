#include "UsbtinyProgrammer.h"

#include "IspInstructions.h"
#include "Memories.h"
#include "Panel.h"
#include "SerialLink.h"
#include "Sleep.h"
#include "UsbIsp.h"

#include <algorithm>
#include <utility>

namespace
{
// The FLASH_READ and EEPROM_READ requests carry a 16-bit byte address.
constexpr std::uint32_t kBlockReach = 0x10000;
// The flash read ahead: a few of the firmware's blocks.
constexpr std::size_t kReadAheadBlocks = 4;
}  // namespace

CUsbtinyProgrammer::CUsbtinyProgrammer(std::string strWhich, const CSerialLink& settings, CSleep& sleep, CPanel& panel)
    : CUsbIspProgrammer(std::move(strWhich), settings, sleep, panel, &CUsbtinyLink::Ids, CUsbtinyLink::kName,
                        "The USBtinyISP stopped answering.")
{
}

std::string CUsbtinyProgrammer::Release()
{
    if (m_nClaims == 0 || --m_nClaims > 0)
        return "";
    ReleaseTarget();
    m_device.Close();
    return std::exchange(m_strFault, {});
}

std::string CUsbtinyProgrammer::SckWords() const
{
    return UsbIsp::SckWords(m_link.SckHz(), "");
}

bool CUsbtinyProgrammer::Connect()
{
    if (!m_strFault.empty())
        return false;
    m_nSckClockKhz = TargetClockKhz();
    if (!Ok(m_link.ChooseSck(m_settings.m_pPart->timing.SckPhaseLimitNs(m_nSckClockKhz), m_strError)) ||
        !Ok(m_link.PowerUp(false, m_strError)))
        return false;
    m_bConnected = true;
    m_nFlashHalf = ~0u;
    ForgetReads();
    WaitAfterReset();
    return true;
}

bool CUsbtinyProgrammer::Enable(bool& bAnswered)
{
    BYTE abyReceive[4] = {};
    bAnswered = false;
    // After a failed transfer nothing more is asked of the device.
    if (!m_strFault.empty() || !Ok(m_link.Transmit(Isp::ProgrammingEnable.data(), abyReceive, m_strError)))
        return false;
    bAnswered = abyReceive[2] == Isp::ProgrammingEnable[1];
    return true;
}

void CUsbtinyProgrammer::SpeedUp()
{
    if (!m_bConnected || TargetClockKhz() <= m_nSckClockKhz || !m_strFault.empty())
        return;
    bool bAnswered = false;
    if (Connect() && Enable(bAnswered) && !bAnswered)
        m_strFault = UsbIsp::NoAnswer(CUsbtinyLink::kName, SckWords(), m_nSckClockKhz);
}

void CUsbtinyProgrammer::ResetTarget()
{
    Connect();
}

int CUsbtinyProgrammer::ProgrammingEnable()
{
    bool bAnswered = false;
    if (!Enable(bAnswered))
    {
        ReleaseTarget();
        return 0;  // the hold gives the failure back
    }
    if (bAnswered)
        return 1;
    ReleaseTarget();
    m_panel.MessageBox(UsbIsp::NoAnswer(CUsbtinyLink::kName, SckWords(), m_nSckClockKhz));
    return 0;
}

void CUsbtinyProgrammer::ReleaseTarget()
{
    if (m_bConnected && m_strFault.empty())
        Ok(m_link.PowerDown(m_strError));
    m_bConnected = false;
}

void CUsbtinyProgrammer::PulseReset()
{
    // The lines let go for the fuse write's wait, then RESET held again.
    ReleaseTarget();
    m_sleep.SleepNs(CSerialLink::DatasheetWaitNs(m_settings.m_pPart->timing.nWriteFuseUs));
    bool bAnswered = false;
    if (Connect())
        Enable(bAnswered);
}

int CUsbtinyProgrammer::ExchangeInstruction(const BYTE* pSend, BYTE* pReceive)
{
    std::fill_n(pReceive, 4, BYTE{0});
    if (!m_strFault.empty())
        return 0;
    if (AnsweredFromReadAhead(pSend, pReceive))
        return 1;
    if (!UsbIsp::ReadsOnly(pSend))
        ForgetReads();
    return Ok(m_link.Transmit(pSend, pReceive, m_strError)) ? 1 : 0;
}

BYTE CUsbtinyProgrammer::ReadMemoryByte(const CByteMemory& memory, unsigned nAddress)
{
    if (memory.memory != ByteMemory::Eeprom)
    {
        BYTE abyReceive[4] = {};
        const Isp::Instruction send = memory.ReadAt(nAddress);
        ExchangeInstruction(send.data(), abyReceive);
        return abyReceive[Isp::kReadIndex];
    }
    // The EEPROM in the firmware's blocks: the next bytes are read with this one.
    return EepromByte(memory, nAddress, m_link.ReadBlockBytes(), [this] { SpeedUp(); },
                      [this](unsigned nFirst, BYTE* pBytes, std::size_t nBytes)
                      { return m_link.ReadEeprom(nFirst, pBytes, nBytes, m_strError); });
}

void CUsbtinyProgrammer::WriteMemoryByte(const CByteMemory& memory, unsigned nAddress, BYTE byValue)
{
    BYTE abyReceive[4] = {};
    const Isp::Instruction send = memory.WriteAt(nAddress, byValue);
    ExchangeInstruction(send.data(), abyReceive);
}

bool CUsbtinyProgrammer::SelectFlashHalf(unsigned nWord)
{
    // The instructions carry 16 bits of word address: 128 KB.
    if (m_settings.m_pPart->FlashWords() <= 0x10000 || nWord >> 16 == m_nFlashHalf)
        return m_strFault.empty();
    BYTE abyReceive[4] = {};
    const Isp::Instruction send = Isp::LoadExtendedAddress(static_cast<BYTE>(nWord >> 16));
    if (!ExchangeInstruction(send.data(), abyReceive))
        return false;
    m_nFlashHalf = nWord >> 16;
    return true;
}

bool CUsbtinyProgrammer::ReadFlashWords(unsigned nFirstWord, unsigned nEndWord, std::vector<BYTE>& bytes,
                                        const std::function<bool(unsigned nWord)>& fnWanted, BYTE* pCheck)
{
    const std::size_t nWords = nEndWord > nFirstWord ? nEndWord - nFirstWord : 0;
    bytes.assign(nWords * 2, 0xFF);
    bool bAny = false;
    for (unsigned nWord = nFirstWord; nWord < nEndWord && !bAny; ++nWord)
        bAny = !fnWanted || fnWanted(nWord);
    SpeedUp();
    if (!bAny || !m_strFault.empty())
        return false;
    if (2 * nEndWord <= kBlockReach)
    {
        // Below 64 KB the flash from here on in blocks is fewer transfers
        // than picking the words, and one check answers for several pages.
        const std::uint32_t nReach = std::min<std::uint32_t>(m_settings.m_pPart->nFlashBytes, kBlockReach);
        if (!FlashAhead(
                2 * nFirstWord, nWords * 2, nReach, kReadAheadBlocks * m_link.ReadBlockBytes(),
                [this](std::uint32_t nFirst, BYTE* pBytes, std::size_t nCount)
                { return m_link.ReadFlash(nFirst, pBytes, nCount, m_strError); },
                [this](BYTE* pCheck) { return m_link.Transmit(Isp::ProgrammingEnable.data(), pCheck, m_strError); }))
            return false;
        const BYTE* pRead = FlashAheadAt(2 * nFirstWord);
        for (unsigned nWord = nFirstWord; nWord < nEndWord; ++nWord)
            if (!fnWanted || fnWanted(nWord))
                std::copy_n(pRead + 2 * (nWord - nFirstWord), 2, bytes.begin() + 2 * (nWord - nFirstWord));
        if (pCheck)
            std::copy_n(m_abyReadCheck, 4, pCheck);
        return true;
    }
    else
    {
        // Past 64 KB the firmware's count wraps: whole instructions, a byte each.
        if (!SelectFlashHalf(nFirstWord))
            return false;
        for (unsigned nWord = nFirstWord; nWord < nEndWord; ++nWord)
        {
            if (fnWanted && !fnWanted(nWord))
                continue;
            for (unsigned nHalf = 0; nHalf < 2; ++nHalf)
            {
                const BYTE abySend[4] = {nHalf ? Isp::kReadHigh : Isp::kReadLow, Isp::High(nWord), Isp::Low(nWord),
                                         0x00};
                BYTE abyReceive[4] = {};
                if (!ExchangeInstruction(abySend, abyReceive))
                    return false;
                bytes[2 * (nWord - nFirstWord) + nHalf] = abyReceive[Isp::kReadIndex];
            }
        }
    }
    if (pCheck && !ExchangeInstruction(Isp::ProgrammingEnable.data(), pCheck))
        return false;
    return true;
}

BYTE CUsbtinyProgrammer::ReadFlashByte(std::uint32_t nByte)
{
    BYTE byRead = 0;
    if (!m_strFault.empty())
        return byRead;
    if (nByte < kBlockReach)
    {
        Ok(m_link.ReadFlash(nByte, &byRead, 1, m_strError));
        return byRead;
    }
    const unsigned nWord = nByte / 2;
    if (!SelectFlashHalf(nWord))
        return byRead;
    const BYTE abySend[4] = {nByte % 2 ? Isp::kReadHigh : Isp::kReadLow, Isp::High(nWord), Isp::Low(nWord), 0x00};
    BYTE abyReceive[4] = {};
    ExchangeInstruction(abySend, abyReceive);
    return abyReceive[Isp::kReadIndex];
}

void CUsbtinyProgrammer::WriteFlashPage(std::uint32_t nPageByte, const BYTE* pBytes, std::uint32_t nBytes)
{
    SpeedUp();
    if (!m_strFault.empty())
        return;
    // The page buffer takes the bytes in blocks; the write is the 4C.
    if (!Ok(m_link.LoadFlashPage(nPageByte, pBytes, nBytes, m_strError)) || !SelectFlashHalf(nPageByte / 2))
        return;
    const unsigned nPage = nPageByte / 2;
    const BYTE abyWrite[4] = {Isp::kWritePage, Isp::High(nPage), Isp::Low(nPage), 0x00};
    BYTE abyReceive[4] = {};
    if (!ExchangeInstruction(abyWrite, abyReceive))
        return;
    // The page is waited out here, for the datasheet's wait before the next
    // page, from the 4C's answer: the firmware clocked the 4C as the request
    // came, so the rest of that transfer is the margin. A poll costs a
    // control transfer, a millisecond or more, a fifth of the write: polls
    // would end no sooner than this wait, which sends nothing.
    m_sleep.SleepNs(m_settings.m_pPart->timing.nWritePageUs * 1000LL);
}

void CUsbtinyProgrammer::ChipErase()
{
    BYTE abyReceive[4] = {};
    ExchangeInstruction(Isp::ChipErase.data(), abyReceive);
}
