#include "Stk500v2Link.h"

#include "HexText.h"
#include "Stk500v2Protocol.h"

namespace {

using namespace Stk500v2;

constexpr std::size_t kHeardLimit = 256;
constexpr std::size_t kShownBytes = 12;
constexpr std::size_t kSkipLimit = 64;

std::string HexBytes(std::span<const std::uint8_t> aby, std::size_t nLimit)
{
    std::string strText;
    for (std::size_t i = 0; i < aby.size() && i < nLimit; ++i)
        strText += (i == 0 ? "" : " ") + HexByte(aby[i]);
    if (aby.size() > nLimit)
        strText += " ...";
    return strText;
}

std::string StatusText(std::uint8_t byStatus)
{
    switch (byStatus)
    {
    case kStatusTimeout:
        return "80 (timeout)";
    case kStatusFailed:
        return "C0 (failed)";
    case kStatusChecksumError:
        return "C1 (checksum error)";
    case kStatusUnknown:
        return "C9 (unknown command)";
    default:
        return HexByte(byStatus);
    }
}

constexpr const char* kPressReset = "press the board's reset button just as the upload starts";

}  // namespace

CStk500v2Link::CStk500v2Link(CSerialDevice& port, Wait wait) : m_port(port), m_wait(std::move(wait)) {}

bool CStk500v2Link::Fail(const std::string& strText)
{
    m_strFault = strText;
    return false;
}

bool CStk500v2Link::PortFail()
{
    return Fail(m_port.Fault());
}

std::vector<std::uint8_t> CStk500v2Link::Frame(std::uint8_t bySequence, std::span<const std::uint8_t> abyBody)
{
    std::vector<std::uint8_t> aby{kMessageStart, bySequence, static_cast<std::uint8_t>(abyBody.size() >> 8),
                                  static_cast<std::uint8_t>(abyBody.size()), kToken};
    aby.insert(aby.end(), abyBody.begin(), abyBody.end());
    std::uint8_t byCheck = 0;
    for (std::uint8_t by : aby)
        byCheck ^= by;
    aby.push_back(byCheck);
    return aby;
}

void CStk500v2Link::PulseReset()
{
    // The board resets on DTR/RTS going active (through its capacitor); the
    // lines then stay active, as the peer leaves them.
    if (!m_port.SetDtrRts(false))
    {
        if (m_port.LastError() == CSerialDevice::Error::NoModemLines)
            m_bResetLines = false;
        return;
    }
    m_wait(m_timing.nResetLowUs);
    m_port.SetDtrRts(true);
    m_wait(m_timing.nResetSettleUs);
}

bool CStk500v2Link::Receive(std::vector<std::uint8_t>& abyAnswer, const char* szWhat, unsigned nFirstByteMs)
{
    // Bytes before the message start are the application's, or noise: kept
    // for the message, skipped.
    std::uint8_t by = 0;
    unsigned nWaitMs = nFirstByteMs;
    std::size_t nSkipped = 0;
    for (;;)
    {
        const int nGot = m_port.Read({&by, 1}, nWaitMs);
        if (nGot < 0)
            return PortFail();
        if (nGot == 0)
            return Fail(std::string("The bootloader did not answer ") + szWhat + " within " +
                        std::to_string(nWaitMs) + " ms" +
                        (nSkipped > 0 ? " (" + std::to_string(nSkipped) + " bytes came that start no answer)" : "") +
                        ": it stopped, or was reset (a serial monitor or another program on the port?).");
        if (by == kMessageStart)
            break;
        if (m_strHeard.size() < kHeardLimit)
            m_strHeard += static_cast<char>(by);
        // A sketch's output goes on without end: past a line or so of it, no
        // answer is coming.
        if (++nSkipped >= kSkipLimit)
            return Fail(std::string("The bootloader did not answer ") + szWhat + ": " + std::to_string(nSkipped) +
                        " bytes came that start no answer.");
        nWaitMs = nFirstByteMs;
    }
    std::uint8_t abyHead[4] = {};
    const int nHead = m_port.Read(abyHead, m_timing.nAnswerMs);
    if (nHead < 0)
        return PortFail();
    if (nHead != 4 || abyHead[3] != kToken)
        return Fail(std::string("The answer to ") + szWhat + " broke off or lacks its token 0E: 1B " +
                    HexBytes({abyHead, static_cast<std::size_t>(nHead)}, 4) + ".");
    const std::size_t nSize = static_cast<std::size_t>(abyHead[1]) << 8 | abyHead[2];
    abyAnswer.assign(nSize + 1, 0);
    const int nBody = m_port.Read(abyAnswer, m_timing.nAnswerMs);
    if (nBody < 0)
        return PortFail();
    if (static_cast<std::size_t>(nBody) != nSize + 1)
        return Fail(std::string("The answer to ") + szWhat + " broke off: " + std::to_string(nBody) + " of its " +
                    std::to_string(nSize + 1) + " bytes came.");
    std::uint8_t byCheck = kMessageStart;
    for (std::uint8_t b : abyHead)
        byCheck ^= b;
    for (std::size_t i = 0; i < nSize; ++i)
        byCheck ^= abyAnswer[i];
    if (byCheck != abyAnswer[nSize])
        return Fail(std::string("The answer to ") + szWhat + " has the checksum " + HexByte(abyAnswer[nSize]) +
                    " instead of " + HexByte(byCheck) + ": a noisy line, or the wrong baud.");
    abyAnswer.pop_back();
    if (abyHead[0] != m_bySequence)
        return Fail(std::string("The answer to ") + szWhat + " has the sequence number " + HexByte(abyHead[0]) +
                    " instead of " + HexByte(m_bySequence) + ": an answer to an earlier message came late.");
    return true;
}

