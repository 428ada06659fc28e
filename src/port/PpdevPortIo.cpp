#include "PpdevPortIo.h"

#include "ParallelPort.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr std::uint8_t kUnconnectedBus = 0xFF;
// The control bits the kernel lets through to the lines (nStrobe, nAutoFeed,
// nInit, nSelectIn). Bit 4 would enable the port interrupt and bit 5 would
// turn the data lines into inputs: neither may reach the kernel.
constexpr std::uint8_t kControlLines = 0x0F;

constexpr const char* kNoDevice =
    "No parallel port device: load the ppdev module (modprobe ppdev) or check the port in the BIOS.";
constexpr const char* kNoPort =
    "No parallel port behind the device: check that the port is switched on in the BIOS setting and listed in "
    "/proc/sys/dev/parport, or load the driver of the port card (modprobe parport_pc).";
constexpr const char* kBusy =
    "The port is used by another program or the printer driver: unload the lp printer module (rmmod lp).";

int LptOfBase(std::uint16_t wBase)
{
    for (int i = 0; i < 3; ++i)
        if (CParallelPort::kLptBase[i] == wBase)
            return i + 1;
    return 0;
}

// The group that may open the device, for the advice to join it.
std::string DeviceGroup(const std::string& strDevice)
{
    struct stat st{};
    if (::stat(strDevice.c_str(), &st) == 0)
        if (const struct group* pGroup = ::getgrgid(st.st_gid); pGroup && pGroup->gr_name && *pGroup->gr_name)
            return pGroup->gr_name;
    return "lp";
}

// The name of a driver registered on parport nIndex, as the kernel lists them in
// /proc/sys/dev/parport/parportN/devices beside the file "active"; empty when
// none is (or the port is not listed at all).
std::string DriverOnPort(int nIndex)
{
    char szPath[64];
    std::snprintf(szPath, sizeof szPath, "/proc/sys/dev/parport/parport%d/devices", nIndex);
    const int nFd = ::open(szPath, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (nFd < 0)
        return {};
    DIR* pDir = ::fdopendir(nFd);
    if (!pDir)
    {
        ::close(nFd);
        return {};
    }
    std::string strDriver;
    while (const struct dirent* pEntry = ::readdir(pDir))
    {
        const std::string strName = pEntry->d_name;
        if (strName != "." && strName != ".." && strName != "active")
        {
            strDriver = strName;
            break;
        }
    }
    ::closedir(pDir);
    return strDriver;
}

// ioctl, again when a signal interrupted it.
int RetryIoctl(int nFd, unsigned long nRequest, void* pArg)
{
    int nResult;
    do
        nResult = ::ioctl(nFd, nRequest, pArg);
    while (nResult != 0 && errno == EINTR);
    return nResult;
}
}  // namespace

CPpdevPortIo::~CPpdevPortIo()
{
    Release();
}

bool CPpdevPortIo::ReadBaseAddress(int nIndex, unsigned long& nBase)
{
    char szPath[64];
    std::snprintf(szPath, sizeof szPath, "/proc/sys/dev/parport/parport%d/base-addr", nIndex);
    const int nFd = ::open(szPath, O_RDONLY | O_CLOEXEC);
    if (nFd < 0)
        return false;
    char szText[64];
    const ssize_t nRead = ::read(nFd, szText, sizeof szText - 1);
    ::close(nFd);
    if (nRead <= 0)
        return false;
    szText[nRead] = '\0';
    // "base\tbase_hi\n": only the first number is the port's address.
    char* pszEnd = nullptr;
    errno = 0;
    nBase = std::strtoul(szText, &pszEnd, 10);
    return errno == 0 && pszEnd != szText;
}

std::string CPpdevPortIo::DeviceForLpt(int nLpt, int& nIndex)
{
    nIndex = nLpt - 1;
    if (nLpt >= 1 && nLpt <= 3)
    {
        for (int i = 0; i < kMaxPorts; ++i)
        {
            unsigned long nBase = 0;
            if (ReadBaseAddress(i, nBase) && nBase == CParallelPort::kLptBase[nLpt - 1])
            {
                nIndex = i;
                break;
            }
        }
    }
    return "/dev/parport" + std::to_string(nIndex);
}

std::string CPpdevPortIo::Describe() const
{
    return m_strDevice + " (LPT" + std::to_string(m_nLpt) + ")";
}

