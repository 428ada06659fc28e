#include "Avr109Link.h"

#include "HexText.h"

#include <glob.h>
#include <set>
#include <unistd.h>

namespace {

constexpr std::uint8_t kEscape = 27;
constexpr std::uint8_t kDone = '\r';
constexpr std::uint8_t kUnknown = '?';
constexpr unsigned kTouchBaud = 1200;
constexpr std::size_t kStaleBytes = 2;
// 'A' carries a 16-bit word address.
constexpr unsigned long kMaxFlashBytes = 128UL * 1024;

std::set<std::string> Matches(const std::vector<std::string>& astrPatterns)
{
    std::set<std::string> paths;
    for (const std::string& strPattern : astrPatterns)
    {
        glob_t found{};
        if (::glob(strPattern.c_str(), 0, nullptr, &found) == 0)
            for (std::size_t i = 0; i < found.gl_pathc; ++i)
                paths.insert(found.gl_pathv[i]);
        ::globfree(&found);
    }
    return paths;
}

bool Exists(const std::string& strPath)
{
    return ::access(strPath.c_str(), F_OK) == 0;
}

std::string Shown(std::span<const std::uint8_t> aby)
{
    std::string strText;
    for (std::size_t i = 0; i < aby.size(); ++i)
    {
        const std::uint8_t by = aby[i];
        strText += (i == 0 ? "" : " ") + HexByte(by);
        if (by >= 0x20 && by < 0x7F)
            strText += std::string(" '") + static_cast<char>(by) + "'";
    }
    return strText;
}

}  // namespace

bool CAvr109Link::Touch(const std::string& strPort, const std::vector<std::string>& astrPatterns,
                        const CTiming& timing, CTouchResult& result, Wait wait)
{
    result = {};
    const std::set<std::string> before = Matches(astrPatterns);
    {
        CSerialDevice port;
        if (!port.Open(strPort, kTouchBaud))
        {
            result.strError = "The 1200-baud touch that starts the bootloader could not open the port: " + port.Fault();
            return false;
        }
        port.Close();
    }
    auto waitFor = [&](unsigned nLimitMs, auto done) {
        for (unsigned nMs = 0;; nMs += timing.nPollMs)
        {
            if (done())
                return true;
            if (nMs >= nLimitMs)
                return false;
            wait(timing.nPollMs * 1000);
        }
    };
    if (!waitFor(timing.nVanishMs, [&] { return !Exists(strPort); }))
    {
        // The board stayed: its bootloader may answer on the same port (a
        // board whose USB chip is not the AVR's own keeps its port), or the
        // sketch does not take the touch: Connect says which.
        result.strBootPort = strPort;
        result.strNote = strPort + " did not go away after the 1200-baud touch within " +
                         std::to_string(timing.nVanishMs) + " ms: trying the bootloader on it.";
        return true;
    }
    std::string strNew;
    const bool bBack = waitFor(timing.nComeBackMs, [&] {
        if (Exists(strPort))
        {
            strNew = strPort;
            return true;
        }
        for (const std::string& str : Matches(astrPatterns))
            if (before.count(str) == 0)
            {
                strNew = str;
                return true;
            }
        return false;
    });
    if (!bBack)
    {
        result.strError = strPort + " went away after the 1200-baud touch, and no port came back within " +
                          std::to_string(timing.nComeBackMs) +
                          " ms: the board did not start its bootloader as a USB serial port. Check first the "
                          "cable and the board (dmesg names what the USB bus saw), or press reset twice quickly "
                          "(Caterina starts on a double reset) and give the port it shows.";
        return false;
    }
    result.strBootPort = strNew;
    if (strNew != strPort)
        result.strNote = "The bootloader came back on " + strNew + ", not on " + strPort +
                         " (another program may still hold " + strPort + ").";
    return true;
}

bool CAvr109Link::Fail(const std::string& strText)
{
    m_strFault = strText;
    return false;
}

bool CAvr109Link::Command(std::span<const std::uint8_t> aby, std::span<std::uint8_t> abyAnswer, const char* szWhat,
                          unsigned nAnswerMs)
{
    if (!m_port.Write(aby))
        return Fail(m_port.Fault());
    if (abyAnswer.empty())
        return true;
    const int nGot = m_port.Read(abyAnswer, nAnswerMs);
    if (nGot < 0)
        return Fail(m_port.Fault());
    if (nGot == 0)
        return Fail(std::string("The bootloader did not answer ") + szWhat + " within " + std::to_string(nAnswerMs) +
                    " ms: its few seconds after the touch may have passed (the sketch runs again), or the port is "
                    "the sketch's and not the bootloader's.");
    if (static_cast<std::size_t>(nGot) != abyAnswer.size())
        return Fail(std::string("The bootloader answered ") + szWhat + " with " +
                    Shown(abyAnswer.first(static_cast<std::size_t>(nGot))) + ": " + std::to_string(nGot) + " of " +
                    std::to_string(abyAnswer.size()) + " bytes.");
    return true;
}

