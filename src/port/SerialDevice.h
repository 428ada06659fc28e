#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

// A serial port (a USB serial adapter, a board's own USB serial chip, a
// pseudo-terminal), 8 data bits, no parity, one stop bit, raw, through the C
// library's termios. Every read has a time limit; every failure leaves a
// message that names its cause and what to do (Fault()).
class CSerialDevice
{
public:
    enum class Error
    {
        None,
        NoDevice,        // no such device (not plugged in, or the wrong name)
        Permission,      // not allowed to open it (the group dialout)
        Busy,            // another program holds it
        NotSerial,       // the path is not a terminal
        BadBaud,         // a baud the driver does not take
        Vanished,        // it went away while open (unplugged, the other end closed)
        NoModemLines,    // DTR and RTS cannot be set (a pseudo-terminal, some adapters)
        Io,              // any other error of the system
    };

    CSerialDevice() = default;
    CSerialDevice(const CSerialDevice&) = delete;
    CSerialDevice& operator=(const CSerialDevice&) = delete;
    virtual ~CSerialDevice();

    // The bauds the port takes, slowest first.
    static bool IsKnownBaud(unsigned nBaud);

    // Opens strPath at nBaud, for this program alone (a second program gets
    // Busy). DTR and RTS are left as the driver sets them on open.
    bool Open(const std::string& strPath, unsigned nBaud);
    void Close();
    bool IsOpen() const { return m_nFd >= 0; }
    const std::string& Path() const { return m_strPath; }
    unsigned Baud() const { return m_nBaud; }

    // Reads what arrives within nTimeoutMs of the call, at most aby.size()
    // bytes, and returns how many; stops early once the buffer is full.
    // -1 on an error (Fault()); 0 bytes by the deadline is no error.
    virtual int Read(std::span<std::uint8_t> aby, unsigned nTimeoutMs);
    // Writes every byte, waiting for the driver to take them (at most the
    // time the bytes need on the wire and a second more).
    virtual bool Write(std::span<const std::uint8_t> aby);
    // Discards what arrived and what arrives until nQuietMs pass without a
    // byte (at most nLimitMs in all); returns the bytes discarded, so that a
    // caller can tell what the other end was saying. -1 on an error.
    int Drain(unsigned nQuietMs, unsigned nLimitMs, std::string* pDiscarded = nullptr);
    // Drives DTR and RTS together: asserted (the lines active, as a terminal
    // program holds them while open) or not. On a board with auto-reset the
    // change from not asserted to asserted resets the chip.
    // Virtual, as the reads and writes: a test stands in for the lines a
    // pseudo-terminal does not have.
    virtual bool SetDtrRts(bool bAsserted);

    Error LastError() const { return m_error; }
    const std::string& Fault() const { return m_strFault; }

    // The message for errno nErrno met doing szWhat on strPath (exposed for
    // the errors a test cannot provoke as root).
    static std::string Describe(int nErrno, const char* szWhat, const std::string& strPath, Error& error);

private:
    bool Fail(int nErrno, const char* szWhat);
    void FailWith(Error error, std::string strText);

    int m_nFd = -1;
    std::string m_strPath;
    unsigned m_nBaud = 0;
    Error m_error = Error::None;
    std::string m_strFault;
};
