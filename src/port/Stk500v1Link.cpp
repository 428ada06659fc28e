#include "Stk500v1Link.h"

#include "HexText.h"
#include "Stk500v1Protocol.h"

#include <ctime>
#include <vector>

namespace {

using namespace Stk500v1;

constexpr std::size_t kHeardLimit = 256;
constexpr std::size_t kShownBytes = 12;
constexpr std::size_t kShownText = 60;

bool Printable(char ch)
{
    return (ch >= 0x20 && ch <= 0x7E) || ch == '\r' || ch == '\n' || ch == '\t';
}

std::string HexBytes(const std::string& str, std::size_t nLimit)
{
    std::string strText;
    for (std::size_t i = 0; i < str.size() && i < nLimit; ++i)
        strText += (i == 0 ? "" : " ") + HexByte(static_cast<std::uint8_t>(str[i]));
    if (str.size() > nLimit)
        strText += " ...";
    return strText;
}

std::string ShownText(const std::string& str)
{
    std::string strText;
    for (char ch : str)
    {
        if (strText.size() >= kShownText)
        {
            strText += "...";
            break;
        }
        if (ch == '\r' || ch == '\n' || ch == '\t')
        {
            if (!strText.empty() && strText.back() != ' ')
                strText += ' ';
        }
        else if (Printable(ch))
            strText += ch;
    }
    while (!strText.empty() && strText.back() == ' ')
        strText.pop_back();
    return strText;
}

const char* PeerName(CStk500v1Link::Peer peer)
{
    return peer == CStk500v1Link::Peer::ArduinoIsp ? "the ArduinoISP" : "the bootloader";
}

constexpr const char* kBootloaderBauds =
    "optiboot, on the Uno and the newer Nano, runs at 115200; ATmegaBOOT, on the old Nano and the Pro Mini, "
    "at 57600; the ATmega168 boards' at 19200";
constexpr const char* kOddEeprom =
    "An EEPROM block over STK500 starts at an even address: the address travels in words.";
constexpr const char* kPressReset = "press the board's reset button just as the upload starts";

}  // namespace

std::array<std::uint8_t, 20> CStk500v1Device::Encode() const
{
    std::array<std::uint8_t, 20> aby{};
    aby[0] = byDeviceCode;
    aby[2] = 0;     // both parallel and serial programming
    aby[3] = 1;     // full parallel interface
    aby[4] = 1;     // polling works
    aby[5] = 1;     // self-timed writes
    aby[6] = byLockBytes;
    aby[7] = byFuseBytes;
    aby[8] = aby[9] = aby[10] = aby[11] = 0xFF;  // the poll values: no chip answers 0xFF while idle
    aby[kSetDevicePageSize] = static_cast<std::uint8_t>(nFlashPageBytes >> 8);
    aby[kSetDevicePageSize + 1] = static_cast<std::uint8_t>(nFlashPageBytes);
    aby[kSetDeviceEepromSize] = static_cast<std::uint8_t>(nEepromBytes >> 8);
    aby[kSetDeviceEepromSize + 1] = static_cast<std::uint8_t>(nEepromBytes);
    for (int i = 0; i < 4; ++i)
        aby[static_cast<std::size_t>(kSetDeviceFlashSize + i)] = static_cast<std::uint8_t>(nFlashBytes >> (24 - 8 * i));
    return aby;
}

void CStk500v1Link::RealWait(unsigned nMicroseconds)
{
    timespec ts{static_cast<time_t>(nMicroseconds / 1'000'000), static_cast<long>(nMicroseconds % 1'000'000) * 1000};
    while (::nanosleep(&ts, &ts) != 0)
    {
    }
}

CStk500v1Link::CStk500v1Link(CSerialDevice& port, Peer peer, Wait wait)
    : m_port(port), m_peer(peer), m_wait(std::move(wait))
{
}

bool CStk500v1Link::Fail(const std::string& strText)
{
    m_strFault = strText;
    return false;
}

bool CStk500v1Link::PortFail()
{
    return Fail(m_port.Fault());
}

void CStk500v1Link::Note(std::span<const std::uint8_t> aby)
{
    for (std::uint8_t by : aby)
        if (m_strHeard.size() < kHeardLimit)
            m_strHeard += static_cast<char>(by);
}

void CStk500v1Link::PulseReset()
{
    if (!m_port.SetDtrRts(false))
    {
        // A port without the lines cannot reset the board; the user can.
        if (m_port.LastError() == CSerialDevice::Error::NoModemLines)
            m_bResetLines = false;
        return;
    }
    m_wait(m_timing.nResetLowUs);
    m_port.SetDtrRts(true);
    m_wait(m_timing.nResetPulseUs);
    m_port.SetDtrRts(false);
    m_wait(m_timing.nResetSettleUs);
}