std::string CPpdevPortIo::Claim(std::uint16_t wBase)
{
    Release();
    m_strError.clear();
    m_nLpt = LptOfBase(wBase);
    if (m_nLpt == 0)
    {
        char szText[96];
        std::snprintf(szText, sizeof szText, "No parallel port LPT1, LPT2 or LPT3 has the address 0x%03X.", wBase);
        return szText;
    }
    int nIndex = 0;
    m_strDevice = DeviceForLpt(m_nLpt, nIndex);
    m_wBase = wBase;

    const int nFd = ::open(m_strDevice.c_str(), O_RDWR | O_CLOEXEC);
    if (nFd < 0)
    {
        const int nErrno = errno;
        std::string strText = "Cannot open " + Describe() + ": " + std::strerror(nErrno) + ". ";
        switch (nErrno)
        {
        case ENOENT:
        case ENODEV:
        case ENXIO:
            return strText + kNoDevice;
        case EACCES:
        case EPERM:
            return strText + "Add your user to the group " + DeviceGroup(m_strDevice) + " and log in again.";
        case EBUSY:
            return strText + kBusy;
        default:
            return strText + "Check the port and its driver.";
        }
    }

    // Exclusive use: with it the claim fails at once (ENXIO) while another
    // driver, usually lp, is registered on the port, instead of sharing the
    // lines with it or blocking until it lets go.
    if (RetryIoctl(nFd, PPEXCL, nullptr) != 0 || RetryIoctl(nFd, PPCLAIM, nullptr) != 0)
    {
        const int nErrno = errno;
        ::close(nFd);
        std::string strText = "Cannot claim " + Describe() + ": " + std::strerror(nErrno) + ". ";
        // The kernel refuses an exclusive claim with ENXIO both while another
        // driver is registered on the port and when there is no port at all:
        // the port's list of drivers tells the two apart.
        if (nErrno == EBUSY || (nErrno == ENXIO && !DriverOnPort(nIndex).empty()))
            return strText + kBusy;
        if (nErrno == ENXIO)
            return strText + kNoPort;
        return strText + "Check the port and its driver.";
    }
    m_nFd = nFd;

    int nForward = 0;
    Ioctl(PPDATADIR, &nForward);
    if (m_strShadowDevice == m_strDevice)
    {
        // The claim has loaded the kernel's default control value: put the
        // lines back where the previous operation left them.
        std::uint8_t byLines = m_byControl & kControlLines;
        Ioctl(PPWCONTROL, &byLines);
        std::uint8_t byData = m_byData;
        Ioctl(PPWDATA, &byData);
    }
    else
    {
        // A port this object has not driven yet: take the lines as they are.
        Ioctl(PPRDATA, &m_byData);
        Ioctl(PPRCONTROL, &m_byControl);
        m_strShadowDevice = m_strError.empty() ? m_strDevice : std::string();
    }
    if (!m_strError.empty())
    {
        const std::string strText = m_strError;
        Release();
        return strText;
    }
    return {};
}

void CPpdevPortIo::Release()
{
    if (m_nFd < 0)
        return;
    RetryIoctl(m_nFd, PPRELEASE, nullptr);
    ::close(m_nFd);
    m_nFd = -1;
}

bool CPpdevPortIo::Ioctl(unsigned long nRequest, void* pArg)
{
    if (RetryIoctl(m_nFd, nRequest, pArg) == 0)
        return true;
    Fail(errno);
    return false;
}

void CPpdevPortIo::Fail(int nErrno)
{
    if (m_strError.empty())
        m_strError = "Cannot use " + Describe() + ": " + std::strerror(nErrno) +
                     ". Check the port and the cable, then try again.";
}

std::uint8_t CPpdevPortIo::In(std::uint16_t wAddress)
{
    if (m_nFd < 0 || !m_strError.empty())
        return kUnconnectedBus;
    std::uint8_t byValue = kUnconnectedBus;
    switch (static_cast<int>(wAddress) - m_wBase)
    {
    case 0:
        if (!Ioctl(PPRDATA, &byValue))
            return kUnconnectedBus;
        return byValue;
    case CParallelPort::kStatusOffset:
        if (!Ioctl(PPRSTATUS, &byValue))
            return kUnconnectedBus;
        return byValue;
    case CParallelPort::kControlOffset:
        // The kernel would give back only its four line bits.
        return m_byControl;
    default:
        return kUnconnectedBus;
    }
}

void CPpdevPortIo::Out(std::uint16_t wAddress, std::uint8_t byValue)
{
    if (m_nFd < 0 || !m_strError.empty())
        return;
    switch (static_cast<int>(wAddress) - m_wBase)
    {
    case 0:
        if (Ioctl(PPWDATA, &byValue))
            m_byData = byValue;
        break;
    case CParallelPort::kControlOffset: {
        std::uint8_t byLines = byValue & kControlLines;
        if (Ioctl(PPWCONTROL, &byLines))
            m_byControl = byValue;
        break;
    }
    default:
        break;  // the status register is input only
    }
}
