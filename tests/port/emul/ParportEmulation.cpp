// A user-space stand-in for the kernel's parport and ppdev drivers, loaded
// with LD_PRELOAD: it makes /dev/parport0..2 and their /proc base-addr entries
// exist for the process and answers the ppdev calls from simulated ports with
// a simulated ATmega163 on the cable. Any program that speaks ppdev can then
// program the simulated chip. See ParportEmulation.h for its knobs.
//
// What it copies from the kernel, because a program has to cope with it:
// registration is deferred to the first PPCLAIM (so PPEXCL comes first), an
// exclusive registration next to another driver fails with ENXIO, a claim of a
// freshly registered device loads the control value 0x0C, PPRCONTROL gives back
// only the four line bits, a control write with bit 5 set turns the data lines
// into inputs, and register ioctls need a claim (EINVAL otherwise).

#undef _FORTIFY_SOURCE

#include "ParportEmulation.h"

#include "EmulatedWiring.h"
#include "PortBackend.h"
#include "SimulatedChip.h"
#include "SimulatedPortIo.h"
#include "ParallelPort.h"
#include "Cable.h"
#include "Parts.h"
#include "TimeSource.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

// C linkage keeps the plain libc names and default visibility exports them, which is what lets the
// preloaded library take the place of libc's own functions.
#define KORVEX_EXPORT extern "C" __attribute__((visibility("default")))

namespace
{
constexpr int kPorts = CSimulatedPortIo::kPorts;
constexpr unsigned kPpdevMajor = 99;
// The four bits a program can read back and set freely; bit 5 is handled apart from them.
constexpr std::uint8_t kControlLines = 0x0F;
constexpr std::uint8_t kControlReverse = 0x20;
// parport_pc's initial control value for a newly registered device: nInit
// and nSelectIn high, nothing else.
constexpr std::uint8_t kControlDefault = 0x0C;
// The high part of an ECP port's registers, as /proc shows it beside the base.
constexpr unsigned long kBaseHiOffset = 0x400;

constexpr const char* kDevicePrefix = "/dev/parport";
constexpr const char* kProcPrefix = "/proc/sys/dev/parport/parport";
constexpr const char* kProcSuffix = "/base-addr";
constexpr const char* kProcDevicesSuffix = "/devices";

// Unknown stands for any other non-empty text, so that a misspelt fault makes open() fail instead
// of passing as no fault.
enum class Fault { None, NoDevice, NoAccess, Busy, NoPort, Unknown };

// A non-negative decimal environment number; 0 when unset or not a number.
long long EnvironmentNumber(const char* pszName)
{
    const char* psz = std::getenv(pszName);
    if (!psz || *psz < '0' || *psz > '9')
        return 0;
    // Only the leading digits count, so "500ns" gives 500; a sign or a space in front has already
    // given 0.
    return std::strtoll(psz, nullptr, 10);
}

Fault CurrentFault()
{
    // Read again on each call, so a test can change the fault between an open and a claim.
    const char* psz = std::getenv("KORVEX_PPDEV_EMUL_FAULT");
    if (!psz || !*psz)
        return Fault::None;
    if (std::strcmp(psz, "enoent") == 0)
        return Fault::NoDevice;
    if (std::strcmp(psz, "eacces") == 0)
        return Fault::NoAccess;
    if (std::strcmp(psz, "ebusy") == 0)
        return Fault::Busy;
    if (std::strcmp(psz, "enxio") == 0)
        return Fault::NoPort;
    return Fault::Unknown;
}

// The base /proc lists for port nIndex, false when it lists none.
bool ListedBase(int nIndex, unsigned long& nBase)
{
    // The classic address is set first, so it stands when the variable is unset or has too few
    // entries.
    nBase = CParallelPort::kLptBase[nIndex];
    const char* psz = std::getenv("KORVEX_PPDEV_EMUL_BASES");
    if (!psz || !*psz)
        return true;
    // Steps over one comma for each port before this one. With "0x378,-,0x3BC", port 1 skips one
    // comma, lands on the dash and is reported as not listed.
    for (int i = 0; i < nIndex; ++i)
    {
        psz = std::strchr(psz, ',');
        if (!psz)
            return true;  // entries left out keep their classic address
        ++psz;
    }
    while (*psz == ' ')
        ++psz;
    if (*psz == '-')
        return false;
    char* pszEnd = nullptr;
    // Base 0 accepts decimal as well as 0x-prefixed numbers. An entry that holds no number
    // converts nothing, leaves pszEnd at psz and counts as not listed.
    nBase = std::strtoul(psz, &pszEnd, 0);
    return pszEnd != psz;
}

// "/dev/parportN" -> N, "/proc/sys/dev/parport/parportN/base-addr" -> N;
// -1 for any other path. Numbers beyond the emulated ports are kept, so that
// those paths do not exist either.
int PathNumber(const char* pszPath, const char* pszPrefix, const char* pszSuffix)
{
    const std::size_t nPrefix = std::strlen(pszPrefix);
    // A null path matches nothing here, so it goes on to the real function.
    if (!pszPath || std::strncmp(pszPath, pszPrefix, nPrefix) != 0)
        return -1;
    const char* psz = pszPath + nPrefix;
    if (*psz < '0' || *psz > '9')
        return -1;
    int nNumber = 0;
    // Stopping once the number reaches 1000 keeps a long run of digits from overflowing. With
    // 12345 the loop ends at 1234, and the leftover "5" then fails the suffix comparison.
    while (*psz >= '0' && *psz <= '9' && nNumber < 1000)
        nNumber = nNumber * 10 + (*psz++ - '0');
    return std::strcmp(psz, pszSuffix) == 0 ? nNumber : -1;
}

// Finds the next definition of a name after this library in the search order and keeps it in the
// caller's pointer. An ordinary call by name would come straight back to the function exported
// here.
template <typename Fn>
Fn Real(Fn& pfn, const char* pszName)
{
    if (!pfn)
        pfn = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, pszName));
    return pfn;
}