bool CAvr109Link::Acknowledged(std::span<const std::uint8_t> aby, const char* szWhat, unsigned nAnswerMs)
{
    std::uint8_t by = 0;
    if (!Command(aby, {&by, 1}, szWhat, nAnswerMs))
        return false;
    if (by == kDone)
        return true;
    if (by == kUnknown)
        return Fail(std::string("The bootloader does not know ") + szWhat + " (it answered '?').");
    return Fail(std::string("The bootloader answered ") + szWhat + " with " + Shown({&by, 1}) +
                " instead of 0D (carriage return).");
}

bool CAvr109Link::Connect()
{
    m_strId.clear();
    m_strVersion.clear();
    m_nBlockBytes = 0;
    m_strUnasked.clear();
    static constexpr std::uint8_t kEsc[] = {kEscape};
    if (!Command(kEsc, {}, "ESC", 0))
        return false;
    // The bootloader says nothing unasked; a sketch prints on its own. Its
    // pauses are shorter than this quiet.
    std::string strDrained;
    if (m_port.Drain(150, 400, &strDrained) < 0)
        return Fail(m_port.Fault());
    // A byte or two left in the line from before (an answer its program did
    // not wait for) is no sketch: one that stays quiet after it is asked.
    if (!strDrained.empty() && strDrained.size() <= kStaleBytes)
    {
        std::string strMore;
        if (m_port.Drain(150, 400, &strMore) < 0)
            return Fail(m_port.Fault());
        strDrained = strMore.empty() ? std::string() : strDrained + strMore;
    }
    m_strUnasked = strDrained;
    if (!strDrained.empty())
        return Fail("The port sent \"" + strDrained.substr(0, 60) +
                    "\" before any command: that is the sketch, not the bootloader (which says nothing unasked). "
                    "Make the 1200-baud touch first, or press reset twice quickly (Caterina starts on a double "
                    "reset), and use the port it comes back on.");
    static constexpr std::uint8_t kId[] = {'S'};
    std::array<std::uint8_t, 7> abyId{};
    if (!Command(kId, abyId, "'S' (program id)", m_timing.nAnswerMs))
        return false;
    m_strId.assign(abyId.begin(), abyId.end());
    for (char ch : m_strId)
        if (ch < 0x20 || ch > 0x7E)
            return Fail("The answer to 'S' (program id) is " + Shown(abyId) +
                        ", not seven letters as an AVR109 bootloader's (Caterina: CATERIN): the port is not an "
                        "AVR109 bootloader's (the wrong port, or a sketch).");
    static constexpr std::uint8_t kVersion[] = {'V'};
    std::array<std::uint8_t, 2> abyVersion{};
    if (!Command(kVersion, abyVersion, "'V' (software version)", m_timing.nAnswerMs))
        return false;
    m_strVersion = std::string(1, static_cast<char>(abyVersion[0])) + "." + static_cast<char>(abyVersion[1]);
    static constexpr std::uint8_t kType[] = {'p'};
    std::uint8_t byType = 0;
    if (!Command(kType, {&byType, 1}, "'p' (programmer type)", m_timing.nAnswerMs))
        return false;
    if (byType != 'S')
        return Fail("The bootloader says it is of type " + Shown({&byType, 1}) + ", not 'S' (serial).");
    static constexpr std::uint8_t kAuto[] = {'a'};
    std::uint8_t byAuto = 0;
    if (!Command(kAuto, {&byAuto, 1}, "'a' (autoincrement)", m_timing.nAnswerMs))
        return false;
    if (byAuto != 'Y')
        return Fail("The bootloader does not count addresses on by itself (it answered 'a' with " +
                    Shown({&byAuto, 1}) + "): this link needs it.");
    static constexpr std::uint8_t kBlock[] = {'b'};
    std::array<std::uint8_t, 3> abyBlock{};
    if (!Command(kBlock, abyBlock, "'b' (block support)", m_timing.nAnswerMs))
        return false;
    if (abyBlock[0] != 'Y')
        return Fail("The bootloader has no block mode (it answered 'b' with " + Shown(abyBlock) +
                    "): this link needs it.");
    m_nBlockBytes = static_cast<unsigned>(abyBlock[1]) << 8 | abyBlock[2];
    if (m_nBlockBytes == 0 || m_nBlockBytes % 2 != 0)
        return Fail("The bootloader gives a block size of " + std::to_string(m_nBlockBytes) + " bytes.");
    return true;
}

