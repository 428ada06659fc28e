#include "UsbaspProgrammer.h"

#include "IspInstructions.h"
#include "Memories.h"
#include "Panel.h"
#include "SerialLink.h"
#include "Sleep.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace
{
// The firmware's CONNECT resets the target; the peer waits this long before
// Programming Enable, longer than any part's own wait after RESET.
constexpr unsigned kConnectWaitMs = 100;

namespace Texts
{
std::string NoAnswer(const std::string& strSck, unsigned nClockKhz)
{
    return "The target does not answer the USBasp: check the ISP cable (its 10-pin plug the right way round), "
           "the target's power (the USBasp powers it only with its jumper set) and the target's clock. The SCK "
           "in use is " +
           strSck + ", chosen for a target clock of " + std::to_string(nClockKhz) +
           " kHz: a chip clocked slower (a new one runs at 1 MHz, some at 128 kHz) misses the bits; give its "
           "clock with --target-clock.";
}
}  // namespace Texts
}  // namespace

CUsbaspProgrammer::CUsbaspProgrammer(std::string strWhich, const CSerialLink& settings, CSleep& sleep,
                                     CPanel& panel)
    : m_strWhich(std::move(strWhich)), m_settings(settings), m_sleep(sleep), m_panel(panel)
{
}

bool CUsbaspProgrammer::Ok(bool bDone)
{
    if (!bDone && m_strFault.empty())
        m_strFault = m_strError.empty() ? "The USBasp stopped answering." : m_strError;
    return bDone && m_strFault.empty();
}

bool CUsbaspProgrammer::Claim(std::string& strWhy)
{
    if (m_nClaims > 0)
    {
        ++m_nClaims;
        return true;
    }
    m_strFault.clear();
    m_eepromBlock.clear();
    if (!m_device.Open(CUsbaspLink::Ids(), CUsbaspLink::kName, m_strWhich, strWhy))
        return false;
    m_nClaims = 1;
    return true;
}

std::string CUsbaspProgrammer::Release()
{
    if (m_nClaims == 0 || --m_nClaims > 0)
        return "";
    if (m_bConnected && m_strFault.empty())
        Ok(m_link.Disconnect(m_strError));
    m_bConnected = false;
    m_device.Close();
    return std::exchange(m_strFault, {});
}

unsigned CUsbaspProgrammer::TargetClockKhz() const
{
    return m_settings.m_nTargetClockKhz ? m_settings.m_nTargetClockKhz
                                        : m_settings.m_pPart->timing.nDefaultClockKhz;
}

std::string CUsbaspProgrammer::SckWords() const
{
    const unsigned long nHz = m_link.SckHz();
    if (nHz == 0)
        return "the firmware's own (375 kHz on most)";
    char szSck[32];
    if (nHz >= 1000)
        std::snprintf(szSck, sizeof szSck, "%g kHz", static_cast<double>(nHz) / 1000.0);
    else
        std::snprintf(szSck, sizeof szSck, "%lu Hz", nHz);
    return szSck;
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
    m_eepromBlock.clear();
    m_sleep.Sleep(kConnectWaitMs);
    return true;
}

void CUsbaspProgrammer::ResetTarget()
{
    Connect();
}

int CUsbaspProgrammer::ProgrammingEnable()
{
    bool bAnswered = false;
    if (!Ok(m_link.EnableProgramming(bAnswered, m_strError)))
    {
        ReleaseTarget();
        return 0;  // the hold gives the failure back
    }
    if (bAnswered)
        return 1;
    ReleaseTarget();
    m_panel.MessageBox(Texts::NoAnswer(SckWords(), m_nSckClockKhz));
    return 0;
}

void CUsbaspProgrammer::ReleaseTarget()
{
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
    std::fill_n(pReceive, 4, BYTE{0});
    if (!m_strFault.empty())
        return 0;
    // Any instruction may change what the EEPROM holds.
    m_eepromBlock.clear();
    return Ok(m_link.Transmit(pSend, pReceive, m_strError)) ? 1 : 0;
}

BYTE CUsbaspProgrammer::ReadMemoryByte(const CByteMemory& memory, unsigned nAddress)
{
    if (memory.memory != ByteMemory::Eeprom)
    {
        BYTE abyReceive[4] = {};
        const Isp::Instruction send = memory.ReadAt(nAddress);
        ExchangeInstruction(send.data(), abyReceive);
        return abyReceive[Isp::kReadIndex];
    }
    // The EEPROM in the firmware's blocks: the next bytes are read with this one.
    if (m_eepromBlock.empty() || nAddress < m_nEepromBlockStart ||
        nAddress >= m_nEepromBlockStart + m_eepromBlock.size())
    {
        m_eepromBlock.clear();
        const unsigned nSize = memory.pfnSize(*m_settings.m_pPart);
        if (nAddress >= nSize || !m_strFault.empty())
            return 0;
        std::vector<BYTE> block(std::min<std::size_t>(CUsbaspLink::kBlockBytes, nSize - nAddress));
        if (!Ok(m_link.ReadEeprom(nAddress, block.data(), block.size(), m_strError)))
            return 0;
        m_eepromBlock = std::move(block);
        m_nEepromBlockStart = nAddress;
    }
    return m_eepromBlock[nAddress - m_nEepromBlockStart];
}

void CUsbaspProgrammer::WriteMemoryByte(const CByteMemory& memory, unsigned nAddress, BYTE byValue)
{
    BYTE abyReceive[4] = {};
    const Isp::Instruction send = memory.WriteAt(nAddress, byValue);
    ExchangeInstruction(send.data(), abyReceive);
}

bool CUsbaspProgrammer::ReadFlashWords(unsigned nFirstWord, unsigned nEndWord, std::vector<BYTE>& bytes,
                                       const std::function<bool(unsigned nWord)>& fnWanted, BYTE* pCheck)
{
    const std::size_t nWords = nEndWord > nFirstWord ? nEndWord - nFirstWord : 0;
    bytes.assign(nWords * 2, 0xFF);
    bool bAny = false;
    for (unsigned nWord = nFirstWord; nWord < nEndWord && !bAny; ++nWord)
        bAny = !fnWanted || fnWanted(nWord);
    if (!bAny || !m_strFault.empty())
        return false;
    // The whole range in blocks is fewer transfers than picking the words.
    std::vector<BYTE> read(nWords * 2);
    if (!Ok(m_link.ReadFlash(2 * nFirstWord, read.data(), read.size(), m_strError)))
        return false;
    for (unsigned nWord = nFirstWord; nWord < nEndWord; ++nWord)
        if (!fnWanted || fnWanted(nWord))
            std::copy_n(read.begin() + 2 * (nWord - nFirstWord), 2, bytes.begin() + 2 * (nWord - nFirstWord));
    if (pCheck)
        ExchangeInstruction(Isp::ProgrammingEnable.data(), pCheck);
    return true;
}

BYTE CUsbaspProgrammer::ReadFlashByte(std::uint32_t nByte)
{
    BYTE byRead = 0;
    if (m_strFault.empty())
        Ok(m_link.ReadFlash(nByte, &byRead, 1, m_strError));
    return byRead;
}

void CUsbaspProgrammer::WriteFlashPage(std::uint32_t nPageByte, const BYTE* pBytes, std::uint32_t nBytes)
{
    if (m_strFault.empty())
        Ok(m_link.WriteFlash(nPageByte, pBytes, nBytes, 2 * m_settings.m_pPart->PageWords(), m_strError));
}

void CUsbaspProgrammer::ChipErase()
{
    BYTE abyReceive[4] = {};
    ExchangeInstruction(Isp::ChipErase.data(), abyReceive);
}