bool CStk500v1Link::Sync()
{
    m_heard = Heard::Nothing;
    m_strHeard.clear();
    m_bResetLines = true;
    m_nExtendedAddress = -1;
    std::string strDrained;
    auto drain = [&] {
        strDrained.clear();
        if (m_port.Drain(m_timing.nQuietMs, m_timing.nSyncAnswerMs, &strDrained) < 0)
            return false;
        Note({reinterpret_cast<const std::uint8_t*>(strDrained.data()), strDrained.size()});
        return true;
    };
    for (unsigned nTry = 0; nTry < m_timing.nSyncTries; ++nTry)
    {
        // A bootloader listens only for a moment after a reset, then starts
        // the application: every try gets a reset of its own.
        if (m_peer == Peer::Bootloader)
            PulseReset();
        if (!drain())
            return PortFail();
        static constexpr std::uint8_t kSync[] = {kGetSync, kCrcEop};
        if (!m_port.Write(kSync))
            return PortFail();
        std::uint8_t aby[2] = {};
        const int nGot = m_port.Read({aby, 1}, m_timing.nSyncAnswerMs);
        if (nGot < 0)
            return PortFail();
        if (nGot == 1 && aby[0] == kInSync)
        {
            const int nOk = m_port.Read({aby + 1, 1}, m_timing.nAnswerMs);
            if (nOk < 0)
                return PortFail();
            if (nOk == 1 && aby[1] == kOk)
            {
                // Answers to earlier tries that came late would pass for the
                // next command's.
                if (m_port.Drain(m_timing.nQuietMs, m_timing.nAnswerMs) < 0)
                    return PortFail();
                m_heard = Heard::InSync;
                return true;
            }
            Note({aby, static_cast<std::size_t>(1 + nOk)});
            continue;
        }
        Note({aby, static_cast<std::size_t>(nGot)});
    }
    if (!drain())
        return PortFail();
    m_heard = Classify(m_strHeard);
    return Fail(NotInSyncText(m_peer, m_heard, m_strHeard, m_port.Path(), m_port.Baud(), m_timing.nSyncTries,
                              m_bResetLines));
}

CStk500v1Link::Heard CStk500v1Link::Classify(const std::string& strHeard)
{
    if (strHeard.empty())
        return Heard::Nothing;
    std::size_t nPrintable = 0;
    for (char ch : strHeard)
        nPrintable += Printable(ch) ? 1 : 0;
    // A program's own output: mostly letters, a line or so of them. A wrong
    // baud gives bytes of every value, few of them a word.
    return nPrintable >= 4 && nPrintable * 10 >= strHeard.size() * 9 ? Heard::Text : Heard::WrongBytes;
}

std::string CStk500v1Link::NotInSyncText(Peer peer, Heard heard, const std::string& strHeard,
                                         const std::string& strPort, unsigned nBaud, unsigned nTries,
                                         bool bResetLines)
{
    const bool bIsp = peer == Peer::ArduinoIsp;
    std::string strText = std::string("Not in sync with ") + PeerName(peer) + " on " + strPort + " at " +
                          std::to_string(nBaud) + " baud after " + std::to_string(nTries) + " tries: ";
    switch (heard)
    {
    case Heard::InSync:
    case Heard::Nothing:
        strText += "nothing came back. ";
        if (bIsp)
            return strText +
                   "Check first that this is the Arduino's port (it leaves the list when the board is unplugged), "
                   "then that the ArduinoISP sketch is on the Arduino and that its baud is the sketch's (19200). "
                   "Opening the port resets the Arduino and its sketch starts after the bootloader's wait; if it "
                   "still does not answer, a 10 uF capacitor between the Arduino's RESET and GND keeps it from "
                   "resetting (take it out again to upload a sketch to the Arduino itself).";
        if (!bResetLines)
            strText += "The board was not reset: the port has no DTR and RTS lines. Check first the reset: " +
                       std::string(kPressReset) + "; then ";
        else
            strText += "The board was reset before each try. Check first ";
        return strText + "the port and the baud (" + kBootloaderBauds +
               "), then that the chip has a bootloader at all (a chip programmed through ISP has none until one is "
               "burned), then that the board resets when the port opens (a capacitor on RESET, or a board "
               "without auto-reset: " + kPressReset + ").";
    case Heard::WrongBytes:
    {
        strText += "the answer was " + HexBytes(strHeard, kShownBytes) + " instead of 14 10. ";
        const bool bAllNoSync = strHeard.find_first_not_of(static_cast<char>(kNoSync)) == std::string::npos;
        if (bAllNoSync)
            strText += "15 is the other end's \"not in sync\": it heard frames that did not end where they should, "
                       "as at the wrong baud or on a noisy line. ";
        else
            strText += "Bytes that make no sense are most often the wrong baud. ";
        return strText + "Check first the baud (" +
               (bIsp ? std::string("the ArduinoISP sketch runs at 19200") : std::string(kBootloaderBauds)) +
               "), then that no other program (a serial monitor) and no other device answers on this port.";
    }
    case Heard::Text:
        strText += "the board answered with text: \"" + ShownText(strHeard) + "\". That is a program running on the "
                   "chip, not " + (bIsp ? "the ArduinoISP sketch" : "its bootloader") + ". ";
        if (bIsp)
            return strText + "Check first that the Arduino runs ArduinoISP: upload the sketch to it (the IDE's "
                             "examples, 11.ArduinoISP), then come back to this port at 19200 baud.";
        if (!bResetLines)
            return strText + "The board was not reset: the port has no DTR and RTS lines. Check first the reset: " +
                   kPressReset + ".";
        return strText + "The board was not reset into its bootloader. Check first that it resets when the port "
                         "opens (DTR wired through its 100 nF capacitor to RESET, no capacitor between RESET and "
                         "GND) or " + kPressReset + "; a chip without a bootloader runs its sketch at once and needs "
                         "one burned through ISP.";
    }
    return strText;
}