using OpenFn = int (*)(const char*, int, ...);
using OpenatFn = int (*)(int, const char*, int, ...);
using FopenFn = FILE* (*)(const char*, const char*);
using IoctlFn = int (*)(int, unsigned long, ...);
using CloseFn = int (*)(int);
using StatFn = int (*)(const char*, struct stat*);
using Stat64Fn = int (*)(const char*, struct stat64*);

// Empty until Real() fills them on first use. The 64-bit variants have their own pointers because
// each forwards to the libc function of its own name.
OpenFn g_pfnOpen, g_pfnOpen64;
OpenatFn g_pfnOpenat, g_pfnOpenat64;
FopenFn g_pfnFopen, g_pfnFopen64;
IoctlFn g_pfnIoctl;
CloseFn g_pfnClose;
StatFn g_pfnStat;
Stat64Fn g_pfnStat64;

// One open file of /dev/parportN: the kernel's pp_struct and its pardevice.
struct Device
{
    int nPort = 0;
    // Set by PPEXCL, but it has no effect on the port until the first claim registers the device.
    bool bExclusive = false;
    // Stays true after PPRELEASE; it ends only when the descriptor is closed.
    bool bRegistered = false;
    bool bClaimed = false;
    std::uint8_t byControlState = kControlDefault;  // saved on release, loaded on claim
};

// What all the descriptors of one port share. The control and data bytes are the values last asked
// for, which may differ from the levels on the lines while the port is reversed.
struct Port
{
    std::uint8_t byControl = kControlDefault;
    std::uint8_t byData = 0;
    int nOpen = 0;
    int nRegistered = 0;
    bool bExclusive = false;
    // The descriptor that holds the claim, or -1 while the port is free.
    int nClaimedBy = -1;
    unsigned long nClaims = 0;
    // Counts only register ioctls that succeeded; refused ones leave it alone.
    unsigned long nRegisterCalls = 0;
};

class CEmulation
{
public:
    // The part and the cable are used before strError is looked at, so the wiring has to supply
    // usable ones even when it reports an error.
    CEmulation() : m_chip(*EmulatedWiring().pPart), m_pCable(EmulatedWiring().pCable)
    {
        m_chip.SetTraceEnabled(false);
        const std::string strPath = DefaultSimChipPath();
        std::string strError;
        if (!EmulatedWiring().strError.empty())
        {
            std::fprintf(stderr, "korvex ppdev emulation: %s\n", EmulatedWiring().strError.c_str());
            // A broken emulation is still built, so the process keeps running; each later open of
            // an existing device then fails with EIO.
            m_bBroken = true;
        }
        else if (!m_chip.AttachFile(strPath, strError))
        {
            std::fprintf(stderr, "korvex ppdev emulation: %s\n", strError.c_str());
            m_bBroken = true;
        }
        Reset();
    }

    // Recursive, because code that runs with it held may reach an interposed function such as
    // close() on the same thread and lock it again.
    std::recursive_mutex m_mutex;

    void Reset()
    {
        for (int i = 0; i < kPorts; ++i)
        {
            Port& port = m_ports[i];
            port.byData = 0;
            port.byControl = kControlDefault;
            port.nClaims = 0;
            port.nRegisterCalls = 0;
            m_io.Connect(i, &m_chip, *m_pCable);
            m_io.Out(CParallelPort::kLptBase[i], 0);
            ApplyControl(i);
        }
        m_nFailErrno = 0;
        // A crystal on the board: the chip keeps running on a crystal fuse.
        m_chip.SetBoardClockKhz(static_cast<unsigned>(EnvironmentNumber("KORVEXBURNER_SIM_XTAL_KHZ")));
        SetTiming(EnvironmentNumber("KORVEX_PPDEV_EMUL_ACCESS_NS"),
                  static_cast<unsigned>(EnvironmentNumber("KORVEXBURNER_SIM_CLOCK_KHZ")));
    }

