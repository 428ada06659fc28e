#pragma once

#include "PortIo.h"

#include <cstdint>
#include <string>

// A real parallel port through the Linux ppdev driver (/dev/parportN), which
// members of the device's group (usually lp) may use without root.
//
// LPT1, LPT2 and LPT3 (the bases 0x378, 0x278 and 0x3BC that CParallelPort
// hands over) stand for the port whose /proc/sys/dev/parport/parportN/base-addr
// holds that address; where no port has it (a PCI card sits elsewhere), LPTn is
// /dev/parport(n-1).
//
// Claim opens the device, asks for exclusive use (PPEXCL, so that the printer
// driver cannot share the port behind our back) and claims it; Release gives it
// back and closes the device, so other programs can use the port between two
// operations. Register access is translated into the ppdev ioctls and carries
// raw register values: CParallelPort still undoes the hardware's inversions.
//
// The kernel keeps only the four line bits of the control register (it masks
// the interrupt enable and the data direction bit away, and would even turn
// the data lines around if bit 5 reached it), so control writes go down as
// their low four bits and reads of the control register come from a shadow of
// the whole byte last written, as the link's read-modify-write expects.
//
// A claim of a freshly opened device makes the kernel load its default control
// value (0x0C); the data and control lines are therefore written back to what
// the previous operation left them at right after each claim.
//
// When a register ioctl fails in the middle of an operation (the port went
// away), the failure is kept in LastError(), every later read gives 0xFF as an
// unconnected bus does and writes are dropped, so the operation ends on its own
// checks (no answer, verify error) without driving lines from a stale state.
class CPpdevPortIo : public PortIo
{
public:
    // Highest parport number the kernel hands out (PARPORT_MAX - 1).
    static constexpr int kMaxPorts = 16;

    CPpdevPortIo() = default;
    ~CPpdevPortIo() override;

    CPpdevPortIo(const CPpdevPortIo&) = delete;
    CPpdevPortIo& operator=(const CPpdevPortIo&) = delete;

    std::uint8_t In(std::uint16_t wAddress) override;
    void Out(std::uint16_t wAddress, std::uint8_t byValue) override;
    std::string Claim(std::uint16_t wBase) override;
    void Release() override;

    // The device that LPT nLpt (1 to 3) stands for, by the mapping above, and
    // its parport number in nIndex.
    static std::string DeviceForLpt(int nLpt, int& nIndex);
    // The base address /proc lists for parport nIndex, false when it lists none.
    static bool ReadBaseAddress(int nIndex, unsigned long& nBase);

    bool IsClaimed() const { return m_nFd >= 0; }
    // The device of the current or last claim.
    const std::string& Device() const { return m_strDevice; }
    // The first register access that failed since the last claim, for the user.
    const std::string& LastError() const { return m_strError; }

private:
    bool Ioctl(unsigned long nRequest, void* pArg);
    void Fail(int nErrno);
    std::string Describe() const;

    int m_nFd = -1;
    int m_nLpt = 0;
    std::uint16_t m_wBase = 0;
    std::string m_strDevice;
    // Register contents as the last operation left them, for the device in
    // m_strShadowDevice.
    std::string m_strShadowDevice;
    std::uint8_t m_byData = 0;
    std::uint8_t m_byControl = 0;
    std::string m_strError;
};
