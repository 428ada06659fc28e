#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <termios.h>

// The serial line a SerialUPDI adapter gives: a termios port at the UPDI's
// framing, 8 data bits, even parity, 2 stop bits, raw, and the "break" that
// resets the UPDI as the adapters can send it: a 00 at 300 baud, 8E1, whose
// ten low bits outlast a UPDI frame at any working baud. Only what UPDI
// needs of a serial port; the echo of every byte is the link's business.
class CUpdiSerial
{
public:
    // How the line's settings read back after they were made.
    enum class LineCheck
    {
        Good,
        NoParity,    // the driver dropped PARENB (a pty always does)
        OneStopBit,  // the driver dropped CSTOPB
        NoBaud,      // the baud did not take
    };
    // What the settings read back say, for the baud asked for.
    static LineCheck CheckLine(const termios& tio, speed_t speed);

    // nWaitUs: how long a wait takes; real sleeping unless a test gives another.
    explicit CUpdiSerial(std::function<void(unsigned nUs)> sleep = {});
    ~CUpdiSerial();
    CUpdiSerial(const CUpdiSerial&) = delete;
    CUpdiSerial& operator=(const CUpdiSerial&) = delete;

    // Opens strDevice at nBaud 8E2. A device whose driver cannot keep even
    // parity or two stop bits is refused and said so; a pseudo-terminal,
    // which keeps no parity, is taken with its stop bits checked.
    bool Open(const std::string& strDevice, unsigned nBaud, std::string& strError);
    void Close();
    bool IsOpen() const { return m_nFd >= 0; }
    unsigned Baud() const { return m_nBaud; }

    bool Write(const std::uint8_t* pby, std::size_t nBytes, std::string& strError);
    // Up to nBytes, waiting at most nTimeoutMs for each; the count read, or
    // -1 on an OS error (strError says it).
    long Read(std::uint8_t* pby, std::size_t nBytes, unsigned nTimeoutMs, std::string& strError);
    // Whatever is waiting, dropped.
    void Drain();
    // The double break: 00 at 300 baud twice, 100 ms apart, then the
    // working baud again.
    bool DoubleBreak(std::string& strError);
    void Sleep(unsigned nUs) { m_sleep(nUs); }

private:
    bool SetLine(speed_t speed, bool bTwoStopBits, std::string& strError);

    int m_nFd = -1;
    unsigned m_nBaud = 0;
    bool m_bPty = false;
    std::string m_strDevice;
    std::function<void(unsigned)> m_sleep;
};
