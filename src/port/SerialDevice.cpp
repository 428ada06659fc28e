#include "SerialDevice.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

struct CBaudRow
{
    unsigned nBaud;
    speed_t speed;
};

// The bauds termios names; the Arduino boards use 19200, 57600 and 115200.
constexpr CBaudRow kBauds[] = {
    {1200, B1200},     {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},
    {38400, B38400},   {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800},
    {500000, B500000}, {921600, B921600}, {1000000, B1000000}, {2000000, B2000000},
};

const CBaudRow* FindBaud(unsigned nBaud)
{
    for (const CBaudRow& row : kBauds)
        if (row.nBaud == nBaud)
            return &row;
    return nullptr;
}

long long NowMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000LL + now.tv_nsec / 1'000'000;
}

constexpr const char* kNoDevice =
    "There is no such serial port: check that the board or adapter is plugged in and the port's name "
    "(ls /dev/ttyUSB* /dev/ttyACM*).";
constexpr const char* kPermission =
    "Add your user to the group dialout (sudo usermod -aG dialout $USER) and log in again.";
constexpr const char* kBusy =
    "Another program holds the port (a serial monitor, the IDE, ModemManager): close it and try again.";
constexpr const char* kNotSerial = "That is not a serial port.";
constexpr const char* kVanished =
    "The serial port went away: the board or adapter was unplugged or lost its power.";
constexpr const char* kNoModemLines =
    "The port cannot set DTR and RTS, so it cannot reset the board; reset it by hand (press its reset "
    "button) just before the upload.";
constexpr const char* kOtherError = "Check the port and its driver.";

}  // namespace

CSerialDevice::~CSerialDevice()
{
    Close();
}

bool CSerialDevice::IsKnownBaud(unsigned nBaud)
{
    return FindBaud(nBaud) != nullptr;
}

std::string CSerialDevice::Describe(int nErrno, const char* szWhat, const std::string& strPath, Error& error)
{
    std::string strText = std::string("Cannot ") + szWhat + " the serial port " + strPath + ": " +
                          std::strerror(nErrno) + ". ";
    switch (nErrno)
    {
    case ENOENT:
    case ENODEV:
    case ENXIO:
        // ENXIO and ENODEV on an open port are a device that went away.
        error = std::strcmp(szWhat, "open") == 0 ? Error::NoDevice : Error::Vanished;
        return strText + (error == Error::NoDevice ? kNoDevice : kVanished);
    case EIO:
        error = Error::Vanished;
        return strText + kVanished;
    case EACCES:
    case EPERM:
        error = Error::Permission;
        return strText + kPermission;
    case EBUSY:
    case EWOULDBLOCK:
        error = Error::Busy;
        return strText + kBusy;
    case ENOTTY:
        error = Error::NotSerial;
        return strText + kNotSerial;
    default:
        error = Error::Io;
        return strText + kOtherError;
    }
}

bool CSerialDevice::Fail(int nErrno, const char* szWhat)
{
    m_strFault = Describe(nErrno, szWhat, m_strPath, m_error);
    return false;
}

void CSerialDevice::FailWith(Error error, std::string strText)
{
    m_error = error;
    m_strFault = std::move(strText);
}

bool CSerialDevice::Open(const std::string& strPath, unsigned nBaud)
{
    Close();
    m_strPath = strPath;
    m_error = Error::None;
    m_strFault.clear();
    const CBaudRow* pBaud = FindBaud(nBaud);
    if (pBaud == nullptr)
    {
        FailWith(Error::BadBaud, "The serial port cannot run at " + std::to_string(nBaud) +
                                     " baud: give one of 1200, 2400, ... 19200, 57600, 115200.");
        return false;
    }
    // Non-blocking: the open itself must not wait for a carrier, and every
    // read and write below waits through poll with a limit.
    const int nFd = ::open(strPath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (nFd < 0)
        return Fail(errno, "open");
    auto fail = [&](int nErrno, const char* szWhat) {
        ::close(nFd);
        return Fail(nErrno, szWhat);
    };
    if (!::isatty(nFd))
        return fail(ENOTTY, "open");
    // Two programs on one port garble each other's frames: the first one keeps it.
    if (::flock(nFd, LOCK_EX | LOCK_NB) != 0)
        return fail(errno, "open");
    ::ioctl(nFd, TIOCEXCL);

    termios tio{};
    if (::tcgetattr(nFd, &tio) != 0)
        return fail(errno, "set up");
    ::cfmakeraw(&tio);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | PARENB | CRTSCTS | CSIZE);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (::cfsetispeed(&tio, pBaud->speed) != 0 || ::cfsetospeed(&tio, pBaud->speed) != 0)
        return fail(errno, "set up");
    if (::tcsetattr(nFd, TCSANOW, &tio) != 0)
        return fail(errno, "set up");
    // Some drivers take a speed they cannot run silently: ask back.
    termios back{};
    if (::tcgetattr(nFd, &back) != 0)
        return fail(errno, "set up");
    if (::cfgetospeed(&back) != pBaud->speed)
    {
        ::close(nFd);
        FailWith(Error::BadBaud, "The serial port " + strPath + " does not take " + std::to_string(nBaud) + " baud.");
        return false;
    }
    ::tcflush(nFd, TCIOFLUSH);
    m_nFd = nFd;
    m_nBaud = nBaud;
    return true;
}

