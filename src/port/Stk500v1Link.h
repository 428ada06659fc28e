#pragma once

#include "SerialDevice.h"

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

// The facts SET_DEVICE hands the other end (the ArduinoISP sketch uses the
// page size to know when to write a flash page).
struct CStk500v1Device
{
    std::uint8_t byDeviceCode = 0;   // STK500's code of the part (0 where it has none)
    unsigned nFlashPageBytes = 0;
    unsigned nEepromBytes = 0;
    unsigned long nFlashBytes = 0;
    std::uint8_t byLockBytes = 1;
    std::uint8_t byFuseBytes = 3;
    std::array<std::uint8_t, 20> Encode() const;
};

// An STK500 version 1 client on a serial port: the ArduinoISP sketch (whole
// ISP instructions, pages of flash and EEPROM) or an Arduino bootloader
// (pages of flash only). Each call sends one frame and waits, with a limit,
// for its whole answer; a failure leaves its message in Fault().
class CStk500v1Link
{
public:
    // Who answers: it decides whether a retry resets the board, and what a
    // failed sync most likely means.
    enum class Peer { ArduinoIsp, Bootloader };
    // What came back while the link tried to get in sync.
    enum class Heard { Nothing, WrongBytes, Text, InSync };
    enum class Memory : std::uint8_t { Flash = 'F', Eeprom = 'E' };

    struct CTiming
    {
        unsigned nSyncTries = 10;
        unsigned nSyncAnswerMs = 300;   // each try's wait for 14 10
        unsigned nAnswerMs = 2000;      // any other answer
        unsigned nEepromByteMs = 50;    // the sketch writes EEPROM bytes one by one, 45 ms each
        unsigned nResetLowUs = 250'000; // DTR/RTS released: the reset capacitor discharges
        unsigned nResetPulseUs = 100;   // asserted: the falling edge through the capacitor resets
        unsigned nResetSettleUs = 100'000;  // the bootloader starts and listens
        unsigned nQuietMs = 20;         // drain: this long without a byte
    };
    // Waits of at least the microseconds given.
    using Wait = std::function<void(unsigned nMicroseconds)>;
    static void RealWait(unsigned nMicroseconds);

    CStk500v1Link(CSerialDevice& port, Peer peer, Wait wait = RealWait);
    void SetTiming(const CTiming& timing) { m_timing = timing; }
    const CTiming& Timing() const { return m_timing; }

    // Resets a bootloader's board (DTR/RTS) and gets in sync with 30 20 until
    // 14 10 comes back, resetting again before each retry; for ArduinoISP
    // the port's opening has reset it already: the tries wait for its sketch.
    // A port without DTR and RTS is no failure here (the user may press
    // reset); the failed sync then says so.
    bool Sync();
    Heard LastHeard() const { return m_heard; }
    // What came during the sync (drained bytes and answers), at most 256 bytes.
    const std::string& HeardBytes() const { return m_strHeard; }
    bool ResetLines() const { return m_bResetLines; }

    bool GetParameter(std::uint8_t byParameter, std::uint8_t& byValue);
    bool SetDevice(const CStk500v1Device& device);
    bool EnterProgmode();
    bool LeaveProgmode();
    // nAddress is a word address for the flash and the EEPROM alike: the
    // sketch and the bootloaders double it for the EEPROM.
    bool LoadAddress(unsigned nAddress);
    // One raw ISP instruction; byAnswer is the 4th byte the chip sent back.
    bool Universal(const std::array<std::uint8_t, 4>& abyInstruction, std::uint8_t& byAnswer);
    bool ProgramPage(Memory memory, std::span<const std::uint8_t> aby);
    bool ReadPage(Memory memory, std::span<std::uint8_t> aby);
    bool ReadSignature(std::array<std::uint8_t, 3>& abySignature);

    // A part past 128 KB (SetDevice tells it too): its flash blocks set the
    // extended address (UNIVERSAL 4D) first, on the first block and when the
    // 64 K-word half changes.
    void SetFlashBytes(unsigned long nBytes)
    {
        m_bLongAddresses = nBytes > 128UL * 1024;
        m_nExtendedAddress = -1;
    }
    // A block at a byte address: the extended address where it is needed,
    // LOAD_ADDRESS, then the page. The EEPROM's address must be even.
    bool WriteBlock(Memory memory, unsigned long nByteAddress, std::span<const std::uint8_t> aby);
    bool ReadBlock(Memory memory, unsigned long nByteAddress, std::span<std::uint8_t> aby);

    const std::string& Fault() const { return m_strFault; }

    // The message of a failed sync: what came back, what it means, what to check first.
    static std::string NotInSyncText(Peer peer, Heard heard, const std::string& strHeard, const std::string& strPort,
                                     unsigned nBaud, unsigned nTries, bool bResetLines);
    // Which of the three a sync's bytes are.
    static Heard Classify(const std::string& strHeard);

private:
    void PulseReset();
    bool SelectFlashHalf(unsigned long nWord);
    bool Exchange(std::span<const std::uint8_t> abyFrame, std::span<std::uint8_t> abyData, const char* szWhat,
                  unsigned nAnswerMs);
    bool Fail(const std::string& strText);
    bool PortFail();
    void Note(std::span<const std::uint8_t> aby);

    CSerialDevice& m_port;
    Peer m_peer;
    Wait m_wait;
    CTiming m_timing;
    Heard m_heard = Heard::Nothing;
    std::string m_strHeard;
    bool m_bResetLines = true;
    bool m_bLongAddresses = false;
    int m_nExtendedAddress = -1;  // the 64 K-word half last set, -1: none yet
    std::string m_strFault;
};