    void SetTiming(long long nAccessNs, unsigned nClockKhz)
    {
        m_nAccessNs = nAccessNs;
        // A clock of 0 kHz passes no time source, which stops the chip from keeping time.
        m_chip.KeepTime(nClockKhz ? &CSteadyTime::Instance() : nullptr, nClockKhz);
    }

    void Violations(unsigned long long& nCount, long long& nShortestNs) const
    {
        nCount = m_chip.ViolationCount();
        nShortestNs = m_chip.ShortestSckPhaseNs();
    }

    void SetStatusPins(int nIndex, std::uint8_t byPins)
    {
        // The chip is taken off this port first so that it cannot drive a status line against the
        // given levels. It stays off until the next Reset().
        m_io.Connect(nIndex, nullptr);
        m_io.SetStatusPins(nIndex, byPins);
    }

    // A nonzero value makes the register ioctls fail with that errno until it is set to 0 or
    // reset. Exclusive, claim and release requests still work.
    void FailRegisters(int nErrno) { m_nFailErrno = nErrno; }

    // Another program's device registered on the port (not this process's own).
    bool Registered(int nIndex) const { return m_ports[nIndex].nRegistered > 0; }

    void Peek(int nIndex, KorvexPpdevEmulPort& out)
    {
        const Port& port = m_ports[nIndex];
        const std::uint16_t wBase = CParallelPort::kLptBase[nIndex];
        out.byData = port.byData;
        // The levels on the lines, not the byte written: after writing 0x5A to a reversed port,
        // byData is 0x5A and byLines is 0xFF.
        out.byLines = m_io.RawData(nIndex);
        out.byControl = port.byControl;
        // Read straight from the simulated port, so looking neither costs access time nor raises
        // nRegisterCalls.
        out.byStatus = m_io.In(static_cast<std::uint16_t>(wBase + CParallelPort::kStatusOffset));
        out.bClaimed = port.nClaimedBy >= 0;
        out.bReverse = (port.byControl & kControlReverse) != 0;
        out.nOpen = port.nOpen;
        out.nClaims = port.nClaims;
        out.nRegisterCalls = port.nRegisterCalls;
    }

    // open() of /dev/parportN: a descriptor of /dev/null stands for the device.
    int Open(int nPort, int nFlags)
    {
        // Busy and NoPort pass through here on purpose: those faults show at the first claim, when
        // the device is registered.
        const Fault fault = CurrentFault();
        if (nPort >= kPorts || fault == Fault::NoDevice)
            return Error(ENOENT);
        if (fault == Fault::NoAccess)
            return Error(EACCES);
        if (fault == Fault::Unknown)
        {
            std::fprintf(stderr, "korvex ppdev emulation: unknown KORVEX_PPDEV_EMUL_FAULT \"%s\"\n",
                         std::getenv("KORVEX_PPDEV_EMUL_FAULT"));
            return Error(EINVAL);
        }
        if (m_bBroken)
            return Error(EIO);
        // A real descriptor gives a number that nothing else in the process holds and that the
        // real close() can free. Of the caller's flags only O_CLOEXEC matters for it.
        const int nFd = Real(g_pfnOpen, "open")("/dev/null", O_RDWR | (nFlags & O_CLOEXEC));
        if (nFd < 0)
            return nFd;
        Device device;
        device.nPort = nPort;
        m_devices[nFd] = device;
        // Set once the entry exists; while it is zero, ioctl() and close() skip the lock
        // altogether.
        m_nDevices.store(m_devices.size());
        ++m_ports[nPort].nOpen;
        return nFd;
    }

    // Looks without inserting. Ioctl() uses operator[], which would create an entry for a foreign
    // descriptor, so this check has to come first.
    bool Owns(int nFd) { return m_devices.count(nFd) != 0; }

    // Forgets the device but leaves the real descriptor open for the caller to close. A descriptor
    // that is not ours is ignored, since close() sends every number here.
    void Close(int nFd)
    {
        auto it = m_devices.find(nFd);
        if (it == m_devices.end())
            return;
        Device& device = it->second;
        Port& port = m_ports[device.nPort];
        // The claim goes before the registration, and the entry last, because device refers into
        // it.
        if (device.bClaimed)
            ReleaseDevice(nFd, device);
        if (device.bRegistered)
        {
            --port.nRegistered;
            // An exclusive registration is the only one on its port, so no other device can still
            // depend on this flag.
            if (device.bExclusive)
                port.bExclusive = false;
        }
        --port.nOpen;
        m_devices.erase(it);
        m_nDevices.store(m_devices.size());
    }