void CSerialDevice::Close()
{
    if (m_nFd >= 0)
    {
        ::close(m_nFd);
        m_nFd = -1;
    }
}

int CSerialDevice::Read(std::span<std::uint8_t> aby, unsigned nTimeoutMs)
{
    if (m_nFd < 0)
    {
        FailWith(Error::Io, "The serial port is not open.");
        return -1;
    }
    const long long nDeadline = NowMs() + nTimeoutMs;
    std::size_t nGot = 0;
    while (nGot < aby.size())
    {
        const long long nLeft = nDeadline - NowMs();
        if (nLeft < 0)
            break;
        pollfd pfd{m_nFd, POLLIN, 0};
        const int nReady = ::poll(&pfd, 1, static_cast<int>(nLeft));
        if (nReady < 0)
        {
            if (errno == EINTR)
                continue;
            return Fail(errno, "read from"), -1;
        }
        if (nReady == 0)
            break;
        const ssize_t nRead = ::read(m_nFd, aby.data() + nGot, aby.size() - nGot);
        if (nRead > 0)
        {
            nGot += static_cast<std::size_t>(nRead);
            continue;
        }
        if (nRead < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        // Readable yet nothing to read: the other end hung up.
        if (nRead == 0 || (pfd.revents & (POLLHUP | POLLERR)) != 0)
            return Fail(EIO, "read from"), -1;
        return Fail(errno, "read from"), -1;
    }
    return static_cast<int>(nGot);
}

bool CSerialDevice::Write(std::span<const std::uint8_t> aby)
{
    if (m_nFd < 0)
    {
        FailWith(Error::Io, "The serial port is not open.");
        return false;
    }
    // Ten bits a byte on the wire, and a second for the driver.
    const long long nDeadline = NowMs() + 1000 + static_cast<long long>(aby.size()) * 10'000 / m_nBaud;
    std::size_t nDone = 0;
    while (nDone < aby.size())
    {
        const ssize_t nWritten = ::write(m_nFd, aby.data() + nDone, aby.size() - nDone);
        if (nWritten > 0)
        {
            nDone += static_cast<std::size_t>(nWritten);
            continue;
        }
        if (nWritten < 0 && errno != EAGAIN && errno != EINTR)
            return Fail(errno, "write to");
        const long long nLeft = nDeadline - NowMs();
        if (nLeft <= 0)
        {
            FailWith(Error::Io, "The serial port " + m_strPath +
                                    " takes no more bytes: the adapter or its driver is stuck (flow control?).");
            return false;
        }
        pollfd pfd{m_nFd, POLLOUT, 0};
        if (::poll(&pfd, 1, static_cast<int>(nLeft)) > 0 && (pfd.revents & (POLLHUP | POLLERR)) != 0)
            return Fail(EIO, "write to");
    }
    return true;
}

int CSerialDevice::Drain(unsigned nQuietMs, unsigned nLimitMs, std::string* pDiscarded)
{
    if (m_nFd < 0)
    {
        FailWith(Error::Io, "The serial port is not open.");
        return -1;
    }
    const long long nDeadline = NowMs() + nLimitMs;
    int nDiscarded = 0;
    std::uint8_t aby[256];
    for (;;)
    {
        const long long nLeft = nDeadline - NowMs();
        if (nLeft <= 0)
            break;
        const int nGot = Read(aby, static_cast<unsigned>(std::min<long long>(nQuietMs, nLeft)));
        if (nGot < 0)
            return -1;
        if (nGot == 0)
            break;
        if (pDiscarded != nullptr)
            pDiscarded->append(reinterpret_cast<const char*>(aby), static_cast<std::size_t>(nGot));
        nDiscarded += nGot;
    }
    return nDiscarded;
}

bool CSerialDevice::SetDtrRts(bool bAsserted)
{
    if (m_nFd < 0)
    {
        FailWith(Error::Io, "The serial port is not open.");
        return false;
    }
    const int nLines = TIOCM_DTR | TIOCM_RTS;
    if (::ioctl(m_nFd, bAsserted ? TIOCMBIS : TIOCMBIC, &nLines) == 0)
        return true;
    const int nErrno = errno;
    if (nErrno == ENOTTY || nErrno == EINVAL)
    {
        FailWith(Error::NoModemLines, "The serial port " + m_strPath + " has no DTR and RTS lines. " + kNoModemLines);
        return false;
    }
    return Fail(nErrno, "set DTR and RTS on");
}
