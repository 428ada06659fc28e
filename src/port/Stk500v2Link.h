#pragma once

#include "SerialDevice.h"
#include "Stk500v1Link.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// An STK500 version 2 client on a serial port, as the Arduino Mega 2560's
// bootloader ("wiring", 115200 baud) speaks it: pages of flash, EEPROM bytes,
// the signature it was built with; no erase, fuses or lock bits. Each call
// sends one message and waits, with a limit, for its answer of the same
// sequence number; a failure leaves its message in Fault().
//
// The Mega's bootloader erases, on the n-th flash write after its reset, the
// n-th page from 0, not the page written (a page written without its erase
// keeps the old bits the new bytes do not clear). What lands is what was sent
// only when a session writes the pages in order from 0 without gaps, as a
// whole-flash upload does: a caller with a file that has gaps writes the
// pages between as 0xFF too.
class CStk500v2Link
{
public:
    using Heard = CStk500v1Link::Heard;
    using Memory = CStk500v1Link::Memory;
    using Wait = CStk500v1Link::Wait;

    struct CTiming
    {
        unsigned nSignOnTries = 5;
        unsigned nSignOnAnswerMs = 300;  // each try's wait for the answer's first byte
        unsigned nAnswerMs = 2000;       // any other answer
        unsigned nResetLowUs = 50'000;   // DTR/RTS released: the reset capacitor discharges
        unsigned nResetSettleUs = 50'000;  // asserted: the board resets and the bootloader listens
        unsigned nQuietMs = 20;          // drain: this long without a byte
    };

    explicit CStk500v2Link(CSerialDevice& port, Wait wait = CStk500v1Link::RealWait);
    void SetTiming(const CTiming& timing) { m_timing = timing; }

    // Resets the board (DTR/RTS) and signs on, resetting again before each
    // retry. A port without DTR and RTS is no failure here (the user may
    // press reset); the failed sign-on then says so.
    bool SignOn();
    // The name the other end signed on with ("AVRISP_2" for the Mega's bootloader).
    const std::string& SignOnName() const { return m_strSignOn; }
    Heard LastHeard() const { return m_heard; }
    const std::string& HeardBytes() const { return m_strHeard; }

    bool GetParameter(std::uint8_t byParameter, std::uint8_t& byValue);
    bool EnterProgmode();
    bool LeaveProgmode();
    // The Mega's bootloader answers FAILED and erases nothing: the message says so.
    bool ChipErase();
    bool ReadSignature(std::array<std::uint8_t, 3>& abySignature);

    // The part's flash size: past 64 K words LOAD_ADDRESS carries bit 31.
    void SetFlashBytes(unsigned long nBytes) { m_bExtended = nBytes > 128UL * 1024; }
    // A block at a byte address (LOAD_ADDRESS where the last block did not
    // end there, then the block): at most 256 bytes; a flash block is one
    // whole page, even-sized, at the page's start (the bootloader writes one
    // page a message). The EEPROM travels in byte addresses; the Mega's
    // bootloader reads it at twice the address it was given, so a read asks
    // for half of it (an even address).
    bool WriteBlock(Memory memory, unsigned long nByteAddress, std::span<const std::uint8_t> aby);
    bool ReadBlock(Memory memory, unsigned long nByteAddress, std::span<std::uint8_t> aby);

    const std::string& Fault() const { return m_strFault; }

    // One message as it goes on the wire.
    static std::vector<std::uint8_t> Frame(std::uint8_t bySequence, std::span<const std::uint8_t> abyBody);
    // The message of a failed sign-on: what came back, what it means, what to check first.
    static std::string NoSignOnText(Heard heard, const std::string& strHeard, const std::string& strPort,
                                    unsigned nBaud, unsigned nTries, bool bResetLines);

private:
    void PulseReset();
    bool LoadAddress(std::uint32_t nAddress);
    // Sends the body, reads the answer's body (its command and status
    // checked: OK) into abyAnswer.
    bool Exchange(std::span<const std::uint8_t> abyBody, std::vector<std::uint8_t>& abyAnswer, const char* szWhat,
                  unsigned nFirstByteMs);
    bool Receive(std::vector<std::uint8_t>& abyAnswer, const char* szWhat, unsigned nFirstByteMs);
    bool Fail(const std::string& strText);
    bool PortFail();

    CSerialDevice& m_port;
    Wait m_wait;
    CTiming m_timing;
    std::uint8_t m_bySequence = 0;
    std::string m_strSignOn;
    Heard m_heard = Heard::Nothing;
    std::string m_strHeard;
    bool m_bResetLines = true;
    bool m_bExtended = false;
    long m_nNextFlash = -1;  // the byte address the last flash block left the bootloader at
    std::string m_strFault;
};
