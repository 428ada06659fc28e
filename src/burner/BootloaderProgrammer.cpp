#include "BootloaderProgrammer.h"

#include "IspInstructions.h"
#include "Memories.h"
#include "Parts.h"

#include <algorithm>

namespace
{
constexpr const char* kUseIsp = "use an ISP programmer (--port usbasp, --port arduinoisp:DEVICE, a cable on the "
                                "parallel port, FTDI or GPIO)";

// The bootloader answers a page's write, and an EEPROM block's, once it has
// written it, and the signature with its own word: it speaks no ISP to the chip.
constexpr CProgrammerCaps kBootloaderCaps{.bChipErase = false,
                                          .bFuses = false,
                                          .bLock = false,
                                          .bWaitsOutPageWrites = true,
                                          .pszWho = "The bootloader",
                                          .pszInstead = kUseIsp,
                                          .bWaitsOutEepromWrites = true,
                                          .bSpeaksIsp = false};
}  // namespace

CBootloaderProgrammer::CBootloaderProgrammer(const CPart* const& rpPart, std::chrono::milliseconds listening)
    : m_rpPart(rpPart), m_listening(listening), m_caps(kBootloaderCaps)
{
}

const CProgrammerCaps& CBootloaderProgrammer::Caps() const
{
    // Whether it reaches the EEPROM is known once it has said which it is
    // (the first time it is asked);
    // asking opens the port and syncs, which the claim that follows keeps.
    // A failed sync is told by that claim, not here.
    auto& self = const_cast<CBootloaderProgrammer&>(*this);
    if (m_strName.empty() && m_nClaims == 0 && self.m_strConnectFault.empty())
        self.Open();
    return m_caps;
}

bool CBootloaderProgrammer::Open()
{
    const bool bListening = std::chrono::steady_clock::now() - m_lastByte < m_listening;
    if (m_bInSync && bListening)
        return true;
    // One that has stopped listening runs the application: no leaving for it.
    m_bInSync = m_bInSync && bListening;
    Close();
    m_strFault.clear();
    m_strConnectFault.clear();
    m_eepromBlock.clear();
    m_eepromPending.clear();
    std::string strName;
    bool bEeprom = false;
    if (!Connect(strName, bEeprom))
    {
        m_strConnectFault = "Error! " + LinkFault();
        Close();
        return false;
    }
    m_strName = strName;
    m_caps.bEeprom = bEeprom;
    m_bInSync = true;
    m_bSignatureRead = false;
    m_lastByte = std::chrono::steady_clock::now();
    return true;
}

void CBootloaderProgrammer::Close()
{
    if (m_device.IsOpen())
    {
        if (m_bInSync && m_strFault.empty())
            Leave();
        m_device.Close();
    }
    m_bInSync = false;
}

bool CBootloaderProgrammer::Check(bool bOk)
{
    if (bOk)
    {
        m_lastByte = std::chrono::steady_clock::now();
        return true;
    }
    if (m_strFault.empty())
        m_strFault = "Error! " + LinkFault();
    return false;
}

bool CBootloaderProgrammer::Claim(std::string& strWhy)
{
    if (m_nClaims > 0)
    {
        ++m_nClaims;
        return true;
    }
    // A sync that failed while the caps were asked for is this claim's answer.
    if (!m_strConnectFault.empty() || !Open())
    {
        strWhy = m_strConnectFault;
        m_strConnectFault.clear();
        return false;
    }
    m_strFault.clear();
    SetFlashBytes(m_rpPart ? m_rpPart->nFlashBytes : 0);
    if (!Check(EnterProgmode()))
    {
        strWhy = m_strFault;
        m_strFault.clear();
        Close();
        return false;
    }
    ++m_nClaims;
    return true;
}

std::string CBootloaderProgrammer::Release()
{
    if (m_nClaims == 0 || --m_nClaims > 0)
        return "";
    FlushEeprom();
    const std::string strFault = m_strFault;
    Close();
    m_strFault.clear();
    return strFault;
}

BYTE CBootloaderProgrammer::ReadMemoryByte(const CByteMemory& memory, unsigned nAddress)
{
    FlushEeprom();
    switch (memory.memory)
    {
    case ByteMemory::Signature:
        if (!m_bSignatureRead && m_strFault.empty())
            m_bSignatureRead = Check(ReadSignature(m_abySignature));
        return m_bSignatureRead && nAddress < m_abySignature.size() ? m_abySignature[nAddress] : 0x00;
    case ByteMemory::Eeprom:
    {
        if (!m_caps.bEeprom || !m_strFault.empty())
            return 0xFF;
        if (m_eepromBlock.empty() || nAddress < m_nEepromBlockStart ||
            nAddress >= m_nEepromBlockStart + m_eepromBlock.size())
        {
            // A block from the even byte on: an operation reads on from there.
            const unsigned nFirst = nAddress & ~1u;
            const unsigned nEnd = m_rpPart ? std::max(m_rpPart->nEepromBytes, nFirst + 2) : nFirst + 2;
            std::vector<std::uint8_t> block(std::min(EepromBlockBytes(), nEnd - nFirst), 0xFF);
            m_eepromBlock.clear();
            if (!Check(ReadBlock(Memory::Eeprom, nFirst, block)))
                return 0xFF;
            m_eepromBlock = std::move(block);
            m_nEepromBlockStart = nFirst;
        }
        return m_eepromBlock[nAddress - m_nEepromBlockStart];
    }
    default:
        // Fuses, lock and calibration are out of its reach: the operations
        // that need them are refused by the caps; the burner's reads of the
        // fuses around every operation see them unchanged.
        return 0xFF;
    }
}

