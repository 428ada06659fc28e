#include "ArduinoIspProgrammer.h"

#include "IspInstructions.h"
#include "Memories.h"
#include "Panel.h"
#include "Parts.h"
#include "SerialLink.h"
#include "Sleep.h"
#include "Stk500v1Protocol.h"
#include "UsbIsp.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace
{
using Memory = CStk500v1Link::Memory;

// The flash read ahead of the page asked for, when the whole page is wanted:
// four of the sketch's largest blocks, and one check that the chip answers
// after them.
constexpr std::size_t kReadAheadBytes = 4 * Stk500v1::kMaxBlockBytes;
// A block never crosses a 128 KB boundary: the extended address changes there.
constexpr std::uint32_t kHalfBytes = 0x20000;

// The sketch's SCK: its SPI_CLOCK of 1 MHz / 6, which the SPI unit of a
// 16 MHz Arduino rounds down to 16 MHz / 128. A chip takes an SCK phase of
// at least two of its clocks: four clocks a period.
constexpr unsigned kSketchSckKhz = 125;
constexpr unsigned kSlowestTargetKhz = 4 * kSketchSckKhz;

constexpr const char* kSlowTarget =
    "The target clock is %u kHz: the ArduinoISP sketch clocks SCK itself at about %u kHz on a 16 MHz Arduino, "
    "whatever the target clock, and a chip needs at least %u kHz for it. If the chip does not answer, lower "
    "SPI_CLOCK in the sketch and upload it again.";

constexpr const char* kNotTheSketch =
    "The board on %s answers at %u baud, but not as the ArduinoISP sketch: asked for its programming mode it says "
    "%02X, where the sketch says 53 ('S', serial). That is a bootloader, the board's own (optiboot, or the older "
    "ones: those of the ATmega168 boards run at 19200). Check first that ArduinoISP is uploaded to the Arduino (the "
    "IDE's examples, 11.ArduinoISP) and runs; to upload through the bootloader itself instead, use --port "
    "arduino:%s@%u.";

constexpr const char* kNoAnswer =
    "The target does not answer through the ArduinoISP sketch on %s: its signature's first byte reads %02X. Check "
    "first the wiring: the Arduino's pin 10 to the target's RESET, 11 to MOSI, 12 to MISO and 13 to SCK (on an Uno "
    "or a Nano; on a Mega or a Leonardo MOSI, MISO and SCK are on its ICSP header), and GND joined. Then the "
    "target's power, and its clock: the sketch clocks SCK itself, whatever --target-clock says, at about %u kHz on "
    "a 16 MHz Arduino (its SPI_CLOCK of 1 MHz / 6, rounded down by the SPI unit), so a chip clocked below about "
    "%u kHz (one on its 128 kHz oscillator) misses the bits: lower SPI_CLOCK in the sketch and upload it again.";

CStk500v1Device DeviceOf(const CPart& part)
{
    CStk500v1Device device;
    device.nFlashPageBytes = part.nPageBytes;
    device.nEepromBytes = part.nEepromBytes;
    device.nFlashBytes = part.nFlashBytes;
    return device;
}
}  // namespace

CArduinoIspProgrammer::CArduinoIspProgrammer(std::string strDevice, unsigned nBaud, const CSerialLink& settings,
                                             CSleep& sleep, CPanel& panel)
    : m_strDevice(std::move(strDevice)), m_nBaud(nBaud), m_settings(settings), m_sleep(sleep), m_panel(panel),
      m_link(m_device, CStk500v1Link::Peer::ArduinoIsp)
{
}

std::string CArduinoIspProgrammer::NoAnswerText(const std::string& strPort, BYTE byRead)
{
    char szText[1024];
    std::snprintf(szText, sizeof szText, kNoAnswer, strPort.c_str(), byRead, kSketchSckKhz, kSlowestTargetKhz);
    return szText;
}

bool CArduinoIspProgrammer::Ok(bool bDone)
{
    if (!bDone && m_strFault.empty())
        m_strFault = m_link.Fault();
    m_bLinkFailed = m_bLinkFailed || !bDone;
    return bDone && m_strFault.empty();
}

void CArduinoIspProgrammer::Forget()
{
    m_flashRead.clear();
    m_eepromBlock.clear();
    m_nEepromWritten = -1;
}

