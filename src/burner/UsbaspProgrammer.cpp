#include "UsbaspProgrammer.h"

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
// Pages gathered before they are sent: a few of the firmware's blocks at a
// time, cut where a page ends and the blocks are whole, so that no block but
// the last is short.
constexpr std::size_t kPendingBytes = 4000;
constexpr std::size_t kMostPendingBytes = 8192;
// The flash read ahead: a few of the firmware's blocks.
constexpr std::size_t kReadAheadBlocks = 5;

using UsbIsp::ReadsOnly;
}  // namespace

CUsbaspProgrammer::CUsbaspProgrammer(std::string strWhich, const CSerialLink& settings, CSleep& sleep, CPanel& panel)
    : CUsbIspProgrammer(std::move(strWhich), settings, sleep, panel, &CUsbaspLink::Ids, CUsbaspLink::kName,
                        "The USBasp stopped answering.")
{
}

std::string CUsbaspProgrammer::Release()
{
    FlushFlash();
    if (m_nClaims == 0 || --m_nClaims > 0)
        return "";
    if (m_bConnected && m_strFault.empty())
        Ok(m_link.Disconnect(m_strError));
    m_bConnected = false;
    m_device.Close();
    return std::exchange(m_strFault, {});
}

std::string CUsbaspProgrammer::SckWords() const
{
    return UsbIsp::SckWords(m_link.SckHz(), "the firmware's own (375 kHz on most)");
}

bool CUsbaspProgrammer::Connect()
{
    if (!m_strFault.empty())
        return false;
    m_nSckClockKhz = TargetClockKhz();
    if (!Ok(m_link.SetSck(m_settings.m_pPart->timing.SckPhaseLimitNs(m_nSckClockKhz), m_strError)))
        return false;
    if (m_link.SckRefused() && !m_bSckNoteTold)
    {
        m_bSckNoteTold = true;
        m_panel.Notice(m_link.SckNote());
    }
    if (!Ok(m_link.Connect(m_strError)))
        return false;
    m_bConnected = true;
    ForgetReads();
    WaitAfterReset();
    return true;
}

void CUsbaspProgrammer::SpeedUp()
{
    if (!m_bConnected || TargetClockKhz() <= m_nSckClockKhz || !m_strFault.empty())
        return;
    bool bAnswered = false;
    if (Connect() && Ok(m_link.EnableProgramming(bAnswered, m_strError)) && !bAnswered)
        m_strFault = UsbIsp::NoAnswer(CUsbaspLink::kName, SckWords(), m_nSckClockKhz, m_link.SckRefused());
}

void CUsbaspProgrammer::ResetTarget()
{
    FlushFlash();
    Connect();
}

int CUsbaspProgrammer::ProgrammingEnable()
{
    FlushFlash();
    bool bAnswered = false;
    // After a failed transfer nothing more is asked of the device.
    if (!m_strFault.empty() || !Ok(m_link.EnableProgramming(bAnswered, m_strError)))
    {
        ReleaseTarget();
        return 0;  // the hold gives the failure back
    }
    if (bAnswered)
        return 1;
    ReleaseTarget();
    m_panel.MessageBox(UsbIsp::NoAnswer(CUsbaspLink::kName, SckWords(), m_nSckClockKhz, m_link.SckRefused()));
    return 0;
}

void CUsbaspProgrammer::ReleaseTarget()
{
    FlushFlash();
    if (m_bConnected && m_strFault.empty())
        Ok(m_link.Disconnect(m_strError));
    m_bConnected = false;
}

void CUsbaspProgrammer::PulseReset()
{
    // The lines let go for the fuse write's wait, then RESET held again.
    ReleaseTarget();
    m_sleep.SleepNs(CSerialLink::DatasheetWaitNs(m_settings.m_pPart->timing.nWriteFuseUs));
    if (Connect())
    {
        bool bAnswered = false;
        Ok(m_link.EnableProgramming(bAnswered, m_strError));
    }
}

int CUsbaspProgrammer::ExchangeInstruction(const BYTE* pSend, BYTE* pReceive)
{
    FlushFlash();
    std::fill_n(pReceive, 4, BYTE{0});
    if (!m_strFault.empty())
        return 0;
    if (AnsweredFromReadAhead(pSend, pReceive))
        return 1;
    // Any instruction but a read or Programming Enable may change what the
    // EEPROM and the flash hold.
    if (!ReadsOnly(pSend))
        ForgetReads();
    return Ok(m_link.Transmit(pSend, pReceive, m_strError)) ? 1 : 0;
}

