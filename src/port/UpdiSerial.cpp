#include "UpdiSerial.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

namespace
{
// The break's baud and the gap between its two halves.
constexpr speed_t kBreakSpeed = B300;
constexpr unsigned kBreakGapUs = 100000;
// A 00 at 300 baud takes 37 ms on the wire; its echo comes within this.
constexpr unsigned kBreakEchoMs = 200;

bool Speed(unsigned nBaud, speed_t& speed)
{
    struct CBaud
    {
        unsigned nBaud;
        speed_t speed;
    };
    static constexpr CBaud kBauds[] = {{300, B300},       {9600, B9600},     {19200, B19200},   {38400, B38400},
                                       {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800},
                                       {500000, B500000}, {921600, B921600}};
    for (const CBaud& baud : kBauds)
        if (baud.nBaud == nBaud)
        {
            speed = baud.speed;
            return true;
        }
    return false;
}

std::string OsError(const std::string& strWhat, const std::string& strDevice)
{
    return strWhat + " " + strDevice + ": " + std::strerror(errno) + ".";
}

// Unix98 pseudo-terminal slaves: majors 136 to 143.
bool IsPty(int nFd)
{
    struct stat st{};
    return fstat(nFd, &st) == 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) >= 136 && major(st.st_rdev) <= 143;
}
// glibc reads the settings back after it made them and answers EINVAL when
// one did not take; a pty drops PARENB whatever it is told (its far end
// checks the framing), so there only the rest must have taken.
bool TookAllButParity(int nFd, const termios& wanted)
{
    termios got{};
    return tcgetattr(nFd, &got) == 0 && (got.c_cflag & ~static_cast<tcflag_t>(PARENB)) ==
                                            (wanted.c_cflag & ~static_cast<tcflag_t>(PARENB)) &&
           cfgetospeed(&got) == cfgetospeed(&wanted);
}
}  // namespace

CUpdiSerial::LineCheck CUpdiSerial::CheckLine(const termios& tio, speed_t speed)
{
    if (cfgetospeed(&tio) != speed)
        return LineCheck::NoBaud;
    if (!(tio.c_cflag & CSTOPB))
        return LineCheck::OneStopBit;
    if (!(tio.c_cflag & PARENB) || (tio.c_cflag & PARODD))
        return LineCheck::NoParity;
    return LineCheck::Good;
}

CUpdiSerial::CUpdiSerial(std::function<void(unsigned nUs)> sleep) : m_sleep(std::move(sleep))
{
    if (!m_sleep)
        m_sleep = [](unsigned nUs) { std::this_thread::sleep_for(std::chrono::microseconds(nUs)); };
}

CUpdiSerial::~CUpdiSerial()
{
    Close();
}

bool CUpdiSerial::Open(const std::string& strDevice, unsigned nBaud, std::string& strError)
{
    Close();
    speed_t speed{};
    if (!Speed(nBaud, speed))
    {
        strError = "UPDI cannot run at " + std::to_string(nBaud) + " baud: give 115200, 230400 or another standard baud.";
        return false;
    }
    m_nFd = ::open(strDevice.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_nFd < 0)
    {
        strError = OsError("Cannot open the serial adapter", strDevice);
        return false;
    }
    m_strDevice = strDevice;
    m_nBaud = nBaud;
    m_bPty = IsPty(m_nFd);
    if (!SetLine(speed, true, strError))
    {
        Close();
        return false;
    }
    termios tio{};
    tcgetattr(m_nFd, &tio);
    const LineCheck check = CheckLine(tio, speed);
    // A pty reads back no parity whatever it was told: its far end checks
    // the framing it can see.
    if (check != LineCheck::Good && !(check == LineCheck::NoParity && m_bPty))
    {
        strError = "The serial adapter " + strDevice +
                   " cannot do 8E2 (8 data bits, even parity, 2 stop bits): its driver " +
                   (check == LineCheck::NoParity     ? "left out the even parity"
                    : check == LineCheck::OneStopBit ? "left out the second stop bit"
                                                     : "did not take the baud") +
                   ". UPDI needs that framing; use an adapter whose driver keeps it (a CH340, CP2102 or FT232R).";
        Close();
        return false;
    }
    Drain();
    return true;
}

void CUpdiSerial::Close()
{
    if (m_nFd >= 0)
        ::close(m_nFd);
    m_nFd = -1;
}

bool CUpdiSerial::SetLine(speed_t speed, bool bTwoStopBits, std::string& strError)
{
    termios tio{};
    if (tcgetattr(m_nFd, &tio) != 0)
    {
        strError = OsError("Cannot read the line settings of", m_strDevice);
        return false;
    }
    cfmakeraw(&tio);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARODD | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | PARENB | CLOCAL | CREAD | (bTwoStopBits ? CSTOPB : 0);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    cfsetispeed(&tio, speed);
    cfsetospeed(&tio, speed);
    if (tcsetattr(m_nFd, TCSANOW, &tio) != 0 && !(errno == EINVAL && m_bPty && TookAllButParity(m_nFd, tio)))
    {
        strError = OsError("Cannot set the serial adapter to 8E2 on", m_strDevice);
        return false;
    }
    return true;
}

bool CUpdiSerial::Write(const std::uint8_t* pby, std::size_t nBytes, std::string& strError)
{
    while (nBytes > 0)
    {
        const ssize_t nWritten = ::write(m_nFd, pby, nBytes);
        if (nWritten < 0)
        {
            if (errno == EAGAIN || errno == EINTR)
            {
                pollfd pfd{m_nFd, POLLOUT, 0};
                poll(&pfd, 1, 100);
                continue;
            }
            strError = OsError("Cannot write to the serial adapter", m_strDevice);
            return false;
        }
        pby += nWritten;
        nBytes -= static_cast<std::size_t>(nWritten);
    }
    return true;
}

long CUpdiSerial::Read(std::uint8_t* pby, std::size_t nBytes, unsigned nTimeoutMs, std::string& strError)
{
    std::size_t nDone = 0;
    while (nDone < nBytes)
    {
        pollfd pfd{m_nFd, POLLIN, 0};
        const int nReady = poll(&pfd, 1, static_cast<int>(nTimeoutMs));
        if (nReady < 0 && errno == EINTR)
            continue;
        if (nReady < 0)
        {
            strError = OsError("Cannot wait for the serial adapter", m_strDevice);
            return -1;
        }
        if (nReady == 0)
            break;
        const ssize_t nRead = ::read(m_nFd, pby + nDone, nBytes - nDone);
        if (nRead < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (nRead < 0)
        {
            strError = OsError("Cannot read from the serial adapter", m_strDevice);
            return -1;
        }
        if (nRead == 0)
            break;
        nDone += static_cast<std::size_t>(nRead);
    }
    return static_cast<long>(nDone);
}

void CUpdiSerial::Drain()
{
    std::uint8_t aby[256];
    std::string strIgnored;
    while (Read(aby, sizeof aby, 0, strIgnored) > 0)
    {
    }
}

bool CUpdiSerial::DoubleBreak(std::string& strError)
{
    speed_t speed{};
    Speed(m_nBaud, speed);
    if (!SetLine(kBreakSpeed, false, strError))
        return false;
    for (int nHalf = 0; nHalf < 2; ++nHalf)
    {
        const std::uint8_t byBreak = 0x00;
        if (!Write(&byBreak, 1, strError))
            return false;
        std::uint8_t byEcho = 0;
        if (Read(&byEcho, 1, kBreakEchoMs, strError) < 0)
            return false;
        if (nHalf == 0)
            m_sleep(kBreakGapUs);
    }
    Drain();
    return SetLine(speed, true, strError);
}