bool CArduinoIspProgrammer::Claim(std::string& strWhy)
{
    if (m_nClaims > 0)
    {
        ++m_nClaims;
        return true;
    }
    m_strFault.clear();
    m_bLinkFailed = false;
    Forget();
    m_bProgramming = false;
    m_nHere = -1;
    m_nExtended = -1;
    m_pDevicePart = nullptr;
    // The open resets the Arduino: the sync's tries wait for its sketch to start.
    if (!m_device.Open(m_strDevice, m_nBaud))
    {
        strWhy = m_device.Fault();
        return false;
    }
    // A bootloader at this baud syncs as the sketch does: what it says it is tells them apart.
    std::uint8_t byMode = 0;
    if (!m_link.Sync() || !Ok(m_link.GetParameter(Stk500v1::kParmProgMode, byMode)) ||
        (byMode != Stk500v1::kProgModeSerial && NotTheSketch(byMode)) || !DeviceSet())
    {
        strWhy = m_strFault.empty() ? m_link.Fault() : m_strFault;
        m_strFault.clear();
        m_device.Close();
        return false;
    }
    m_nClaims = 1;
    // The SCK is the sketch's: a target clock too slow for it is said once, before anything is tried.
    if (const unsigned nKhz = m_settings.m_nTargetClockKhz; nKhz != 0 && nKhz < kSlowestTargetKhz && !m_bSlowToldOnce)
    {
        m_bSlowToldOnce = true;
        char szText[512];
        std::snprintf(szText, sizeof szText, kSlowTarget, nKhz, kSketchSckKhz, kSlowestTargetKhz);
        m_panel.Notice(szText);
    }
    return true;
}

std::string CArduinoIspProgrammer::Release()
{
    if (m_nClaims == 0 || --m_nClaims > 0)
        return "";
    ReleaseTarget();
    m_device.Close();
    return std::exchange(m_strFault, {});
}

bool CArduinoIspProgrammer::NotTheSketch(std::uint8_t byMode)
{
    char szText[1024];
    std::snprintf(szText, sizeof szText, kNotTheSketch, m_strDevice.c_str(), m_nBaud, byMode, m_strDevice.c_str(),
                  m_nBaud);
    m_strFault = szText;
    return true;
}

bool CArduinoIspProgrammer::DeviceSet()
{
    // The sketch takes the page size from SET_DEVICE to know where a page
    // ends: sent again once the part is known (AUTO learns it from the signature).
    const CPart* pPart = m_settings.m_pPart;
    if (pPart == m_pDevicePart)
        return m_strFault.empty();
    if (!Ok(m_link.SetDevice(DeviceOf(*pPart))))
        return false;
    m_pDevicePart = pPart;
    return true;
}

void CArduinoIspProgrammer::ResetTarget()
{
    if (!m_strFault.empty())
        return;
    Forget();
    // ENTER_PROGMODE is ignored while the sketch is in programming mode: out first, so that RESET is pulsed.
    if (m_bProgramming)
        ReleaseTarget();
    m_bProgramming = Ok(m_link.EnterProgmode());
    m_nHere = -1;
}

int CArduinoIspProgrammer::ProgrammingEnable()
{
    BYTE byRead = 0;
    if (m_bProgramming && ChipAnswers(byRead))
        return 1;
    ReleaseTarget();
    // A frame that failed is the cause, given back by the hold.
    if (m_strFault.empty())
        m_panel.MessageBox(NoAnswerText(m_strDevice, byRead));
    return 0;
}

void CArduinoIspProgrammer::ReleaseTarget()
{
    Forget();
    // Also after a chip that fell silent: the sketch lets go of its RESET.
    if (m_bProgramming && !m_bLinkFailed)
        Ok(m_link.LeaveProgmode());
    m_bProgramming = false;
}

void CArduinoIspProgrammer::PulseReset()
{
    // The sketch lets RESET go for the fuse write's wait, then pulses it and
    // enters programming mode again.
    ReleaseTarget();
    m_sleep.SleepNs(CSerialLink::DatasheetWaitNs(m_settings.m_pPart->timing.nWriteFuseUs));
    ResetTarget();
}

bool CArduinoIspProgrammer::Universal(const BYTE* pSend, BYTE& byAnswer)
{
    byAnswer = 0;
    if (!m_strFault.empty())
        return false;
    return Ok(m_link.Universal({pSend[0], pSend[1], pSend[2], pSend[3]}, byAnswer));
}

bool CArduinoIspProgrammer::ChipAnswers(BYTE& byRead)
{
    const Isp::Instruction send = ByteMemoryRow(ByteMemory::Signature).ReadAt(0);
    return Universal(send.data(), byRead) && byRead == m_settings.m_pPart->abySignature[0];
}

bool CArduinoIspProgrammer::CheckAnswer(BYTE* pReceive)
{
    std::fill_n(pReceive, 4, BYTE{0});
    BYTE byRead = 0;
    if (ChipAnswers(byRead))
    {
        pReceive[1] = Isp::kAccess;
        pReceive[Isp::kEchoIndex] = Isp::kEcho;
        return true;
    }
    // A chip that fell silent: what was read since is no chip's.
    if (m_strFault.empty())
        m_strFault = NoAnswerText(m_strDevice, byRead);
    return false;
}