bool CStk500v2Link::Exchange(std::span<const std::uint8_t> abyBody, std::vector<std::uint8_t>& abyAnswer,
                             const char* szWhat, unsigned nFirstByteMs)
{
    ++m_bySequence;
    if (!m_port.Write(Frame(m_bySequence, abyBody)))
        return PortFail();
    if (!Receive(abyAnswer, szWhat, nFirstByteMs))
        return false;
    if (abyAnswer.size() < 2)
        return Fail(std::string("The answer to ") + szWhat + " has no status.");
    if (abyAnswer[0] == kAnswerChecksumError)
        return Fail(std::string("The bootloader found the checksum of ") + szWhat + " wrong (" +
                    StatusText(abyAnswer[1]) + "): a noisy line, or the wrong baud.");
    if (abyAnswer[0] != abyBody[0])
        return Fail(std::string("The answer to ") + szWhat + " is for the command " + HexByte(abyAnswer[0]) +
                    " instead of " + HexByte(abyBody[0]) + ".");
    if (abyAnswer[1] != kStatusOk)
        return Fail(std::string("The bootloader could not do ") + szWhat + ": it answered " +
                    StatusText(abyAnswer[1]) + ".");
    return true;
}

bool CStk500v2Link::SignOn()
{
    m_heard = Heard::Nothing;
    m_strHeard.clear();
    m_strSignOn.clear();
    m_bResetLines = true;
    m_nNextFlash = -1;
    for (unsigned nTry = 0; nTry < m_timing.nSignOnTries; ++nTry)
    {
        // The bootloader listens only for a moment after a reset: every try
        // gets a reset of its own.
        PulseReset();
        std::string strDrained;
        if (m_port.Drain(m_timing.nQuietMs, m_timing.nSignOnAnswerMs, &strDrained) < 0)
            return PortFail();
        for (char ch : strDrained)
            if (m_strHeard.size() < kHeardLimit)
                m_strHeard += ch;
        static constexpr std::uint8_t kBody[] = {kSignOn};
        std::vector<std::uint8_t> abyAnswer;
        const std::size_t nHeardBefore = m_strHeard.size();
        if (Exchange(kBody, abyAnswer, "SIGN_ON", m_timing.nSignOnAnswerMs))
        {
            const std::size_t nLength = abyAnswer.size() > 2 ? abyAnswer[2] : 0;
            m_strSignOn.assign(abyAnswer.begin() + std::min<std::size_t>(3, abyAnswer.size()),
                               abyAnswer.begin() + std::min<std::size_t>(3 + nLength, abyAnswer.size()));
            m_heard = Heard::InSync;
            return true;
        }
        if (m_port.LastError() == CSerialDevice::Error::Vanished)
            return false;
        // A framed answer that failed is heard too: it counts as wrong bytes.
        if (m_strHeard.size() == nHeardBefore && m_strFault.find("did not answer") == std::string::npos)
            m_strHeard += static_cast<char>(kMessageStart);
    }
    m_heard = CStk500v1Link::Classify(m_strHeard);
    return Fail(NoSignOnText(m_heard, m_strHeard, m_port.Path(), m_port.Baud(), m_timing.nSignOnTries,
                             m_bResetLines));
}