    // Exclusive and claim requests are answered first because they need no claim. Everything after
    // them does, and register access comes last, behind the injected error and the access cost.
    int Ioctl(int nFd, unsigned long nRequest, void* pArg)
    {
        Device& device = m_devices[nFd];
        Port& port = m_ports[device.nPort];
        switch (nRequest)
        {
        case PPEXCL:
            // Exclusivity is fixed by registration: asking again succeeds if the device already is
            // exclusive and fails if it is shared.
            if (device.bRegistered)
                return device.bExclusive ? 0 : Error(EINVAL);
            device.bExclusive = true;
            return 0;
        case PPCLAIM:
            return Claim(nFd, device);
        default:
            break;
        }
        // Requests of another type, such as a terminal query, get the usual answer for a device
        // that does not know them.
        if (_IOC_TYPE(nRequest) != PP_IOCTL)
            return Error(ENOTTY);
        if (!device.bClaimed)
            return Error(EINVAL);
        // Handled ahead of the injected error, so a program can still let go of the port while its
        // register calls fail.
        if (nRequest == PPRELEASE)
        {
            ReleaseDevice(nFd, device);
            return 0;
        }
        if (m_nFailErrno != 0)
            return Error(m_nFailErrno);
        // The time passes before the register is touched, so a write changes the lines at the end
        // of its access.
        if (m_nAccessNs > 0)
            CSteadyTime::Instance().Spend(m_nAccessNs);

        const int nIndex = device.nPort;
        const std::uint16_t wBase = CParallelPort::kLptBase[nIndex];
        auto* pbyArg = static_cast<std::uint8_t*>(pArg);
        switch (nRequest)
        {
        case PPRDATA:
            *pbyArg = m_io.In(wBase);
            break;
        case PPWDATA:
            // Kept even while the port is reversed; ApplyControl() puts it on the lines once the
            // direction turns back.
            port.byData = *pbyArg;
            if (!(port.byControl & kControlReverse))
                m_io.Out(wBase, port.byData);
            break;
        case PPRSTATUS:
            *pbyArg = m_io.In(static_cast<std::uint16_t>(wBase + CParallelPort::kStatusOffset));
            break;
        case PPRCONTROL:
            *pbyArg = port.byControl & kControlLines;
            break;
        case PPWCONTROL:
            // This request can set the direction bit but not clear it; PPDATADIR with zero does
            // that.
            if (*pbyArg & kControlReverse)
                port.byControl |= kControlReverse;
            // Replaces the four line bits and keeps the rest: state 0x2C with argument 0x01
            // becomes 0x21, still reversed.
            port.byControl = static_cast<std::uint8_t>((port.byControl & ~kControlLines) | (*pbyArg & kControlLines));
            ApplyControl(nIndex);
            break;
        case PPFCONTROL: {
            const auto* pFrob = static_cast<const ppdev_frob_struct*>(pArg);
            if (pFrob->mask & kControlReverse)
                port.byControl |= kControlReverse;
            const std::uint8_t byMask = pFrob->mask & kControlLines;
            // Clears the masked bits and then XORs the new ones in, which amounts to replacing
            // them: state 0x0C with mask 0x05 and value 0x01 gives 0x08 ^ 0x01 = 0x09.
            port.byControl = static_cast<std::uint8_t>((port.byControl & ~byMask) ^ (pFrob->val & byMask));
            ApplyControl(nIndex);
            break;
        }
        case PPDATADIR:
            // Nonzero turns the data lines into inputs; zero makes them outputs again.
            if (*static_cast<const int*>(pArg))
                port.byControl |= kControlReverse;
            else
                port.byControl &= static_cast<std::uint8_t>(~kControlReverse);
            ApplyControl(nIndex);
            break;
        default:
            return Error(EINVAL);
        }
        // Reached only from the cases that break out of the switch; an unknown request has already
        // returned.
        ++port.nRegisterCalls;
        return 0;
    }

    void FlushChip()
    {
        std::string strError;
        // A failure is only printed, because this runs at exit, when no caller is left to act on
        // it.
        if (!m_chip.Flush(strError))
            std::fprintf(stderr, "korvex ppdev emulation: %s\n", strError.c_str());
    }

    // What a chip that keeps time made of the programmer that used it, for a
    // program that cannot ask through the test hooks.
    void ReportTiming()
    {
        if (!m_chip.KeepsTime())
            return;
        const unsigned long long nCount = m_chip.ViolationCount();
        const long long nShortest = m_chip.ShortestSckPhaseNs();
        std::fprintf(stderr, "korvex ppdev emulation: the chip at %u kHz saw %llu timing violation%s; shortest SCK phase ",
                     m_chip.ClockKhz(), nCount, nCount == 1 ? "" : "s");
        // A negative value means that no SCK phase has been measured.
        if (nShortest < 0)
            std::fprintf(stderr, "none\n");
        else
            std::fprintf(stderr, "%lld ns\n", nShortest);
        // Caps the detail lines, so a badly timed run does not flood stderr; the total is already
        // printed above.
        constexpr std::size_t kShown = 5;
        const std::vector<CTimingViolation>& violations = m_chip.Violations();
        for (std::size_t i = 0; i < violations.size() && i < kShown; ++i)
            std::fprintf(stderr, "korvex ppdev emulation:   %s\n", DescribeTimingViolation(violations[i]).c_str());
    }