bool CAvr109Link::ReadSignature(std::array<std::uint8_t, 3>& abySignature)
{
    static constexpr std::uint8_t aby[] = {'s'};
    std::array<std::uint8_t, 3> abyBack{};
    if (!Command(aby, abyBack, "'s' (signature)", m_timing.nAnswerMs))
        return false;
    // The last byte comes first.
    abySignature = {abyBack[2], abyBack[1], abyBack[0]};
    return true;
}

bool CAvr109Link::EnterProgmode()
{
    static constexpr std::uint8_t aby[] = {'P'};
    return Acknowledged(aby, "'P' (enter programming mode)", m_timing.nAnswerMs);
}

bool CAvr109Link::LeaveProgmode()
{
    static constexpr std::uint8_t aby[] = {'L'};
    return Acknowledged(aby, "'L' (leave programming mode)", m_timing.nAnswerMs);
}

bool CAvr109Link::ChipErase()
{
    static constexpr std::uint8_t aby[] = {'e'};
    return Acknowledged(aby, "'e' (chip erase)", m_timing.nEraseMs);
}

bool CAvr109Link::Exit()
{
    static constexpr std::uint8_t aby[] = {'E'};
    return Acknowledged(aby, "'E' (exit)", m_timing.nAnswerMs);
}

bool CAvr109Link::CheckBlock(Memory memory, unsigned long nByteAddress, std::size_t nBytes)
{
    if (m_nBlockBytes == 0)
        return Fail("Connect to the bootloader first: its block size is not known.");
    if (nBytes == 0 || nBytes > m_nBlockBytes)
        return Fail("An AVR109 block holds 1 to " + std::to_string(m_nBlockBytes) + " bytes here, not " +
                    std::to_string(nBytes) + ".");
    if (memory == Memory::Flash && (nByteAddress % 2 != 0 || nBytes % 2 != 0))
        return Fail("A flash block over AVR109 is whole words: an even address and an even size.");
    if (memory == Memory::Flash && nByteAddress + nBytes > kMaxFlashBytes)
        return Fail("AVR109's address reaches 64 K words (128 KB) of flash: a block that ends at byte " +
                    std::to_string(nByteAddress + nBytes) + " is beyond it.");
    if (memory == Memory::Eeprom && nByteAddress + nBytes > 0x10000)
        return Fail("AVR109's address reaches 64 KB of EEPROM.");
    return true;
}

bool CAvr109Link::SetAddress(Memory memory, unsigned long nByteAddress)
{
    const unsigned long nAddress = memory == Memory::Flash ? nByteAddress / 2 : nByteAddress;
    const std::uint8_t aby[] = {'A', static_cast<std::uint8_t>(nAddress >> 8), static_cast<std::uint8_t>(nAddress)};
    return Acknowledged(aby, "'A' (address)", m_timing.nAnswerMs);
}

bool CAvr109Link::WriteBlock(Memory memory, unsigned long nByteAddress, std::span<const std::uint8_t> aby)
{
    if (!CheckBlock(memory, nByteAddress, aby.size()) || !SetAddress(memory, nByteAddress))
        return false;
    std::vector<std::uint8_t> abyCommand{'B', static_cast<std::uint8_t>(aby.size() >> 8),
                                         static_cast<std::uint8_t>(aby.size()), static_cast<std::uint8_t>(memory)};
    abyCommand.insert(abyCommand.end(), aby.begin(), aby.end());
    // EEPROM bytes are written one by one: a block of them takes longer.
    const unsigned nMs = m_timing.nAnswerMs + (memory == Memory::Eeprom ? 10 * static_cast<unsigned>(aby.size()) : 0);
    return Acknowledged(abyCommand, "'B' (block write)", nMs);
}

bool CAvr109Link::ReadBlock(Memory memory, unsigned long nByteAddress, std::span<std::uint8_t> aby)
{
    if (!CheckBlock(memory, nByteAddress, aby.size()) || !SetAddress(memory, nByteAddress))
        return false;
    const std::uint8_t abyCommand[] = {'g', static_cast<std::uint8_t>(aby.size() >> 8),
                                       static_cast<std::uint8_t>(aby.size()), static_cast<std::uint8_t>(memory)};
    return Command(abyCommand, aby, "'g' (block read)", m_timing.nAnswerMs);
}