std::string CStk500v2Link::NoSignOnText(Heard heard, const std::string& strHeard, const std::string& strPort,
                                        unsigned nBaud, unsigned nTries, bool bResetLines)
{
    std::string strText = "No sign-on from the STK500 v2 bootloader on " + strPort + " at " + std::to_string(nBaud) +
                          " baud after " + std::to_string(nTries) + " tries: ";
    const std::string strReset =
        bResetLines ? "The board was reset before each try. "
                    : "The board was not reset: the port has no DTR and RTS lines; " + std::string(kPressReset) + ". ";
    switch (heard)
    {
    case Heard::InSync:
    case Heard::Nothing:
        return strText + "nothing came back. " + strReset +
               "Check first that this is the board's port and that the baud is the bootloader's (the Mega 2560's "
               "runs at 115200), then that the chip has a bootloader at all (a chip programmed through ISP has none "
               "until one is burned), then that the board resets when the port opens.";
    case Heard::WrongBytes:
    {
        const std::span<const std::uint8_t> aby(reinterpret_cast<const std::uint8_t*>(strHeard.data()),
                                                strHeard.size());
        return strText + "the answer was " + HexBytes(aby, kShownBytes) +
               ", not a message that starts with 1B. Bytes that make no sense are most often the wrong baud (the "
               "Mega 2560's bootloader runs at 115200); check then that no other program (a serial monitor) holds "
               "the port, and that the board is a Mega 2560 (an Uno's bootloader speaks STK500 v1: arduino).";
    }
    case Heard::Text:
        return strText + "the board answered with text: \"" + strHeard.substr(0, 60) +
               "\". That is the sketch running on the chip, not its bootloader. " + strReset +
               "Check first that the board resets when the port opens, or " + kPressReset +
               "; a chip without a bootloader runs its sketch at once and needs one burned through ISP.";
    }
    return strText;
}

bool CStk500v2Link::GetParameter(std::uint8_t byParameter, std::uint8_t& byValue)
{
    const std::uint8_t aby[] = {kGetParameter, byParameter};
    std::vector<std::uint8_t> abyAnswer;
    if (!Exchange(aby, abyAnswer, "GET_PARAMETER", m_timing.nAnswerMs))
        return false;
    if (abyAnswer.size() < 3)
        return Fail("The answer to GET_PARAMETER holds no value.");
    byValue = abyAnswer[2];
    return true;
}

bool CStk500v2Link::EnterProgmode()
{
    std::vector<std::uint8_t> abyAnswer;
    return Exchange(kEnterProgmodeBody, abyAnswer, "ENTER_PROGMODE_ISP", m_timing.nAnswerMs);
}

bool CStk500v2Link::LeaveProgmode()
{
    std::vector<std::uint8_t> abyAnswer;
    return Exchange(kLeaveProgmodeBody, abyAnswer, "LEAVE_PROGMODE_ISP", m_timing.nAnswerMs);
}

bool CStk500v2Link::ChipErase()
{
    // The delay and the ISP instruction Chip Erase, for a programmer.
    static constexpr std::uint8_t aby[] = {kChipEraseIsp, 0x0A, 0x00, 0xAC, 0x80, 0x00, 0x00};
    std::vector<std::uint8_t> abyAnswer;
    if (Exchange(aby, abyAnswer, "CHIP_ERASE_ISP", m_timing.nAnswerMs))
        return true;
    if (abyAnswer.size() >= 2 && abyAnswer[0] == kChipEraseIsp && abyAnswer[1] == kStatusFailed)
        return Fail("The bootloader does not erase the chip (it answered CHIP_ERASE_ISP with C0, failed): "
                    "nothing was erased. Each page it writes is erased first; a page outside the file keeps its "
                    "old bytes. To erase the whole chip, use an ISP programmer.");
    return false;
}

bool CStk500v2Link::ReadSignature(std::array<std::uint8_t, 3>& abySignature)
{
    for (std::uint8_t i = 0; i < 3; ++i)
    {
        // The ISP instruction Read Signature Byte, its answer the 4th byte.
        const std::uint8_t aby[] = {kReadSignatureIsp, 0x04, kReadSignatureInstruction, 0x00, i, 0x00};
        std::vector<std::uint8_t> abyAnswer;
        if (!Exchange(aby, abyAnswer, "READ_SIGNATURE_ISP", m_timing.nAnswerMs))
            return false;
        if (abyAnswer.size() < 3)
            return Fail("The answer to READ_SIGNATURE_ISP holds no byte.");
        abySignature[i] = abyAnswer[2];
    }
    return true;
}

bool CStk500v2Link::LoadAddress(std::uint32_t nAddress)
{
    const std::uint8_t aby[] = {kLoadAddress, static_cast<std::uint8_t>(nAddress >> 24),
                                static_cast<std::uint8_t>(nAddress >> 16), static_cast<std::uint8_t>(nAddress >> 8),
                                static_cast<std::uint8_t>(nAddress)};
    std::vector<std::uint8_t> abyAnswer;
    return Exchange(aby, abyAnswer, "LOAD_ADDRESS", m_timing.nAnswerMs);
}