    // Fast check for close(), which every file of the process goes through.
    std::atomic<std::size_t> m_nDevices{0};

private:
    // Lets a method set errno and return the -1 of a failed system call in one statement.
    static int Error(int nErrno)
    {
        errno = nErrno;
        return -1;
    }

    // Registers the device on its first claim, then takes the port and loads the device's control
    // state. If registration succeeds but the port is taken, the device stays registered, and a
    // retry goes straight to the check of the holder.
    int Claim(int nFd, Device& device)
    {
        Port& port = m_ports[device.nPort];
        if (device.bClaimed)
            return Error(EINVAL);
        if (!device.bRegistered)
        {
            const Fault fault = CurrentFault();
            if (fault == Fault::NoPort)
                return Error(ENXIO);
            // The printer driver is registered on the port: no exclusive
            // registration next to it, and a shared claim would wait for it.
            if (fault == Fault::Busy)
                return Error(device.bExclusive ? ENXIO : EBUSY);
            // Exclusivity works both ways: an exclusive device on the port refuses every newcomer,
            // and an exclusive newcomer is refused when any device is registered.
            if (port.bExclusive || (device.bExclusive && port.nRegistered > 0))
                return Error(ENXIO);
            device.bRegistered = true;
            ++port.nRegistered;
            port.bExclusive = device.bExclusive;
        }
        // Fails at once rather than waiting for the holder to release the port.
        if (port.nClaimedBy >= 0)
            return Error(EBUSY);
        port.nClaimedBy = nFd;
        device.bClaimed = true;
        ++port.nClaims;
        // The default on a first claim; later, whatever this device had at its last release,
        // including the direction bit.
        port.byControl = device.byControlState;
        ApplyControl(device.nPort);
        return 0;
    }

    void ReleaseDevice(int nFd, Device& device)
    {
        Port& port = m_ports[device.nPort];
        // Saved for this device's next claim. The lines are not touched, so the chip keeps seeing
        // the last levels until someone claims the port.
        device.byControlState = port.byControl;
        device.bClaimed = false;
        if (port.nClaimedBy == nFd)
            port.nClaimedBy = -1;
    }

    // The control register onto the hardware; with bit 5 the data drivers let
    // go and the lines float high.
    void ApplyControl(int nIndex)
    {
        const Port& port = m_ports[nIndex];
        const std::uint16_t wBase = CParallelPort::kLptBase[nIndex];
        m_io.Out(static_cast<std::uint16_t>(wBase + CParallelPort::kControlOffset), port.byControl);
        const std::uint8_t byLines = (port.byControl & kControlReverse) ? 0xFF : port.byData;
        // Skips the write when the lines already carry the byte, so a change of control alone does
        // not repeat a data write. With 0x5A stored, setting bit 5 puts 0xFF on the lines and
        // clearing it brings 0x5A back.
        if (m_io.RawData(nIndex) != byLines)
            m_io.Out(wBase, byLines);
    }

    // The chip and its cable as the environment names them (unknown names
    // leave the defaults and break the emulation with their message).

    CSimulatedChip m_chip;
    // Not owned; it must stay valid as long as the emulation, because Reset() uses it again.
    const CCable* m_pCable;
    CSimulatedPortIo m_io;
    std::array<Port, kPorts> m_ports;
    std::map<int, Device> m_devices;
    int m_nFailErrno = 0;
    bool m_bBroken = false;
    long long m_nAccessNs = 0;
};

// Stays null until the first call of Emulation(). ioctl() and close() read it directly, so
// ordinary descriptors never cause an emulation to be built.
std::atomic<CEmulation*> g_pEmulation{nullptr};
std::mutex g_initMutex;

void FlushAtExit()
{
    // Never null here, since this handler is registered only after the pointer is stored.
    CEmulation* pEmulation = g_pEmulation.load();
    std::lock_guard<std::recursive_mutex> lock(pEmulation->m_mutex);
    pEmulation->FlushChip();
    if (EnvironmentNumber("KORVEX_PPDEV_EMUL_REPORT") != 0)
        pEmulation->ReportTiming();
}

// Created on the first use and never destroyed: files may still be closed
// after the static destructors have run.
CEmulation& Emulation()
{
    // The acquire load pairs with the release store below, so a thread that sees the pointer also
    // sees the finished object, without taking the mutex.
    if (CEmulation* p = g_pEmulation.load(std::memory_order_acquire))
        return *p;
    std::lock_guard<std::mutex> lock(g_initMutex);
    // Checked again under the mutex, because another thread may have built the emulation while
    // this one waited.
    if (!g_pEmulation.load())
    {
        // The constructor runs with g_initMutex held and the pointer still null, so a close() made
        // inside it goes straight to libc instead of coming back here.
        g_pEmulation.store(new CEmulation, std::memory_order_release);
        std::atexit(FlushAtExit);
    }
    return *g_pEmulation.load();
}

