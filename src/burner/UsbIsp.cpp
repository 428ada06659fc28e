#include "UsbIsp.h"

#include "IspInstructions.h"
#include "Memories.h"
#include "SerialLink.h"
#include "Sleep.h"

#include <algorithm>
#include <cstdio>
#include <utility>

bool UsbIsp::ReadsOnly(const BYTE* pSend)
{
    if (pSend[0] == Isp::kAccess && pSend[1] == Isp::kEcho)
        return true;
    for (const BYTE byRead : {Isp::kReadLow, Isp::kReadHigh, Isp::kReadEeprom, Isp::kReadSignature,
                              Isp::kReadCalibration, Isp::PollReady[0], Isp::ReadLock[0], Isp::ReadFuseLow[0],
                              Isp::ReadFuseHigh[0], Isp::ReadFuseExt[0]})
        if (pSend[0] == byRead)
            return true;
    return false;
}

std::string UsbIsp::SckWords(unsigned long nHz, const char* pszUnknown)
{
    if (nHz == 0)
        return pszUnknown;
    char szSck[32];
    if (nHz >= 1000)
        std::snprintf(szSck, sizeof szSck, "%g kHz", static_cast<double>(nHz) / 1000.0);
    else
        std::snprintf(szSck, sizeof szSck, "%lu Hz", nHz);
    return szSck;
}

std::string UsbIsp::NoAnswer(const char* pszName, const std::string& strSck, unsigned nClockKhz, bool bSckRefused)
{
    const std::string strChecks = std::string("The target does not answer the ") + pszName +
                                  ": check the ISP cable (its 10-pin plug the right way round), the target's power "
                                  "(the " + pszName + " powers it only with its jumper set) and the target's clock.";
    // --target-clock cannot slow an SCK the firmware will not set.
    if (bSckRefused)
        return strChecks + " The SCK in use is " + strSck +
               ", which this firmware will not change, whatever --target-clock says: a chip clocked below 1.5 MHz "
               "(a new one runs at 1 MHz) misses the bits; set the programmer's slow-clock jumper or update its "
               "firmware.";
    return strChecks + " The SCK in use is " + strSck + ", chosen for a target clock of " + std::to_string(nClockKhz) +
           " kHz: a chip clocked slower (a new one runs at 1 MHz, some at 128 kHz) misses the bits; give its "
           "clock with --target-clock.";
}

CUsbIspProgrammer::CUsbIspProgrammer(std::string strWhich, const CSerialLink& settings, CSleep& sleep,
                                     CPanel& panel, std::vector<CUsbId> (*pfnIds)(), const char* pszName,
                                     const char* pszStopped)
    : m_strWhich(std::move(strWhich)), m_settings(settings), m_sleep(sleep), m_panel(panel), m_pfnIds(pfnIds),
      m_pszName(pszName), m_pszStopped(pszStopped)
{
}

bool CUsbIspProgrammer::Ok(bool bDone)
{
    if (!bDone && m_strFault.empty())
        m_strFault = m_strError.empty() ? m_pszStopped : m_strError;
    return bDone && m_strFault.empty();
}

bool CUsbIspProgrammer::Claim(std::string& strWhy)
{
    if (m_nClaims > 0)
    {
        ++m_nClaims;
        return true;
    }
    m_strFault.clear();
    m_eepromBlock.clear();
    if (!m_device.Open(m_pfnIds(), m_pszName, m_strWhich, strWhy))
        return false;
    m_nClaims = 1;
    return true;
}

unsigned CUsbIspProgrammer::TargetClockKhz() const
{
    return m_settings.m_nTargetClockKhz ? m_settings.m_nTargetClockKhz
                                        : m_settings.m_pPart->timing.nDefaultClockKhz;
}

BYTE CUsbIspProgrammer::EepromByte(const CByteMemory& memory, unsigned nAddress, std::size_t nBlockBytes,
                                   const std::function<void()>& fnSpeedUp,
                                   const std::function<bool(unsigned nFirst, BYTE* pBytes, std::size_t nBytes)>& fnRead)
{
    if (m_eepromBlock.empty() || nAddress < m_nEepromBlockStart ||
        nAddress >= m_nEepromBlockStart + m_eepromBlock.size())
    {
        m_eepromBlock.clear();
        fnSpeedUp();
        const unsigned nSize = memory.pfnSize(*m_settings.m_pPart);
        if (nAddress >= nSize || !m_strFault.empty())
            return 0;
        std::vector<BYTE> block(std::min<std::size_t>(nBlockBytes, nSize - nAddress));
        if (!Ok(fnRead(nAddress, block.data(), block.size())))
            return 0;
        m_eepromBlock = std::move(block);
        m_nEepromBlockStart = nAddress;
    }
    return m_eepromBlock[nAddress - m_nEepromBlockStart];
}

bool CUsbIspProgrammer::FlashAhead(std::uint32_t nByte, std::size_t nBytes, std::uint32_t nReach,
                                   std::size_t nAheadBytes,
                                   const std::function<bool(std::uint32_t nFirst, BYTE* pBytes, std::size_t nBytes)>& fnRead,
                                   const std::function<bool(BYTE* pCheck)>& fnCheck)
{
    const std::uint32_t nHeld = static_cast<std::uint32_t>(m_flashRead.size());
    const bool bWithin = !m_flashRead.empty() && nByte >= m_nFlashReadStart && nByte <= m_nFlashReadStart + nHeld;
    if (bWithin && nByte + nBytes <= m_nFlashReadStart + nHeld)
        return true;
    // The bytes still ahead are kept, and the read goes on after them.
    std::vector<BYTE> read;
    std::uint32_t nFrom = nByte;
    if (bWithin)
    {
        read.assign(m_flashRead.begin() + (nByte - m_nFlashReadStart), m_flashRead.end());
        nFrom = m_nFlashReadStart + nHeld;
    }
    m_flashRead.clear();
    const auto nAhead = static_cast<std::uint32_t>(nAheadBytes);
    const std::uint32_t nWanted = nByte + static_cast<std::uint32_t>(nBytes);
    const std::uint32_t nEnd = std::max(nWanted, std::min(nReach, nFrom + nAhead));
    read.resize(nEnd - nByte);
    BYTE abyCheck[4] = {};
    if (!Ok(fnRead(nFrom, read.data() + (nFrom - nByte), nEnd - nFrom)) || !Ok(fnCheck(abyCheck)))
        return false;
    std::copy_n(abyCheck, 4, m_abyReadCheck);
    m_flashRead = std::move(read);
    m_nFlashReadStart = nByte;
    return true;
}

bool CUsbIspProgrammer::AnsweredFromReadAhead(const BYTE* pSend, BYTE* pReceive) const
{
    if (pSend[0] != Isp::kAccess || pSend[1] != Isp::kEcho || m_flashRead.empty())
        return false;
    std::copy_n(m_abyReadCheck, 4, pReceive);
    return true;
}

void CUsbIspProgrammer::WaitAfterReset()
{
    m_sleep.SleepNs(CSerialLink::DatasheetWaitNs(m_settings.m_pPart->timing.nResetToEnableUs));
}
