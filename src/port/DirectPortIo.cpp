/*
 * Reaches a parallel port's registers through calls held in a table of function pointers. Claim
 * opens the three ports, then CheckPort decides whether a parallel port is there, and a refusal
 * gives the grant back at once. In and Out pass through only while a claim holds and only for the
 * claimed addresses. A base that passed is remembered beyond Release, so claiming it again skips
 * the check unless another base has passed since.
 */
#include "DirectPortIo.h"

#include "ParallelPort.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include <sys/io.h>
#include <unistd.h>

namespace
{
std::uint8_t SystemIn(std::uint16_t wAddress)
{
    return inb(wAddress);
}

// outb takes the value first and the port second, the reverse of this signature.
void SystemOut(std::uint16_t wAddress, std::uint8_t byValue)
{
    outb(byValue, wAddress);
}

unsigned SystemEffectiveUid()
{
    return static_cast<unsigned>(::geteuid());
}

int SystemIoperm(unsigned long nFrom, unsigned long nCount, int nTurnOn)
{
    return ::ioperm(nFrom, nCount, nTurnOn);
}

// Raw control register bit 5: set, the data lines are inputs and read back
// what the cable drives, not what was written.
constexpr std::uint8_t kControlDirection = 0x20;
// Two patterns that together set and clear every data bit.
constexpr std::uint8_t kProbePatterns[] = {0x55, 0xAA};

// "0x378 (LPT1)".
std::string DescribeBase(std::uint16_t wBase)
{
    char szPort[32];
    std::snprintf(szPort, sizeof szPort, "0x%03X", wBase);
    std::string strText = szPort;
    for (int i = 0; i < 3; ++i)
        if (CParallelPort::kLptBase[i] == wBase)
            strText += " (LPT" + std::to_string(i + 1) + ")";
    return strText;
}
}  // namespace

CDirectPortIo::Ops CDirectPortIo::SystemOps()
{
    return {SystemIoperm, SystemIn, SystemOut, SystemEffectiveUid};
}

CDirectPortIo::CDirectPortIo() : CDirectPortIo(SystemOps()) {}

CDirectPortIo::CDirectPortIo(const Ops& ops) : m_ops(ops) {}

CDirectPortIo::~CDirectPortIo()
{
    Release();
}

// For base 0x378 this admits 0x378 to 0x37A. The lower bound needs its own test, because a smaller
// address gives a negative difference, which is also less than 3.
bool CDirectPortIo::Granted(std::uint16_t wAddress) const
{
    return m_bClaimed && wAddress >= m_wBase && wAddress - m_wBase < kRegisters;
}

std::uint8_t CDirectPortIo::In(std::uint16_t wAddress)
{
    return Granted(wAddress) ? m_ops.pfnIn(wAddress) : 0xFF;
}

void CDirectPortIo::Out(std::uint16_t wAddress, std::uint8_t byValue)
{
    if (Granted(wAddress))
        m_ops.pfnOut(wAddress, byValue);
}

bool CDirectPortIo::ListedAsParport(const char* pszIoports, std::uint16_t wBase)
{
    // Lines such as "  0378-037a : parport0", indented under their bus.
    std::ifstream file(pszIoports);
    const unsigned nFirst = wBase;
    const unsigned nLast = nFirst + kRegisters - 1;
    std::string strLine;
    while (std::getline(file, strLine))
    {
        unsigned nFrom = 0;
        unsigned nTo = 0;
        char szName[64] = {};
        // One parport entry must cover the whole range: for 0x378 the entry 0378-037a fits, while
        // 0378-0379 would not. A file that cannot be opened yields no lines and so counts as not
        // listed.
        if (std::sscanf(strLine.c_str(), " %x-%x : %63s", &nFrom, &nTo, szName) == 3 &&
            std::strncmp(szName, "parport", 7) == 0 && nFrom <= nFirst && nLast <= nTo)
            return true;
    }
    return false;
}

std::string CDirectPortIo::CheckPort()
{
    if ((m_bChecked && m_wCheckedBase == m_wBase) || ListedAsParport(m_ops.pszIoports, m_wBase))
        return {};
    const std::uint16_t wControl = static_cast<std::uint16_t>(m_wBase + CParallelPort::kControlOffset);
    // This read comes before any write: an address that answers 0xFF has bit 5 set and is refused
    // without being written.
    bool bPort = (m_ops.pfnIn(wControl) & kControlDirection) == 0;
    if (bPort)
    {
        // The probe drives the data lines briefly; the operation that follows
        // resets the target anyway, and the old value goes back.
        const std::uint8_t bySaved = m_ops.pfnIn(m_wBase);
        for (const std::uint8_t byPattern : kProbePatterns)
        {
            m_ops.pfnOut(m_wBase, byPattern);
            if (m_ops.pfnIn(m_wBase) != byPattern)
            {
                bPort = false;
                break;
            }
        }
        // Reached after a mismatch as well, so the old value is written back either way.
        m_ops.pfnOut(m_wBase, bySaved);
    }
    if (bPort)
        return {};
    return "No parallel port found at " + DescribeBase(m_wBase) + ": /proc/ioports lists no parport there and " +
           "its data register does not read back what is written to it, so nothing is written to that address. "
           "Find the address of your port in /proc/ioports (the lines named parport) and choose the LPT "
           "number with that address, or use ppdev access (PORT ACCESS = ppdev), which finds the port itself.";
}

std::string CDirectPortIo::Claim(std::uint16_t wBase)
{
    Release();
    if (m_ops.pfnIoperm(wBase, kRegisters, 1) == 0)
    {
        m_wBase = wBase;
        // Set before the check, since Release does nothing without a claim and would leave the
        // ports open after a refusal.
        m_bClaimed = true;
        const std::string strError = CheckPort();
        if (!strError.empty())
        {
            Release();
            return strError;
        }
        m_bChecked = true;
        m_wCheckedBase = wBase;
        return {};
    }
    // Saved at once, because building the text below may change errno.
    const int nErrno = errno;

    std::string strText = "Cannot reach the port at " + DescribeBase(wBase);
    strText += std::string(" directly: ") + std::strerror(nErrno) + ". ";
    if (nErrno != EPERM)
        return strText + "Check the address of the port, or use ppdev access (PORT ACCESS = ppdev).";
    // EPERM for an ordinary user is put down to missing rights; for root only the lockdown
    // explained below is left.
    if (m_ops.pfnEffectiveUid() != 0)
        return strText + "Run as root for direct access, or use ppdev access (PORT ACCESS = ppdev).";
    return strText +
           "Even root is refused direct port I/O while the kernel is locked down, as it is under Secure Boot: "
           "use ppdev access (PORT ACCESS = ppdev) or turn Secure Boot off.";
}

void CDirectPortIo::Release()
{
    if (!m_bClaimed)
        return;
    m_ops.pfnIoperm(m_wBase, kRegisters, 0);
    m_bClaimed = false;
}