// A read-only file with the text the kernel shows in base-addr.
int OpenBaseAddr(int nPort, int nFlags)
{
    unsigned long nBase = 0;
    if (nPort >= kPorts || !ListedBase(nPort, nBase))
    {
        errno = ENOENT;
        return -1;
    }
    // Any access mode that includes writing is refused, as the entry is read-only.
    if ((nFlags & O_ACCMODE) != O_RDONLY)
    {
        errno = EACCES;
        return -1;
    }
    // An anonymous memory file needs no name on disk and disappears with its last descriptor.
    const int nFd = ::memfd_create("base-addr", (nFlags & O_CLOEXEC) ? MFD_CLOEXEC : 0);
    if (nFd < 0)
        return -1;
    char szText[64];
    // Both numbers are decimal: for 0x378 the text is 888, a tab and 1912, which is 888 + 1024.
    const int nLength = std::snprintf(szText, sizeof szText, "%lu\t%lu\n", nBase, nBase + kBaseHiOffset);
    // Writing moved the offset to the end, so it goes back to the start; otherwise the caller's
    // first read would find nothing.
    if (::write(nFd, szText, static_cast<std::size_t>(nLength)) != nLength || ::lseek(nFd, 0, SEEK_SET) != 0)
    {
        // Closing may change errno, and the caller needs the one from the failed step.
        const int nErrno = errno;
        Real(g_pfnClose, "close")(nFd);
        errno = nErrno;
        return -1;
    }
    return nFd;
}

// The folder /proc/sys/dev/parport/parportN/devices, where the kernel lists
// every driver registered on the port beside the file "active": a real folder
// in a private temporary place stands for it, filled as the port is now ("lp"
// while the printer driver holds it, "ppdevN" while a descriptor has it registered).
int OpenDevicesDir(int nPort, int nFlags)
{
    unsigned long nBase = 0;
    // The base itself is not used; a port without a listed base has no folder either.
    if (nPort >= kPorts || !ListedBase(nPort, nBase))
    {
        errno = ENOENT;
        return -1;
    }
    // Runs once per process. The process id in the name keeps programs that run side by side out
    // of each other's folders.
    static const std::filesystem::path root = [] {
        std::error_code error;
        const std::filesystem::path folder = std::filesystem::temp_directory_path(error) /
                                             ("korvex-ppdev-emul-" + std::to_string(::getpid()));
        // atexit takes a plain function, so the handler captures nothing and works out the path
        // again.
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(std::filesystem::temp_directory_path(ignored) /
                                            ("korvex-ppdev-emul-" + std::to_string(::getpid())),
                                        ignored);
        });
        return folder;
    }();
    const std::filesystem::path folder = root / ("parport" + std::to_string(nPort));
    std::error_code error;
    // Emptied and refilled on each open, so that a driver gone since the last look leaves no entry
    // behind.
    std::filesystem::remove_all(folder, error);
    std::filesystem::create_directories(folder, error);
    FILE* pActive = Real(g_pfnFopen, "fopen")((folder / "active").c_str(), "w");
    if (pActive)
        std::fclose(pActive);
    if (CurrentFault() == Fault::Busy)
        std::filesystem::create_directory(folder / "lp", error);
    {
        CEmulation& emulation = Emulation();
        std::lock_guard<std::recursive_mutex> lock(emulation.m_mutex);
        if (emulation.Registered(nPort))
            std::filesystem::create_directory(folder / ("ppdev" + std::to_string(nPort)), error);
    }
    // The caller gets a descriptor of the real folder, so listing it needs no further emulation.
    return Real(g_pfnOpen, "open")(folder.c_str(), nFlags);
}

// -2 when the path is none of ours and the real call has to answer.
int OpenEmulated(const char* pszPath, int nFlags)
{
    // -1 means the path is ours and failed with errno set, which is why a path that is not ours
    // needs a value of its own.
    if (const int nPort = PathNumber(pszPath, kDevicePrefix, ""); nPort >= 0)
    {
        CEmulation& emulation = Emulation();
        std::lock_guard<std::recursive_mutex> lock(emulation.m_mutex);
        return emulation.Open(nPort, nFlags);
    }
    if (const int nPort = PathNumber(pszPath, kProcPrefix, kProcSuffix); nPort >= 0)
        return OpenBaseAddr(nPort, nFlags);
    if (const int nPort = PathNumber(pszPath, kProcPrefix, kProcDevicesSuffix); nPort >= 0)
        return OpenDevicesDir(nPort, nFlags);
    return -2;
}

mode_t ModeArgument(int nFlags, va_list& args)
{
    // The mode is taken from the list only when the flags call for it, since a caller need not
    // pass one otherwise. It is read as unsigned and then narrowed to mode_t.
    return (nFlags & (O_CREAT | O_TMPFILE)) ? static_cast<mode_t>(va_arg(args, unsigned)) : 0;
}