int CArduinoIspProgrammer::ExchangeInstruction(const BYTE* pSend, BYTE* pReceive)
{
    std::fill_n(pReceive, 4, BYTE{0});
    if (!m_strFault.empty())
        return 0;
    if (pSend[0] == Isp::kAccess && pSend[1] == Isp::kEcho)
    {
        // The check that the chip answers, while the flash read ahead is
        // fresh: the check that followed its blocks answers it.
        if (!m_flashRead.empty())
        {
            std::copy_n(m_abyReadCheck, 4, pReceive);
            return 1;
        }
        return CheckAnswer(pReceive) ? 1 : 0;
    }
    if (!UsbIsp::ReadsOnly(pSend))
        Forget();
    if (!Universal(pSend, pReceive[Isp::kReadIndex]))
        return 0;
    if (pSend[0] == Isp::kLoadExtendedAddress)
        m_nExtended = pSend[2];
    return 1;
}

BYTE CArduinoIspProgrammer::ReadMemoryByte(const CByteMemory& memory, unsigned nAddress)
{
    BYTE byRead = 0;
    const Isp::Instruction send = memory.ReadAt(nAddress);
    // The poll of a byte just written reads that byte alone.
    if (memory.memory != ByteMemory::Eeprom || static_cast<long>(nAddress) == m_nEepromWritten)
    {
        Universal(send.data(), byRead);
        return byRead;
    }
    if (m_eepromBlock.empty() || nAddress < m_nEepromBlockStart ||
        nAddress >= m_nEepromBlockStart + m_eepromBlock.size())
    {
        // A block of the EEPROM from the even byte (the sketch takes its
        // address in words) to the end, as far as a READ_PAGE carries.
        m_eepromBlock.clear();
        m_nEepromWritten = -1;
        const unsigned nSize = memory.pfnSize(*m_settings.m_pPart);
        const unsigned nStart = nAddress & ~1u;
        if (nAddress >= nSize || !m_strFault.empty() || !DeviceSet())
            return 0;
        std::vector<BYTE> block(std::min<std::size_t>(Stk500v1::kMaxBlockBytes, nSize - nStart));
        const bool bRead = Ok(m_link.ReadBlock(Memory::Eeprom, nStart, block));
        // LOAD_ADDRESS has moved the sketch's address.
        m_nHere = -1;
        if (!bRead)
            return 0;
        m_eepromBlock = std::move(block);
        m_nEepromBlockStart = nStart;
    }
    return m_eepromBlock[nAddress - m_nEepromBlockStart];
}

void CArduinoIspProgrammer::WriteMemoryByte(const CByteMemory& memory, unsigned nAddress, BYTE byValue)
{
    // An EEPROM byte too: the sketch's own PROG_PAGE 'E' waits 45 ms after
    // each byte and reaches no odd address alone; the part's own wait, which
    // the operation keeps, is a tenth of that.
    Forget();
    BYTE byIgnored = 0;
    const Isp::Instruction send = memory.WriteAt(nAddress, byValue);
    if (Universal(send.data(), byIgnored) && memory.memory == ByteMemory::Eeprom)
        m_nEepromWritten = nAddress;
}

bool CArduinoIspProgrammer::FlashHalf(unsigned long nWord)
{
    const int nHalf = static_cast<int>(nWord >> 16);
    if (m_settings.m_pPart->nFlashBytes <= kHalfBytes || nHalf == m_nExtended)
        return m_strFault.empty();
    BYTE byIgnored = 0;
    if (!Universal(Isp::LoadExtendedAddress(static_cast<BYTE>(nHalf)).data(), byIgnored))
        return false;
    m_nExtended = nHalf;
    return true;
}

bool CArduinoIspProgrammer::FlashAt(unsigned long nWord)
{
    if (!FlashHalf(nWord))
        return false;
    const long nHere = static_cast<long>(nWord & 0xFFFF);
    if (nHere == m_nHere)
        return true;
    m_nHere = -1;
    if (!Ok(m_link.LoadAddress(static_cast<unsigned>(nHere))))
        return false;
    m_nHere = nHere;
    return true;
}