void CBootloaderProgrammer::WriteMemoryByte(const CByteMemory& memory, unsigned nAddress, BYTE byValue)
{
    if (memory.memory != ByteMemory::Eeprom || !m_caps.bEeprom || !m_strFault.empty())
        return;
    if (!m_eepromPending.empty() && (nAddress != m_nEepromPendingStart + m_eepromPending.size() ||
                                     m_eepromPending.size() + 2 > EepromBlockBytes()))
        FlushEeprom();
    if (m_eepromPending.empty())
        m_nEepromPendingStart = nAddress;
    m_eepromPending.push_back(byValue);
}

bool CBootloaderProgrammer::FlushEeprom()
{
    if (m_eepromPending.empty())
        return true;
    std::vector<std::uint8_t> aby = std::move(m_eepromPending);
    m_eepromPending.clear();
    unsigned nFirst = m_nEepromPendingStart;
    if (!m_strFault.empty())
        return false;
    if (EepromInWords())
    {
        // The address travels in words: a run from an odd byte, or to one,
        // takes its even neighbour along, read and written back as it is.
        if (nFirst % 2 != 0)
        {
            const BYTE byBefore = ReadMemoryByte(ByteMemoryRow(ByteMemory::Eeprom), nFirst - 1);
            aby.insert(aby.begin(), byBefore);
            --nFirst;
        }
        if (aby.size() % 2 != 0)
            aby.push_back(ReadMemoryByte(ByteMemoryRow(ByteMemory::Eeprom), nFirst + static_cast<unsigned>(aby.size())));
        if (!m_strFault.empty())
            return false;
    }
    if (!Check(WriteBlock(Memory::Eeprom, nFirst, aby)))
        return false;
    KeepInBlock(nFirst, aby);
    return true;
}

void CBootloaderProgrammer::KeepInBlock(unsigned nAddress, std::span<const std::uint8_t> aby)
{
    for (std::size_t i = 0; i < aby.size(); ++i)
        if (nAddress + i >= m_nEepromBlockStart && nAddress + i < m_nEepromBlockStart + m_eepromBlock.size())
            m_eepromBlock[nAddress + i - m_nEepromBlockStart] = aby[i];
}

int CBootloaderProgrammer::ExchangeInstruction(const BYTE* pSend, BYTE* pReceive)
{
    // The bootloader runs no ISP instruction: Programming Enable is the check
    // that it still answers (it does while no frame failed), a write it has
    // finished before its answer is never busy.
    std::fill(pReceive, pReceive + 4, BYTE{0});
    FlushEeprom();
    if (pSend[0] == Isp::ProgrammingEnable[0] && pSend[1] == Isp::ProgrammingEnable[1] && m_strFault.empty())
    {
        pReceive[1] = pSend[0];
        pReceive[Isp::kEchoIndex] = Isp::kEcho;
    }
    return 1;
}

bool CBootloaderProgrammer::ReadFlashWords(unsigned nFirstWord, unsigned nEndWord, std::vector<BYTE>& bytes,
                                           const std::function<bool(unsigned nWord)>& fnWanted, BYTE* pCheck)
{
    FlushEeprom();
    bytes.assign(2u * (nEndWord - nFirstWord), 0xFF);
    // One block from the first word wanted to the last: a gap inside it
    // costs less read than a new address.
    unsigned nFrom = nFirstWord;
    unsigned nTo = nEndWord;
    if (fnWanted)
    {
        while (nFrom < nTo && !fnWanted(nFrom))
            ++nFrom;
        while (nTo > nFrom && !fnWanted(nTo - 1))
            --nTo;
    }
    if (nFrom == nTo)
        return false;
    if (m_strFault.empty())
        Check(ReadBlock(Memory::Flash, 2ul * nFrom, {bytes.data() + 2u * (nFrom - nFirstWord), 2u * (nTo - nFrom)}));
    if (fnWanted)
        for (unsigned nWord = nFrom; nWord < nTo; ++nWord)
            if (!fnWanted(nWord))
                bytes[2u * (nWord - nFirstWord)] = bytes[2u * (nWord - nFirstWord) + 1] = 0xFF;
    if (pCheck)
        ExchangeInstruction(Isp::ProgrammingEnable.data(), pCheck);
    return true;
}

BYTE CBootloaderProgrammer::ReadFlashByte(std::uint32_t nByte)
{
    FlushEeprom();
    std::array<std::uint8_t, 2> aby{0xFF, 0xFF};
    if (m_strFault.empty())
        Check(ReadBlock(Memory::Flash, nByte & ~1u, aby));
    return aby[nByte & 1u];
}

void CBootloaderProgrammer::WriteFlashPage(std::uint32_t nPageByte, const BYTE* pBytes, std::uint32_t nBytes)
{
    FlushEeprom();
    if (m_strFault.empty())
        WritePage(nPageByte, {pBytes, nBytes});
}
