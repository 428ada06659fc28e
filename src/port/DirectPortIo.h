#pragma once

#include "PortIo.h"

#include <cstdint>
#include <string>

// A parallel port reached with the x86 IN and OUT instructions from user space,
// as Windows 95 allowed: ioperm() opens the three registers at the selected
// base address to this process (root only, and never while the kernel is
// locked down, as it is under Secure Boot). Chosen only on request
// (PORT ACCESS = direct); never a default.
//
// No I/O instruction is issued outside a successful claim or outside the three
// granted registers: without the grant it would kill the program.
//
// ioperm grants any address, whatever sits there. Before the first write to a
// base the claim makes sure a parallel port is there: /proc/ioports lists a
// parport over its three registers, or, with the data lines driven (control
// bit 5 clear), the data register reads back two patterns written to it.
class CDirectPortIo : public PortIo
{
public:
    static constexpr int kRegisters = 3;

    // The system calls behind the class; a test replaces them so that it never
    // touches the ports of the machine it runs on.
    struct Ops
    {
        int (*pfnIoperm)(unsigned long nFrom, unsigned long nCount, int nTurnOn);
        std::uint8_t (*pfnIn)(std::uint16_t wAddress);
        void (*pfnOut)(std::uint16_t wAddress, std::uint8_t byValue);
        unsigned (*pfnEffectiveUid)();
        // The kernel's list of I/O ranges and their owners.
        const char* pszIoports = "/proc/ioports";
    };
    static Ops SystemOps();

    CDirectPortIo();
    explicit CDirectPortIo(const Ops& ops);
    ~CDirectPortIo() override;

    CDirectPortIo(const CDirectPortIo&) = delete;
    CDirectPortIo& operator=(const CDirectPortIo&) = delete;

    std::uint8_t In(std::uint16_t wAddress) override;
    void Out(std::uint16_t wAddress, std::uint8_t byValue) override;
    std::string Claim(std::uint16_t wBase) override;
    void Release() override;

    bool IsClaimed() const { return m_bClaimed; }

    // True when the file at pszIoports lists a parport over wBase..wBase+2.
    static bool ListedAsParport(const char* pszIoports, std::uint16_t wBase);

private:
    bool Granted(std::uint16_t wAddress) const;
    // The check of a new grant: "" when a parallel port is at m_wBase,
    // otherwise the refusal.
    std::string CheckPort();

    Ops m_ops;
    bool m_bClaimed = false;
    std::uint16_t m_wBase = 0;
    // A base found to be a parallel port once is not probed again.
    bool m_bChecked = false;
    std::uint16_t m_wCheckedBase = 0;
};