bool CStk500v1Link::Exchange(std::span<const std::uint8_t> abyFrame, std::span<std::uint8_t> abyData,
                             const char* szWhat, unsigned nAnswerMs)
{
    if (!m_port.Write(abyFrame))
        return PortFail();
    const std::string strWho = std::string(PeerName(m_peer)) + " ";
    std::uint8_t by = 0;
    int nGot = m_port.Read({&by, 1}, nAnswerMs);
    if (nGot < 0)
        return PortFail();
    if (nGot == 0)
        return Fail(strWho + "did not answer " + szWhat + " within " + std::to_string(nAnswerMs) +
                    " ms: it stopped, or was reset (a serial monitor or another program on the port?).");
    if (by == kNoSync)
        return Fail(strWho + "answered " + szWhat + " with 15 (not in sync): it heard the frame out of step.");
    if (by != kInSync)
        return Fail(strWho + "answered " + szWhat + " with " + HexByte(by) + " instead of 14.");
    if (!abyData.empty())
    {
        nGot = m_port.Read(abyData, nAnswerMs);
        if (nGot < 0)
            return PortFail();
        if (static_cast<std::size_t>(nGot) != abyData.size())
            return Fail(strWho + "sent " + std::to_string(nGot) + " of the " + std::to_string(abyData.size()) +
                        " bytes of its answer to " + szWhat + ".");
    }
    nGot = m_port.Read({&by, 1}, nAnswerMs);
    if (nGot < 0)
        return PortFail();
    if (nGot == 1 && by == kOk)
        return true;
    if (nGot == 0)
        return Fail(strWho + "did not end its answer to " + szWhat + ".");
    if (by == kFailed)
        return Fail(strWho + "could not do " + szWhat + " (it answered 11, failed).");
    if (by == kUnknown)
        return Fail(strWho + "does not know " + szWhat + " (it answered 12, unknown command).");
    return Fail(strWho + "ended its answer to " + szWhat + " with " + HexByte(by) + " instead of 10.");
}

bool CStk500v1Link::GetParameter(std::uint8_t byParameter, std::uint8_t& byValue)
{
    const std::uint8_t aby[] = {kGetParameter, byParameter, kCrcEop};
    return Exchange(aby, {&byValue, 1}, "GET_PARAMETER", m_timing.nAnswerMs);
}

bool CStk500v1Link::SetDevice(const CStk500v1Device& device)
{
    std::vector<std::uint8_t> aby{kSetDevice};
    const auto abyDevice = device.Encode();
    aby.insert(aby.end(), abyDevice.begin(), abyDevice.end());
    aby.push_back(kCrcEop);
    SetFlashBytes(device.nFlashBytes);
    return Exchange(aby, {}, "SET_DEVICE", m_timing.nAnswerMs);
}

bool CStk500v1Link::EnterProgmode()
{
    static constexpr std::uint8_t aby[] = {kEnterProgmode, kCrcEop};
    return Exchange(aby, {}, "ENTER_PROGMODE", m_timing.nAnswerMs);
}

