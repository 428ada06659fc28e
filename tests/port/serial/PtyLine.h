#pragma once

#include <cstdint>
#include <string>

// The device end of a pseudo-terminal: what a board's USB serial chip is to
// the program that opens the port. It sees the port opened and closed (an
// open is a board's auto-reset), the baud the program set, and the bytes.
class CPtyLine
{
public:
    // Thrown from Get and Put when the program closes the port: the board's
    // firmware goes back to waiting for the next open.
    struct CHangUp
    {
    };

    CPtyLine() = default;
    CPtyLine(const CPtyLine&) = delete;
    CPtyLine& operator=(const CPtyLine&) = delete;
    ~CPtyLine();

    // Makes the pseudo-terminal, raw, and returns false with a message on failure.
    bool Create(std::string& strError);
    const std::string& Path() const { return m_strPath; }

    // Waits until a program has the port open; false when bStop is set meanwhile.
    bool WaitForOpen(const volatile bool& bStop);
    bool IsOpen();
    // The baud the program set on its end.
    unsigned Baud() const;
    // Sets the terminal's baud from this end (a board that took a baud as a
    // signal sets it back, so that it is taken once).
    void SetBaud(unsigned nBaud);

    // The next byte, waiting at most nTimeoutMs (-1: without limit); -1 when
    // none came in time. Throws CHangUp when the port is closed.
    int Get(int nTimeoutMs = -1);
    // Whether a byte is there to read now.
    bool Ready();
    void Put(std::uint8_t by);
    void Put(const std::string& str);
    // Drops what the program sent and has not been read.
    void Flush();

private:
    int m_nMaster = -1;
    std::string m_strPath;
};