FILE* FopenEmulated(const char* pszPath, const char* pszMode, bool& bOurs)
{
    // bOurs tells the two null results apart: a failed emulated open, which must be reported, and
    // a path that the real fopen has to handle.
    bOurs = PathNumber(pszPath, kProcPrefix, kProcSuffix) >= 0 || PathNumber(pszPath, kDevicePrefix, "") >= 0;
    if (!bOurs)
        return nullptr;
    // Any writing or updating mode asks for read and write, so base-addr refuses it with EACCES.
    const bool bWrite = std::strpbrk(pszMode, "wa+") != nullptr;
    const int nFd = OpenEmulated(pszPath, (bWrite ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (nFd < 0)
        return nullptr;
    FILE* pFile = ::fdopen(nFd, pszMode);
    if (!pFile)
    {
        // The close() below is the one exported here, so a device's entry is dropped along with
        // its descriptor; errno from fdopen is kept across it.
        const int nErrno = errno;
        ::close(nFd);
        errno = nErrno;
    }
    return pFile;
}

// One body for struct stat and struct stat64, which share the field names used here.
template <typename StatT>
int StatDevice(int nPort, StatT* pStat)
{
    // Only a missing device matters here: the other faults leave the node visible, and opening or
    // claiming it is what fails.
    const Fault fault = CurrentFault();
    if (nPort >= kPorts || fault == Fault::NoDevice)
    {
        errno = ENOENT;
        return -1;
    }
    std::memset(pStat, 0, sizeof *pStat);
    // A character device that its owner and group may read and write.
    pStat->st_mode = S_IFCHR | 0660;
    const struct group* pGroup = ::getgrnam("lp");
    // The fallback id serves systems that have no group called "lp".
    pStat->st_gid = pGroup ? pGroup->gr_gid : 7;
    pStat->st_rdev = makedev(kPpdevMajor, static_cast<unsigned>(nPort));
    pStat->st_nlink = 1;
    pStat->st_blksize = 4096;
    return 0;
}

// What every open call does once its mode argument is read: an emulated file,
// or the real call. Only absolute paths can name the emulated files.
int OpenOrPass(OpenFn& pfn, const char* pszName, const char* pszPath, int nFlags, mode_t nMode)
{
    const int nFd = OpenEmulated(pszPath, nFlags);
    return nFd != -2 ? nFd : Real(pfn, pszName)(pszPath, nFlags, nMode);
}

int OpenAtOrPass(OpenatFn& pfn, const char* pszName, int nDirFd, const char* pszPath, int nFlags, mode_t nMode)
{
    // A relative path goes to the real call together with its folder descriptor; an absolute one
    // makes that descriptor irrelevant.
    const int nFd = (pszPath[0] == '/') ? OpenEmulated(pszPath, nFlags) : -2;
    return nFd != -2 ? nFd : Real(pfn, pszName)(nDirFd, pszPath, nFlags, nMode);
}
}  // namespace

KORVEX_EXPORT int open(const char* pszPath, int nFlags, ...)
{
    va_list args;
    va_start(args, nFlags);
    // Variable arguments cannot be handed on to another variadic function, so the mode is read out
    // here and passed as an ordinary parameter.
    const mode_t nMode = ModeArgument(nFlags, args);
    va_end(args);
    return OpenOrPass(g_pfnOpen, "open", pszPath, nFlags, nMode);
}

KORVEX_EXPORT int open64(const char* pszPath, int nFlags, ...)
{
    va_list args;
    va_start(args, nFlags);
    const mode_t nMode = ModeArgument(nFlags, args);
    va_end(args);
    return OpenOrPass(g_pfnOpen64, "open64", pszPath, nFlags, nMode);
}

// glibc's fortified headers can turn a two-argument open() into a call of this name, so without it
// such programs would slip past the emulation. It takes no mode, and its relatives below work
// alike.
KORVEX_EXPORT int __open_2(const char* pszPath, int nFlags)
{
    return open(pszPath, nFlags);
}

KORVEX_EXPORT int __open64_2(const char* pszPath, int nFlags)
{
    return open64(pszPath, nFlags);
}

KORVEX_EXPORT int openat(int nDirFd, const char* pszPath, int nFlags, ...)
{
    va_list args;
    va_start(args, nFlags);
    const mode_t nMode = ModeArgument(nFlags, args);
    va_end(args);
    return OpenAtOrPass(g_pfnOpenat, "openat", nDirFd, pszPath, nFlags, nMode);
}

KORVEX_EXPORT int openat64(int nDirFd, const char* pszPath, int nFlags, ...)
{
    va_list args;
    va_start(args, nFlags);
    const mode_t nMode = ModeArgument(nFlags, args);
    va_end(args);
    return OpenAtOrPass(g_pfnOpenat64, "openat64", nDirFd, pszPath, nFlags, nMode);
}

KORVEX_EXPORT int __openat_2(int nDirFd, const char* pszPath, int nFlags)
{
    return openat(nDirFd, pszPath, nFlags);
}

KORVEX_EXPORT int __openat64_2(int nDirFd, const char* pszPath, int nFlags)
{
    return openat64(nDirFd, pszPath, nFlags);
}

// glibc's fopen opens its file without going through open().
KORVEX_EXPORT FILE* fopen(const char* pszPath, const char* pszMode)
{
    bool bOurs = false;
    FILE* pFile = FopenEmulated(pszPath, pszMode, bOurs);
    return bOurs ? pFile : Real(g_pfnFopen, "fopen")(pszPath, pszMode);
}

KORVEX_EXPORT FILE* fopen64(const char* pszPath, const char* pszMode)
{
    bool bOurs = false;
    FILE* pFile = FopenEmulated(pszPath, pszMode, bOurs);
    return bOurs ? pFile : Real(g_pfnFopen64, "fopen64")(pszPath, pszMode);
}

KORVEX_EXPORT int stat(const char* pszPath, struct stat* pStat) __THROW
{
    // Only the device nodes are answered here; the /proc paths go to the real stat.
    if (const int nPort = PathNumber(pszPath, kDevicePrefix, ""); nPort >= 0)
        return StatDevice(nPort, pStat);
    return Real(g_pfnStat, "stat")(pszPath, pStat);
}

KORVEX_EXPORT int stat64(const char* pszPath, struct stat64* pStat) __THROW
{
    if (const int nPort = PathNumber(pszPath, kDevicePrefix, ""); nPort >= 0)
        return StatDevice(nPort, pStat);
    return Real(g_pfnStat64, "stat64")(pszPath, pStat);
}

KORVEX_EXPORT int ioctl(int nFd, unsigned long nRequest, ...) __THROW
{
    va_list args;
    va_start(args, nRequest);
    // Read as a pointer whatever the request, because the real ioctl is handed the same word when
    // the descriptor is not ours.
    void* pArg = va_arg(args, void*);
    va_end(args);
    if (CEmulation* pEmulation = g_pEmulation.load(std::memory_order_acquire); pEmulation && pEmulation->m_nDevices)
    {
        // Held only for the lookup and the emulated request; a foreign ioctl that blocks does so
        // without the lock.
        std::lock_guard<std::recursive_mutex> lock(pEmulation->m_mutex);
        if (pEmulation->Owns(nFd))
            return pEmulation->Ioctl(nFd, nRequest, pArg);
    }
    return Real(g_pfnIoctl, "ioctl")(nFd, nRequest, pArg);
}

KORVEX_EXPORT int close(int nFd)
{
    if (CEmulation* pEmulation = g_pEmulation.load(std::memory_order_acquire); pEmulation && pEmulation->m_nDevices)
    {
        std::lock_guard<std::recursive_mutex> lock(pEmulation->m_mutex);
        // The entry goes before the real close frees the number. The other way round, another
        // thread could open a device under the same number and have its fresh entry erased.
        pEmulation->Close(nFd);
    }
    return Real(g_pfnClose, "close")(nFd);
}

KORVEX_EXPORT int korvex_ppdev_emul_port(int nIndex, KorvexPpdevEmulPort* pPort)
{
    // A bad index or a null pointer gives -1 and leaves errno alone.
    if (nIndex < 0 || nIndex >= kPorts || !pPort)
        return -1;
    // Like the hooks below, this builds the emulation if no device has been opened yet.
    CEmulation& emulation = Emulation();
    std::lock_guard<std::recursive_mutex> lock(emulation.m_mutex);
    emulation.Peek(nIndex, *pPort);
    return 0;
}

KORVEX_EXPORT void korvex_ppdev_emul_reset()
{
    CEmulation& emulation = Emulation();
    std::lock_guard<std::recursive_mutex> lock(emulation.m_mutex);
    emulation.Reset();
}

KORVEX_EXPORT void korvex_ppdev_emul_set_status_pins(int nIndex, unsigned char byPins)
{
    // An index out of range is ignored without a word, as the hook has no result to report it
    // with.
    if (nIndex < 0 || nIndex >= kPorts)
        return;
    CEmulation& emulation = Emulation();
    std::lock_guard<std::recursive_mutex> lock(emulation.m_mutex);
    emulation.SetStatusPins(nIndex, byPins);
}

KORVEX_EXPORT void korvex_ppdev_emul_fail_registers(int nErrno)
{
    CEmulation& emulation = Emulation();
    std::lock_guard<std::recursive_mutex> lock(emulation.m_mutex);
    emulation.FailRegisters(nErrno);
}

KORVEX_EXPORT void korvex_ppdev_emul_set_timing(long long nAccessNs, unsigned nClockKhz)
{
    CEmulation& emulation = Emulation();
    std::lock_guard<std::recursive_mutex> lock(emulation.m_mutex);
    // Applies to all ports and lasts until the next call or reset.
    emulation.SetTiming(nAccessNs, nClockKhz);
}

KORVEX_EXPORT void korvex_ppdev_emul_violations(unsigned long long* pnCount, long long* pnShortestPhaseNs)
{
    CEmulation& emulation = Emulation();
    std::lock_guard<std::recursive_mutex> lock(emulation.m_mutex);
    // Both pointers must be valid, as they are written without a check.
    emulation.Violations(*pnCount, *pnShortestPhaseNs);
}