bool CStk500v1Link::LeaveProgmode()
{
    static constexpr std::uint8_t aby[] = {kLeaveProgmode, kCrcEop};
    return Exchange(aby, {}, "LEAVE_PROGMODE", m_timing.nAnswerMs);
}

bool CStk500v1Link::LoadAddress(unsigned nAddress)
{
    const std::uint8_t aby[] = {kLoadAddress, static_cast<std::uint8_t>(nAddress),
                                static_cast<std::uint8_t>(nAddress >> 8), kCrcEop};
    return Exchange(aby, {}, "LOAD_ADDRESS", m_timing.nAnswerMs);
}

bool CStk500v1Link::Universal(const std::array<std::uint8_t, 4>& abyInstruction, std::uint8_t& byAnswer)
{
    const std::uint8_t aby[] = {kUniversal,        abyInstruction[0], abyInstruction[1],
                                abyInstruction[2], abyInstruction[3], kCrcEop};
    return Exchange(aby, {&byAnswer, 1}, "UNIVERSAL", m_timing.nAnswerMs);
}

bool CStk500v1Link::ProgramPage(Memory memory, std::span<const std::uint8_t> aby)
{
    if (aby.empty() || aby.size() > kMaxBlockBytes)
        return Fail("A PROG_PAGE block holds 1 to 256 bytes, not " + std::to_string(aby.size()) + ".");
    std::vector<std::uint8_t> abyFrame{kProgPage, static_cast<std::uint8_t>(aby.size() >> 8),
                                       static_cast<std::uint8_t>(aby.size()), static_cast<std::uint8_t>(memory)};
    abyFrame.insert(abyFrame.end(), aby.begin(), aby.end());
    abyFrame.push_back(kCrcEop);
    const unsigned nMs = m_timing.nAnswerMs +
                         (memory == Memory::Eeprom ? m_timing.nEepromByteMs * static_cast<unsigned>(aby.size()) : 0);
    return Exchange(abyFrame, {}, "PROG_PAGE", nMs);
}

bool CStk500v1Link::ReadPage(Memory memory, std::span<std::uint8_t> aby)
{
    if (aby.empty() || aby.size() > kMaxBlockBytes)
        return Fail("A READ_PAGE block holds 1 to 256 bytes, not " + std::to_string(aby.size()) + ".");
    const std::uint8_t abyFrame[] = {kReadPage, static_cast<std::uint8_t>(aby.size() >> 8),
                                     static_cast<std::uint8_t>(aby.size()), static_cast<std::uint8_t>(memory),
                                     kCrcEop};
    return Exchange(abyFrame, aby, "READ_PAGE", m_timing.nAnswerMs);
}

bool CStk500v1Link::ReadSignature(std::array<std::uint8_t, 3>& abySignature)
{
    static constexpr std::uint8_t aby[] = {kReadSign, kCrcEop};
    return Exchange(aby, abySignature, "READ_SIGN", m_timing.nAnswerMs);
}

bool CStk500v1Link::SelectFlashHalf(unsigned long nWord)
{
    // Parts past 128 KB only: the others have no Load Extended Address.
    const int nHalf = static_cast<int>(nWord >> 16);
    if (!m_bLongAddresses || nHalf == m_nExtendedAddress)
        return true;
    std::uint8_t byIgnored = 0;
    if (!Universal({kLoadExtendedAddress, 0x00, static_cast<std::uint8_t>(nHalf), 0x00}, byIgnored))
        return false;
    m_nExtendedAddress = nHalf;
    return true;
}

bool CStk500v1Link::WriteBlock(Memory memory, unsigned long nByteAddress, std::span<const std::uint8_t> aby)
{
    if (memory == Memory::Eeprom && nByteAddress % 2 != 0)
        return Fail(kOddEeprom);
    const unsigned long nWord = nByteAddress / 2;
    if (memory == Memory::Flash && !SelectFlashHalf(nWord))
        return false;
    return LoadAddress(static_cast<unsigned>(nWord & 0xFFFF)) && ProgramPage(memory, aby);
}

bool CStk500v1Link::ReadBlock(Memory memory, unsigned long nByteAddress, std::span<std::uint8_t> aby)
{
    if (memory == Memory::Eeprom && nByteAddress % 2 != 0)
        return Fail(kOddEeprom);
    const unsigned long nWord = nByteAddress / 2;
    if (memory == Memory::Flash && !SelectFlashHalf(nWord))
        return false;
    return LoadAddress(static_cast<unsigned>(nWord & 0xFFFF)) && ReadPage(memory, aby);
}
