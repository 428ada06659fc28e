#include "PtyLine.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

struct CSpeedRow
{
    speed_t speed;
    unsigned nBaud;
};

constexpr CSpeedRow kSpeeds[] = {
    {B1200, 1200},     {B2400, 2400},     {B4800, 4800},     {B9600, 9600},     {B19200, 19200},
    {B38400, 38400},   {B57600, 57600},   {B115200, 115200}, {B230400, 230400}, {B460800, 460800},
    {B500000, 500000}, {B921600, 921600}, {B1000000, 1000000},
};

}  // namespace

CPtyLine::~CPtyLine()
{
    if (m_nMaster >= 0)
        ::close(m_nMaster);
}

bool CPtyLine::Create(std::string& strError)
{
    m_nMaster = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_nMaster < 0 || ::grantpt(m_nMaster) != 0 || ::unlockpt(m_nMaster) != 0)
    {
        strError = std::string("cannot make a pseudo-terminal: ") + std::strerror(errno);
        return false;
    }
    const char* szName = ::ptsname(m_nMaster);
    if (szName == nullptr)
    {
        strError = std::string("ptsname: ") + std::strerror(errno);
        return false;
    }
    m_strPath = szName;
    // Raw, so that no echo or line editing stands between the two programs;
    // the master's termios calls reach the terminal's end.
    termios tio{};
    ::tcgetattr(m_nMaster, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(m_nMaster, TCSANOW, &tio);
    // The master reports a hang-up only once the terminal end was opened and
    // closed again: do so, so that "nobody has it open" reads the same before
    // the first program as after one.
    const int nSlave = ::open(m_strPath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (nSlave >= 0)
        ::close(nSlave);
    return true;
}

bool CPtyLine::IsOpen()
{
    pollfd pfd{m_nMaster, POLLIN, 0};
    ::poll(&pfd, 1, 0);
    return (pfd.revents & POLLHUP) == 0;
}

bool CPtyLine::WaitForOpen(const volatile bool& bStop)
{
    while (!bStop)
    {
        if (IsOpen())
            return true;
        ::usleep(1000);
    }
    return false;
}

unsigned CPtyLine::Baud() const
{
    termios tio{};
    if (::tcgetattr(m_nMaster, &tio) != 0)
        return 0;
    const speed_t speed = ::cfgetospeed(&tio);
    for (const CSpeedRow& row : kSpeeds)
        if (row.speed == speed)
            return row.nBaud;
    return 0;
}

void CPtyLine::SetBaud(unsigned nBaud)
{
    termios tio{};
    if (::tcgetattr(m_nMaster, &tio) != 0)
        return;
    for (const CSpeedRow& row : kSpeeds)
        if (row.nBaud == nBaud)
        {
            ::cfsetspeed(&tio, row.speed);
            ::tcsetattr(m_nMaster, TCSANOW, &tio);
        }
}

int CPtyLine::Get(int nTimeoutMs)
{
    for (;;)
    {
        pollfd pfd{m_nMaster, POLLIN, 0};
        const int nReady = ::poll(&pfd, 1, nTimeoutMs);
        if (nReady < 0 && errno == EINTR)
            throw CHangUp{};  // a signal: stop as at a close
        if (nReady == 0)
            return -1;
        if ((pfd.revents & POLLIN) != 0)
        {
            std::uint8_t by = 0;
            const ssize_t n = ::read(m_nMaster, &by, 1);
            if (n == 1)
                return by;
        }
        if ((pfd.revents & POLLHUP) != 0)
            throw CHangUp{};
    }
}

bool CPtyLine::Ready()
{
    pollfd pfd{m_nMaster, POLLIN, 0};
    return ::poll(&pfd, 1, 0) > 0 && (pfd.revents & POLLIN) != 0;
}

void CPtyLine::Put(std::uint8_t by)
{
    if (!IsOpen())
        throw CHangUp{};
    while (::write(m_nMaster, &by, 1) != 1)
    {
        if (errno != EINTR && errno != EAGAIN)
            throw CHangUp{};
    }
}

void CPtyLine::Put(const std::string& str)
{
    for (char ch : str)
        Put(static_cast<std::uint8_t>(ch));
}

void CPtyLine::Flush()
{
    ::tcflush(m_nMaster, TCIFLUSH);
}
