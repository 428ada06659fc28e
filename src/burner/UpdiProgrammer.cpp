#include "UpdiProgrammer.h"

#include "HexText.h"
#include "UpdiParts.h"

#include <algorithm>
#include <cstring>

namespace
{
// Every UPDI part has its signature at the same place, so it can be read
// before the part is known.
constexpr std::uint32_t kSignatureBase = kUpdiParts[0].nSignatureBase;
static_assert(std::ranges::all_of(kUpdiParts, [](const CUpdiPart& part) { return part.nSignatureBase == kSignatureBase; }));
// The SIB's bytes 8..10: the NVM controller, "P:0".
constexpr std::size_t kSibNvm = 8;

std::string SignatureText(const std::array<std::uint8_t, 3>& aby)
{
    return HexByte(aby[0]) + " " + HexByte(aby[1]) + " " + HexByte(aby[2]);
}
}  // namespace

CUpdiProgrammer::CUpdiProgrammer(std::string strDevice, unsigned nBaud)
    : m_strDevice(std::move(strDevice)), m_nBaud(nBaud), m_link(m_serial)
{
    m_caps.bWaitsOutPageWrites = true;
    m_caps.bMemoryMap = true;
    m_caps.bSpeaksIsp = false;
    m_caps.pszWho = "The SerialUPDI adapter";
}

bool CUpdiProgrammer::Fail(const std::string& strWhy)
{
    if (m_strFault.empty())
        m_strFault = strWhy;
    return false;
}

bool CUpdiProgrammer::Claim(std::string& strWhy)
{
    if (m_nClaims > 0)
    {
        ++m_nClaims;
        return true;
    }
    m_strFault.clear();
    if (!m_serial.Open(m_strDevice, m_nBaud, strWhy))
        return false;
    ++m_nClaims;
    return true;
}

std::string CUpdiProgrammer::Release()
{
    if (m_nClaims == 0 || --m_nClaims > 0)
        return "";
    ReleaseTarget();
    m_serial.Close();
    return "";
}

int CUpdiProgrammer::ProgrammingEnable()
{
    m_bLocked = false;
    m_pPart = nullptr;
    m_abySignature = {};
    if (!m_link.Connect() || !m_link.ReadSib(m_abySib))
    {
        LinkFailed();
        return 0;
    }
    m_bConnected = true;
    if (std::memcmp(m_abySib.data() + kSibNvm, "P:0", 3) != 0 && std::memcmp(m_abySib.data() + kSibNvm, "P:2", 3) != 0)
    {
        const std::string strNvm(m_abySib.begin() + kSibNvm, m_abySib.begin() + kSibNvm + 3);
        Fail("The chip's NVM controller is " + strNvm +
             " (P:3 an AVR EA, P:4 an AVR DU, P:5 an AVR EB): this programmer writes the NVM P:0 of the tinyAVR "
             "and megaAVR 0-series and the P:2 of the AVR DA, DB and DD only; use avrdude -c serialupdi for it.");
        return 0;
    }
    return EnterAndIdentify() ? 1 : 0;
}

bool CUpdiProgrammer::EnterAndIdentify()
{
    m_bLocked = false;
    m_pPart = nullptr;
    if (!m_link.EnterProgramming())
    {
        if (m_link.LastFault() != CUpdiLink::Fault::Locked)
            return LinkFailed();
        m_bLocked = true;
    }
    if (!m_link.LoadBlock(kSignatureBase, m_abySignature))
        return LinkFailed();
    m_pPart = m_bLocked ? nullptr : FindUpdiPartBySignature(m_abySignature);
    if (m_pPart)
        m_link.SetNvmMap({.nNvmCtrlBase = m_pPart->nNvmCtrlBase,
                          .nPageWriteUs = m_pPart->timing.nPageWriteUs,
                          .nPageEraseWriteUs = m_pPart->timing.nPageEraseUs + m_pPart->timing.nPageWriteUs,
                          .nEepromWriteUs = m_pPart->timing.nEepromWriteUs,
                          .bP2 = m_pPart->nvm == UpdiNvm::P2,
                          .b24BitAddresses = m_pPart->nFlashBase + m_pPart->nFlashBytes > 0x10000});
    return true;
}

void CUpdiProgrammer::ReleaseTarget()
{
    if (!m_bConnected)
        return;
    m_bConnected = false;
    // A chip that has gone silent cannot be released; what it said is told already.
    if (!m_link.Leave() && m_strFault.empty())
        LinkFailed();
}

int CUpdiProgrammer::ExchangeInstruction(const BYTE*, BYTE* pReceive)
{
    std::fill(pReceive, pReceive + 4, 0x00);
    Fail("A UPDI chip takes no serial programming instructions.");
    return 0;
}

void CUpdiProgrammer::ChipErase()
{
    if (!m_bConnected || !m_strFault.empty())
        return;
    if (m_bLocked)
    {
        if (m_link.EraseLockedChip())
            EnterAndIdentify();
        else
            LinkFailed();
        return;
    }
    if (!m_link.ChipErase())
        LinkFailed();
}

