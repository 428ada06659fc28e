#pragma once

#include "PtyLine.h"

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <string>

// The sketch's and the bootloaders' own names of the protocol bytes.
inline constexpr std::uint8_t STK_OK = 0x10;
inline constexpr std::uint8_t STK_FAILED = 0x11;
inline constexpr std::uint8_t STK_UNKNOWN = 0x12;
inline constexpr std::uint8_t STK_INSYNC = 0x14;
inline constexpr std::uint8_t STK_NOSYNC = 0x15;
inline constexpr std::uint8_t CRC_EOP = 0x20;

inline void SleepUntilNs(long long nNs)
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long long nLeft = nNs - (now.tv_sec * 1'000'000'000LL + now.tv_nsec);
    if (nLeft > 0)
    {
        timespec ts{static_cast<time_t>(nLeft / 1'000'000'000), static_cast<long>(nLeft % 1'000'000'000)};
        ::nanosleep(&ts, nullptr);
    }
}

inline long long NowNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

// What the board hears and says at the baud of its firmware; a program at
// another baud gets bytes that make no sense both ways (a receiver at the
// wrong speed frames them wrongly). kAnyBaud: a USB port of the AVR's own,
// where the baud is the host's alone.
class CBoardLine
{
public:
    static constexpr unsigned kAnyBaud = 0;

    CBoardLine(CPtyLine& line, unsigned nBaud, bool bPace)
        : m_line(line), m_nBaud(nBaud), m_nByteNs(bPace && nBaud != kAnyBaud ? 10'000'000'000LL / nBaud : 0)
    {
    }
    bool Matched() const { return m_nBaud == kAnyBaud || m_line.Baud() == m_nBaud; }
    std::uint8_t Get() { return static_cast<std::uint8_t>(Get(-1)); }
    int Get(int nTimeoutMs)
    {
        const bool bWaiting = m_nByteNs != 0 && !m_line.Ready();
        const int n = m_line.Get(nTimeoutMs);
        if (n >= 0)
            Pace(bWaiting);
        return n < 0 || Matched() ? n : (n ^ 0xA5);
    }
    void Put(std::uint8_t by)
    {
        Pace(false);
        m_line.Put(Matched() ? by : static_cast<std::uint8_t>(0xF0 | (by & 0x0F)));
    }
    // A write's time, when pacing.
    void Busy(long long nUs)
    {
        if (m_nByteNs != 0)
        {
            m_nLineNs = std::max(m_nLineNs, NowNs()) + nUs * 1000;
            SleepUntilNs(m_nLineNs);
        }
    }
    CPtyLine& Line() { return m_line; }

private:
    CPtyLine& m_line;
    unsigned m_nBaud;
    // One byte's time on the line: the frames go one way at a time, each
    // answer after its command, so one clock serves both ways. A byte that
    // had to be waited for has only begun to arrive. Sleeps of less than a
    // millisecond would each overshoot by more than a byte's time: the clock
    // runs ahead that much before the board waits for it.
    void Pace(bool bWaited)
    {
        if (m_nByteNs == 0)
            return;
        const long long nNow = NowNs();
        m_nLineNs = std::max(m_nLineNs, bWaited || m_nLineNs == 0 ? nNow : m_nLineNs) + m_nByteNs;
        if (m_nLineNs - nNow > 1'000'000)
            SleepUntilNs(m_nLineNs);
    }

    long long m_nByteNs;
    long long m_nLineNs = 0;
};

// The application on the chip: it ignores what it hears and prints its text.
inline void RunApplication(CBoardLine& board, const std::string& strText)
{
    for (;;)
    {
        if (board.Line().Get(100) < 0 && !strText.empty())
            board.Line().Put(strText);  // the application's own baud is the port's
    }
}
