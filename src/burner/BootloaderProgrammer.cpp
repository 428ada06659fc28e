#include "BootloaderProgrammer.h"

#include "IspInstructions.h"
#include "Memories.h"
#include "Parts.h"
#include "Stk500v1Protocol.h"

#include <algorithm>

namespace
{
// optiboot gives its own major version (4 on the Uno's, up to 8) as the
// software major; ATmegaBOOT gives 1 (its version 1.16).
constexpr std::uint8_t kFirstOptibootMajor = 2;
// A bootloader waits about a second after its last byte, then starts the
// application: a sync older than this is done again.
constexpr auto kStillListening = std::chrono::milliseconds(500);

constexpr const char* kUseIsp = "use an ISP programmer (--port usbasp, --port arduinoisp:DEVICE, a cable on the "
                                "parallel port, FTDI or GPIO)";

// The bootloader answers a page's PROG_PAGE once it has written it, and
// READ_SIGN with its own word: it speaks no ISP to the chip.
constexpr CProgrammerCaps kBootloaderCaps{false, true, false, false, true, "The bootloader", kUseIsp, false};
}  // namespace

CBootloaderProgrammer::CBootloaderProgrammer(std::string strDevice, unsigned nBaud, const CPart* const& rpPart,
                                             CStk500v1Link::Wait wait)
    : m_strDevice(std::move(strDevice)), m_nBaud(nBaud), m_rpPart(rpPart),
      m_link(m_device, CStk500v1Link::Peer::Bootloader, std::move(wait)), m_caps(kBootloaderCaps)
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
        self.Connect();
    return m_caps;
}

bool CBootloaderProgrammer::Connect()
{
    const bool bListening = std::chrono::steady_clock::now() - m_lastByte < kStillListening;
    if (m_bInSync && bListening)
        return true;
    // One that has stopped listening runs the application: no LEAVE_PROGMODE for it.
    m_bInSync = m_bInSync && bListening;
    Disconnect();
    m_strFault.clear();
    m_strConnectFault.clear();
    if (!m_device.Open(m_strDevice, m_nBaud))
    {
        m_strConnectFault = "Error! " + m_device.Fault();
        return false;
    }
    std::uint8_t byMajor = 0;
    if (!m_link.Sync() || !m_link.GetParameter(Stk500v1::kParmSoftwareMajor, byMajor))
    {
        m_strConnectFault = "Error! " + m_link.Fault();
        Disconnect();
        return false;
    }
    const bool bOptiboot = byMajor >= kFirstOptibootMajor;
    m_strName = bOptiboot ? "optiboot" : "ATmegaBOOT";
    m_caps.bEeprom = !bOptiboot;
    m_bInSync = true;
    m_bSignatureRead = false;
    m_lastByte = std::chrono::steady_clock::now();
    return true;
}

void CBootloaderProgrammer::Disconnect()
{
    if (m_device.IsOpen())
    {
        // Out of the bootloader: it starts the application.
        if (m_bInSync && m_strFault.empty())
            m_link.LeaveProgmode();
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
        m_strFault = "Error! " + m_link.Fault();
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
    if (!m_strConnectFault.empty() || !Connect())
    {
        strWhy = m_strConnectFault;
        m_strConnectFault.clear();
        return false;
    }
    m_strFault.clear();
    m_link.SetFlashBytes(m_rpPart ? m_rpPart->nFlashBytes : 0);
    if (!Check(m_link.EnterProgmode()))
    {
        strWhy = m_strFault;
        m_strFault.clear();
        Disconnect();
        return false;
    }
    ++m_nClaims;
    return true;
}

std::string CBootloaderProgrammer::Release()
{
    if (m_nClaims == 0 || --m_nClaims > 0)
        return "";
    const std::string strFault = m_strFault;
    Disconnect();
    m_strFault.clear();
    return strFault;
}

BYTE CBootloaderProgrammer::ReadMemoryByte(const CByteMemory& memory, unsigned nAddress)
{
    switch (memory.memory)
    {
    case ByteMemory::Signature:
        if (!m_bSignatureRead && m_strFault.empty())
            m_bSignatureRead = Check(m_link.ReadSignature(m_abySignature));
        return m_bSignatureRead && nAddress < m_abySignature.size() ? m_abySignature[nAddress] : 0x00;
    case ByteMemory::Eeprom:
    {
        // The address travels in words: the even byte's block holds both.
        std::array<std::uint8_t, 2> aby{0xFF, 0xFF};
        if (m_caps.bEeprom && m_strFault.empty())
            Check(m_link.ReadBlock(CStk500v1Link::Memory::Eeprom, nAddress & ~1u, aby));
        return aby[nAddress & 1u];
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
    // A byte alone cannot go at an odd address: its even neighbour is read
    // and written back with it.
    std::array<std::uint8_t, 2> aby{0xFF, 0xFF};
    const unsigned nEven = nAddress & ~1u;
    if (!Check(m_link.ReadBlock(CStk500v1Link::Memory::Eeprom, nEven, aby)))
        return;
    aby[nAddress & 1u] = byValue;
    Check(m_link.WriteBlock(CStk500v1Link::Memory::Eeprom, nEven, aby));
}

int CBootloaderProgrammer::ExchangeInstruction(const BYTE* pSend, BYTE* pReceive)
{
    // The bootloader runs no ISP instruction: Programming Enable is the check
    // that it still answers (it does while no frame failed), a write it has
    // finished before its answer is never busy.
    std::fill(pReceive, pReceive + 4, BYTE{0});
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
    bytes.assign(2u * (nEndWord - nFirstWord), 0xFF);
    // One block from the first word wanted to the last: a gap inside it
    // costs less read than a LOAD_ADDRESS.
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
        Check(m_link.ReadBlock(CStk500v1Link::Memory::Flash, 2ul * nFrom,
                               {bytes.data() + 2u * (nFrom - nFirstWord), 2u * (nTo - nFrom)}));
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
    std::array<std::uint8_t, 2> aby{0xFF, 0xFF};
    if (m_strFault.empty())
        Check(m_link.ReadBlock(CStk500v1Link::Memory::Flash, nByte & ~1u, aby));
    return aby[nByte & 1u];
}

void CBootloaderProgrammer::WriteFlashPage(std::uint32_t nPageByte, const BYTE* pBytes, std::uint32_t nBytes)
{
    if (m_strFault.empty())
        Check(m_link.WriteBlock(CStk500v1Link::Memory::Flash, nPageByte, {pBytes, nBytes}));
}