bool CArduinoIspProgrammer::ReadFlash(std::uint32_t nByte, std::size_t nBytes)
{
    m_flashRead.clear();
    if (!DeviceSet())
        return false;
    std::vector<BYTE> read(nBytes);
    for (std::size_t nDone = 0; nDone < nBytes;)
    {
        const std::uint32_t nAt = nByte + static_cast<std::uint32_t>(nDone);
        const std::size_t nBlock =
            std::min<std::size_t>({Stk500v1::kMaxBlockBytes, nBytes - nDone, kHalfBytes - nAt % kHalfBytes});
        if (!FlashAt(nAt / 2))
            return false;
        m_nHere = -1;
        if (!Ok(m_link.ReadPage(Memory::Flash, {read.data() + nDone, nBlock})))
            return false;
        // The sketch's address has counted on over the words read.
        m_nHere = static_cast<long>((nAt / 2 + nBlock / 2) & 0xFFFF);
        nDone += nBlock;
    }
    // The check rides after the blocks: once for all the pages they hold.
    if (!CheckAnswer(m_abyReadCheck))
        return false;
    m_flashRead = std::move(read);
    m_nFlashReadStart = nByte;
    return true;
}

bool CArduinoIspProgrammer::ReadFlashWords(unsigned nFirstWord, unsigned nEndWord, std::vector<BYTE>& bytes,
                                           const std::function<bool(unsigned nWord)>& fnWanted, BYTE* pCheck)
{
    bytes.assign(2u * (nEndWord > nFirstWord ? nEndWord - nFirstWord : 0), 0xFF);
    if (pCheck)
        std::fill_n(pCheck, 4, BYTE{0});
    // From the first word wanted to the last: a gap inside costs less than a
    // LOAD_ADDRESS and the frame of another block.
    unsigned nFrom = nFirstWord;
    unsigned nTo = nEndWord;
    if (fnWanted)
    {
        while (nFrom < nTo && !fnWanted(nFrom))
            ++nFrom;
        while (nTo > nFrom && !fnWanted(nTo - 1))
            --nTo;
    }
    if (nFrom >= nTo || !m_strFault.empty())
        return false;
    const std::uint32_t nByte = 2u * nFrom;
    const std::size_t nBytes = 2u * (nTo - nFrom);
    if (m_flashRead.empty() || nByte < m_nFlashReadStart || nByte + nBytes > m_nFlashReadStart + m_flashRead.size())
    {
        // The pages after a page wanted whole are most likely wanted too.
        const std::uint32_t nFlashBytes = m_settings.m_pPart->nFlashBytes;
        const bool bWhole = nFrom == nFirstWord && nTo == nEndWord;
        const std::size_t nRead =
            bWhole ? std::max(nBytes, std::min<std::size_t>(kReadAheadBytes, nFlashBytes > nByte ? nFlashBytes - nByte : 0))
                   : nBytes;
        if (!ReadFlash(nByte, nRead))
            return false;
    }
    const std::size_t nOffset = nByte - m_nFlashReadStart;
    for (unsigned nWord = nFrom; nWord < nTo; ++nWord)
        if (!fnWanted || fnWanted(nWord))
            std::copy_n(m_flashRead.begin() + static_cast<std::ptrdiff_t>(nOffset + 2u * (nWord - nFrom)), 2,
                        bytes.begin() + 2 * (nWord - nFirstWord));
    if (pCheck)
        std::copy_n(m_abyReadCheck, 4, pCheck);
    return true;
}

BYTE CArduinoIspProgrammer::ReadFlashByte(std::uint32_t nByte)
{
    BYTE byRead = 0;
    const unsigned long nWord = nByte / 2;
    const BYTE bySend[4] = {(nByte & 1u) ? Isp::kReadHigh : Isp::kReadLow, Isp::High(nWord & 0xFFFF),
                            Isp::Low(nWord & 0xFFFF), 0x00};
    // The extended address alone: the instruction carries the rest.
    if (FlashHalf(nWord))
        Universal(bySend, byRead);
    return byRead;
}

void CArduinoIspProgrammer::WriteFlashPage(std::uint32_t nPageByte, const BYTE* pBytes, std::uint32_t nBytes)
{
    m_flashRead.clear();
    if (!m_strFault.empty() || !DeviceSet())
        return;
    for (std::uint32_t nDone = 0; nDone < nBytes;)
    {
        const std::uint32_t nAt = nPageByte + nDone;
        const std::uint32_t nBlock = std::min<std::uint32_t>(Stk500v1::kMaxBlockBytes, nBytes - nDone);
        if (!FlashAt(nAt / 2))
            return;
        m_nHere = -1;
        // The sketch loads the words, writes the page with 4C and waits for it before it answers.
        if (!Ok(m_link.ProgramPage(Memory::Flash, {pBytes + nDone, nBlock})))
            return;
        m_nHere = static_cast<long>((nAt / 2 + nBlock / 2) & 0xFFFF);
        nDone += nBlock;
    }
}

void CArduinoIspProgrammer::ChipErase()
{
    BYTE abyReceive[4] = {};
    ExchangeInstruction(Isp::ChipErase.data(), abyReceive);
}