bool CStk500v2Link::WriteBlock(Memory memory, unsigned long nByteAddress, std::span<const std::uint8_t> aby)
{
    if (aby.empty() || aby.size() > kMaxBlockBytes)
        return Fail("An STK500 v2 block holds 1 to 256 bytes, not " + std::to_string(aby.size()) + ".");
    const bool bFlash = memory == Memory::Flash;
    if (bFlash && (aby.size() % 2 != 0 || nByteAddress % 2 != 0))
        return Fail("A flash block over STK500 v2 is whole words: an even address and an even size.");
    if (bFlash)
    {
        if (static_cast<long>(nByteAddress) != m_nNextFlash &&
            !LoadAddress(static_cast<std::uint32_t>(nByteAddress / 2) | (m_bExtended ? kExtendedAddressFlag : 0)))
            return false;
    }
    else if (!LoadAddress(static_cast<std::uint32_t>(nByteAddress)))
        return false;
    const std::uint8_t* pbyInstructions = bFlash ? kFlashInstructions : kEepromInstructions;
    std::vector<std::uint8_t> abyBody{bFlash ? kProgramFlashIsp : kProgramEepromIsp,
                                      static_cast<std::uint8_t>(aby.size() >> 8),
                                      static_cast<std::uint8_t>(aby.size()),
                                      kPageMode,
                                      kPageDelayMs,
                                      pbyInstructions[0],
                                      pbyInstructions[1],
                                      pbyInstructions[2],
                                      0x00,
                                      0x00};
    abyBody.insert(abyBody.end(), aby.begin(), aby.end());
    std::vector<std::uint8_t> abyAnswer;
    m_nNextFlash = -1;
    if (!Exchange(abyBody, abyAnswer, bFlash ? "PROGRAM_FLASH_ISP" : "PROGRAM_EEPROM_ISP", m_timing.nAnswerMs))
        return false;
    if (bFlash)
        m_nNextFlash = static_cast<long>(nByteAddress + aby.size());
    return true;
}

bool CStk500v2Link::ReadBlock(Memory memory, unsigned long nByteAddress, std::span<std::uint8_t> aby)
{
    if (aby.empty() || aby.size() > kMaxBlockBytes)
        return Fail("An STK500 v2 block holds 1 to 256 bytes, not " + std::to_string(aby.size()) + ".");
    const bool bFlash = memory == Memory::Flash;
    if (bFlash && (aby.size() % 2 != 0 || nByteAddress % 2 != 0))
        return Fail("A flash block over STK500 v2 is whole words: an even address and an even size.");
    if (!bFlash && nByteAddress % 2 != 0)
        return Fail("An EEPROM block read through the Mega's bootloader starts at an even address: it reads at "
                    "twice the address it is given, so it is given half.");
    if (bFlash)
    {
        if (static_cast<long>(nByteAddress) != m_nNextFlash &&
            !LoadAddress(static_cast<std::uint32_t>(nByteAddress / 2) | (m_bExtended ? kExtendedAddressFlag : 0)))
            return false;
    }
    else if (!LoadAddress(static_cast<std::uint32_t>(nByteAddress / 2)))
        return false;
    const std::uint8_t abyBody[] = {bFlash ? kReadFlashIsp : kReadEepromIsp, static_cast<std::uint8_t>(aby.size() >> 8),
                                    static_cast<std::uint8_t>(aby.size()),
                                    bFlash ? kFlashInstructions[2] : kEepromInstructions[2]};
    std::vector<std::uint8_t> abyAnswer;
    m_nNextFlash = -1;
    const char* szWhat = bFlash ? "READ_FLASH_ISP" : "READ_EEPROM_ISP";
    if (!Exchange(abyBody, abyAnswer, szWhat, m_timing.nAnswerMs))
        return false;
    // The command, a status, the bytes, a status.
    if (abyAnswer.size() != aby.size() + 3)
        return Fail(std::string("The answer to ") + szWhat + " holds " +
                    std::to_string(abyAnswer.size() < 3 ? 0 : abyAnswer.size() - 3) + " bytes instead of " +
                    std::to_string(aby.size()) + ".");
    std::copy(abyAnswer.begin() + 2, abyAnswer.end() - 1, aby.begin());
    if (bFlash)
        m_nNextFlash = static_cast<long>(nByteAddress + aby.size());
    return true;
}
