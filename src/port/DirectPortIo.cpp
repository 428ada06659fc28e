#include "DirectPortIo.h"

#include "ParallelPort.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/io.h>
#include <unistd.h>

namespace
{
std::uint8_t SystemIn(std::uint16_t wAddress)
{
    return inb(wAddress);
}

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

std::string CDirectPortIo::Claim(std::uint16_t wBase)
{
    Release();
    if (m_ops.pfnIoperm(wBase, kRegisters, 1) == 0)
    {
        m_wBase = wBase;
        m_bClaimed = true;
        return {};
    }
    const int nErrno = errno;

    char szPort[32];
    std::snprintf(szPort, sizeof szPort, "0x%03X", wBase);
    std::string strText = std::string("Cannot reach the port at ") + szPort;
    for (int i = 0; i < 3; ++i)
        if (CParallelPort::kLptBase[i] == wBase)
            strText += " (LPT" + std::to_string(i + 1) + ")";
    strText += std::string(" directly: ") + std::strerror(nErrno) + ". ";
    if (nErrno != EPERM)
        return strText + "Check the address of the port, or use ppdev access (PORT ACCESS = ppdev).";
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