BYTE CUsbaspProgrammer::ReadMemoryByte(const CByteMemory& memory, unsigned nAddress)
{
    FlushFlash();
    if (memory.memory != ByteMemory::Eeprom)
    {
        BYTE abyReceive[4] = {};
        const Isp::Instruction send = memory.ReadAt(nAddress);
        ExchangeInstruction(send.data(), abyReceive);
        return abyReceive[Isp::kReadIndex];
    }
    // The EEPROM in the firmware's blocks: the next bytes are read with this one.
    return EepromByte(memory, nAddress, m_link.BlockBytes(), [this] { SpeedUp(); },
                      [this](unsigned nFirst, BYTE* pBytes, std::size_t nBytes)
                      { return m_link.ReadEeprom(nFirst, pBytes, nBytes, m_strError); });
}

void CUsbaspProgrammer::WriteMemoryByte(const CByteMemory& memory, unsigned nAddress, BYTE byValue)
{
    FlushFlash();
    BYTE abyReceive[4] = {};
    const Isp::Instruction send = memory.WriteAt(nAddress, byValue);
    ExchangeInstruction(send.data(), abyReceive);
}

bool CUsbaspProgrammer::ReadAhead(std::uint32_t nByte, std::size_t nBytes)
{
    return FlashAhead(
        nByte, nBytes, m_settings.m_pPart->nFlashBytes, kReadAheadBlocks * m_link.BlockBytes(),
        [this](std::uint32_t nFirst, BYTE* pBytes, std::size_t nCount)
        { return m_link.ReadFlash(nFirst, pBytes, nCount, m_strError); },
        [this](BYTE* pCheck) { return m_link.Transmit(Isp::ProgrammingEnable.data(), pCheck, m_strError); });
}

bool CUsbaspProgrammer::ReadFlashWords(unsigned nFirstWord, unsigned nEndWord, std::vector<BYTE>& bytes,
                                       const std::function<bool(unsigned nWord)>& fnWanted, BYTE* pCheck)
{
    FlushFlash();
    const std::size_t nWords = nEndWord > nFirstWord ? nEndWord - nFirstWord : 0;
    bytes.assign(nWords * 2, 0xFF);
    bool bAny = false;
    for (unsigned nWord = nFirstWord; nWord < nEndWord && !bAny; ++nWord)
        bAny = !fnWanted || fnWanted(nWord);
    SpeedUp();
    if (!bAny || !m_strFault.empty())
        return false;
    // The flash from here on in blocks is fewer transfers than picking the words.
    if (!ReadAhead(2 * nFirstWord, nWords * 2))
        return false;
    const BYTE* pRead = FlashAheadAt(2 * nFirstWord);
    for (unsigned nWord = nFirstWord; nWord < nEndWord; ++nWord)
        if (!fnWanted || fnWanted(nWord))
            std::copy_n(pRead + 2 * (nWord - nFirstWord), 2, bytes.begin() + 2 * (nWord - nFirstWord));
    if (pCheck)
        std::copy_n(m_abyReadCheck, 4, pCheck);
    return true;
}

BYTE CUsbaspProgrammer::ReadFlashByte(std::uint32_t nByte)
{
    FlushFlash();
    BYTE byRead = 0;
    if (m_strFault.empty())
        Ok(m_link.ReadFlash(nByte, &byRead, 1, m_strError));
    return byRead;
}

void CUsbaspProgrammer::WriteFlashPage(std::uint32_t nPageByte, const BYTE* pBytes, std::uint32_t nBytes)
{
    if (m_pendingFlash.empty() || nPageByte != m_nPendingStart + m_pendingFlash.size())
    {
        FlushFlash();
        SpeedUp();
        m_nPendingStart = nPageByte;
    }
    m_flashRead.clear();
    m_pendingFlash.insert(m_pendingFlash.end(), pBytes, pBytes + nBytes);
    if ((m_pendingFlash.size() >= kPendingBytes && m_pendingFlash.size() % m_link.BlockBytes() == 0) ||
        m_pendingFlash.size() >= kMostPendingBytes)
        FlushFlash();
}

void CUsbaspProgrammer::FlushFlash()
{
    if (m_pendingFlash.empty())
        return;
    std::vector<BYTE> pending = std::exchange(m_pendingFlash, {});
    if (m_strFault.empty())
        Ok(m_link.WriteFlash(m_nPendingStart, pending.data(), pending.size(), 2 * m_settings.m_pPart->PageWords(),
                             m_strError));
}

void CUsbaspProgrammer::ChipErase()
{
    BYTE abyReceive[4] = {};
    ExchangeInstruction(Isp::ChipErase.data(), abyReceive);
}
