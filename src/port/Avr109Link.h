#pragma once

#include "SerialDevice.h"
#include "Stk500v1Link.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// An AVR109 ("butterfly") client on a serial port, as the Caterina
// bootloader of the Leonardo, Micro and Pro Micro speaks it: one letter a
// command, most answered with a carriage return. The bootloader runs a few
// seconds after the 1200-baud touch (Touch), on the port the board comes
// back on. Each call waits, with a limit, for its whole answer; a failure
// leaves its message in Fault().
class CAvr109Link
{
public:
    using Memory = CStk500v1Link::Memory;
    using Wait = CStk500v1Link::Wait;

    struct CTiming
    {
        unsigned nAnswerMs = 1000;
        unsigned nEraseMs = 5000;       // 'e' erases the whole application section
        unsigned nVanishMs = 1000;      // the touch: the board leaves USB within this
        unsigned nComeBackMs = 5000;    // and its bootloader's port comes within this
        unsigned nPollMs = 10;
    };

    // The 1200-baud touch: strPort opened at 1200 baud and closed, which makes
    // the sketch's USB serial code start the bootloader. The board then leaves
    // USB and comes back as the bootloader's port: the same name when nobody
    // held the old one, else a new one among astrPatterns (glob patterns, as
    // /dev/ttyACM*). strBootPort gets its path; strNote says what was seen
    // (another port, or the port that never went away). False with a
    // message in strError when no port came back in time, or the touch failed.
    struct CTouchResult
    {
        std::string strBootPort;
        std::string strNote;
        std::string strError;
    };
    static bool Touch(const std::string& strPort, const std::vector<std::string>& astrPatterns, const CTiming& timing,
                      CTouchResult& result, Wait wait = CStk500v1Link::RealWait);

    explicit CAvr109Link(CSerialDevice& port) : m_port(port) {}
    void SetTiming(const CTiming& timing) { m_timing = timing; }

    // ESC (ends any half-sent command), then 'S', 'V', 'p', 'a', 'b': who it
    // is and its block size. Fails, saying what came back, when it is not an
    // AVR109 bootloader that answers.
    bool Connect();
    const std::string& ProgramId() const { return m_strId; }  // "CATERIN" for Caterina
    const std::string& Version() const { return m_strVersion; }
    unsigned BlockBytes() const { return m_nBlockBytes; }
    // What the port sent unasked before the first command ("" when nothing:
    // a bootloader says nothing unasked, a sketch prints).
    const std::string& Unasked() const { return m_strUnasked; }

    bool ReadSignature(std::array<std::uint8_t, 3>& abySignature);
    bool EnterProgmode();
    bool LeaveProgmode();
    // 'e': Caterina erases the application section (not its own).
    bool ChipErase();
    // 'E': the bootloader starts the application a moment later.
    bool Exit();

    // A block at a byte address: 'A' (a word address for the flash, the
    // EEPROM's byte address), then 'B' or 'g'. At most BlockBytes(); a flash
    // block is whole words, and Caterina erases the page it starts in before
    // writing it: one page at its start. 'A' carries 16 bits: the flash to
    // 128 KB.
    bool WriteBlock(Memory memory, unsigned long nByteAddress, std::span<const std::uint8_t> aby);
    bool ReadBlock(Memory memory, unsigned long nByteAddress, std::span<std::uint8_t> aby);

    const std::string& Fault() const { return m_strFault; }

private:
    bool Command(std::span<const std::uint8_t> aby, std::span<std::uint8_t> abyAnswer, const char* szWhat,
                 unsigned nAnswerMs);
    bool Acknowledged(std::span<const std::uint8_t> aby, const char* szWhat, unsigned nAnswerMs);
    bool SetAddress(Memory memory, unsigned long nByteAddress);
    bool CheckBlock(Memory memory, unsigned long nByteAddress, std::size_t nBytes);
    bool Fail(const std::string& strText);

    CSerialDevice& m_port;
    CTiming m_timing;
    std::string m_strId;
    std::string m_strVersion;
    unsigned m_nBlockBytes = 0;
    std::string m_strUnasked;
    std::string m_strFault;
};