bool CUpdiProgrammer::Address(MappedMemory memory, std::uint32_t nOffset, std::size_t nBytes, std::uint32_t& nAddress)
{
    if (!m_strFault.empty())
        return false;
    if (m_bLocked)
        return Fail("The chip is locked: its memories read as 00 and take no write until a chip erase opens it.");
    if (!m_pPart)
        return Fail("The signature " + SignatureText(m_abySignature) + " names no UPDI part this programmer knows.");
    const CUpdiPart& part = *m_pPart;
    std::uint32_t nBase = 0;
    std::uint32_t nSize = 0;
    switch (memory)
    {
    case MappedMemory::Flash:
        nBase = part.nFlashBase, nSize = part.nFlashBytes;
        break;
    case MappedMemory::Eeprom:
        nBase = part.nEepromBase, nSize = part.nEepromBytes;
        break;
    case MappedMemory::UserRow:
        nBase = part.nUserRowBase, nSize = part.nUserRowBytes;
        break;
    case MappedMemory::Fuses:
        nBase = part.nFuseBase, nSize = part.nFuseBytes;
        break;
    case MappedMemory::Lock:
        nBase = part.nLockBase, nSize = part.nLockBytes;
        break;
    case MappedMemory::Signature:
    case MappedMemory::Sib:
        return Fail("The signature and the SIB are read only.");
    }
    if (nOffset > nSize || nBytes > nSize - nOffset)
        return Fail("An address past the end of the " + std::string(part.pszName) + "'s memory was asked for.");
    nAddress = nBase + nOffset;
    return true;
}

bool CUpdiProgrammer::ReadMemoryBlock(MappedMemory memory, std::uint32_t nOffset, std::span<BYTE> aby)
{
    if (memory == MappedMemory::Sib || memory == MappedMemory::Signature)
    {
        const std::span<const BYTE> from = memory == MappedMemory::Sib ? std::span<const BYTE>(m_abySib)
                                                                       : std::span<const BYTE>(m_abySignature);
        if (!m_bConnected || nOffset > from.size() || aby.size() > from.size() - nOffset)
            return Fail("The SIB and the signature are read when the chip first answers.");
        std::copy_n(from.begin() + nOffset, aby.size(), aby.begin());
        return true;
    }
    std::uint32_t nAddress = 0;
    if (!Address(memory, nOffset, aby.size(), nAddress))
        return false;
    return m_link.LoadBlock(nAddress, aby) || LinkFailed();
}

bool CUpdiProgrammer::WriteMemoryBlock(MappedMemory memory, std::uint32_t nOffset, std::span<const BYTE> aby,
                                       bool bErased)
{
    std::uint32_t nAddress = 0;
    if (!Address(memory, nOffset, aby.size(), nAddress))
        return false;
    const CUpdiPart& part = *m_pPart;
    switch (memory)
    {
    case MappedMemory::Flash:
        if (nOffset % part.nFlashPageBytes != 0 || aby.size() % part.nFlashPageBytes != 0)
            return Fail("The flash is written in whole pages.");
        for (std::size_t n = 0; n < aby.size(); n += part.nFlashPageBytes)
            if (!m_link.WriteFlashPage(nAddress + static_cast<std::uint32_t>(n), aby.subspan(n, part.nFlashPageBytes),
                                       !bErased))
                return LinkFailed();
        return true;
    case MappedMemory::Eeprom:
    case MappedMemory::UserRow: {
        if (part.nvm == UpdiNvm::P2 && memory == MappedMemory::UserRow)
        {
            // On P:2 the user row is flash: the whole row erased and written, the bytes not given kept.
            std::vector<BYTE> abyRow(part.nUserRowBytes);
            if (!m_link.LoadBlock(part.nUserRowBase, abyRow))
                return LinkFailed();
            std::copy(aby.begin(), aby.end(), abyRow.begin() + nOffset);
            return m_link.WriteFlashPage(part.nUserRowBase, abyRow, true) || LinkFailed();
        }
        // Each page's share of the bytes, erased and written in one command (P:2's EEPROM: a byte each).
        const unsigned nPage = memory == MappedMemory::UserRow ? part.nUserRowBytes
                               : part.nEepromPageBytes   ? part.nEepromPageBytes
                                                         : part.nEepromBytes;
        for (std::size_t n = 0; n < aby.size();)
        {
            const std::size_t nChunk = std::min<std::size_t>(aby.size() - n, nPage - (nOffset + n) % nPage);
            if (!m_link.WriteEepromPage(nAddress + static_cast<std::uint32_t>(n), aby.subspan(n, nChunk)))
                return LinkFailed();
            n += nChunk;
        }
        return true;
    }
    case MappedMemory::Fuses:
    case MappedMemory::Lock:
        for (std::size_t n = 0; n < aby.size(); ++n)
            if (!m_link.WriteFuse(nAddress + static_cast<std::uint32_t>(n), aby[n]))
                return LinkFailed();
        return true;
    case MappedMemory::Signature:
    case MappedMemory::Sib:
        break;
    }
    return false;
}
