#pragma once

// What the ppdev emulation (libkorvex_ppdev_emul.so, loaded with LD_PRELOAD)
// lets a test see and arrange. A test finds these with dlsym(RTLD_DEFAULT, ...),
// so that it does not link against the library and fails plainly when the
// library was not preloaded.
//
// The emulation answers for /dev/parport0 to /dev/parport2 and for
// /proc/sys/dev/parport/parport0..2/base-addr and .../devices (the drivers
// registered on the port: "lp" under the ebusy fault, "ppdevN" while another
// descriptor has the port registered). Environment, read at each open
// and claim:
//   KORVEX_PPDEV_EMUL_BASES  the base addresses /proc lists for parport0..2,
//                            comma separated ("0x378,0x278,0x3bc" by default);
//                            "-" leaves that port out of /proc
//   KORVEX_PPDEV_EMUL_FAULT  enoent: the device nodes are missing (no ppdev);
//                            eacces: opening them is refused;
//                            ebusy:  the printer driver holds the ports: an
//                                    exclusive claim fails with ENXIO, as the
//                                    kernel's does, a shared one with EBUSY
//                                    (where the kernel would block);
//                            enxio:  no port behind the device nodes
//   KORVEXBURNER_SIM_CHIP    the memory file of the simulated chip that
//                            hangs on the cable of all three ports
//   KORVEXBURNER_SIM_PART    which part that chip is (default ATmega163)
//   KORVEXBURNER_SIM_CABLE   which cable it hangs on (default our own)
// and, read when the emulation starts and at each reset:
//   KORVEX_PPDEV_EMUL_ACCESS_NS  each register ioctl takes this many ns, spent
//                            as a busy wait before it acts (a real port's
//                            cycle, about 1000 for ISA); 0 by default
//   KORVEXBURNER_SIM_CLOCK_KHZ  the chip keeps time on the steady clock at this
//                            clock and checks the programmer's timing
//   KORVEXBURNER_SIM_XTAL_KHZ   a crystal of this many kHz on the chip's board:
//                            a fuse that takes the clock from outside runs it
// and, read when the process exits:
//   KORVEX_PPDEV_EMUL_REPORT  1: a chip that keeps time says on stderr what it
//                            saw, for programs that cannot call the hooks below:
//     korvex ppdev emulation: the chip at N kHz saw N timing violations; shortest SCK phase N ns
//   followed by up to five lines "korvex ppdev emulation:   <violation>".

extern "C" {

struct KorvexPpdevEmulPort
{
    unsigned char byData;     // data register latch (what PPWDATA last wrote)
    unsigned char byLines;    // data lines as the cable sees them (0xFF while reversed)
    unsigned char byControl;  // control register as the kernel keeps it, bits 4 and 5 included
    unsigned char byStatus;   // status register as PPRSTATUS reads it now
    int bClaimed;
    int bReverse;             // data lines turned into inputs
    int nOpen;                // open descriptors of the device
    unsigned long nClaims;    // successful claims since the last reset
    unsigned long nRegisterCalls;  // register ioctls served since the last reset
};

typedef int (*KorvexPpdevEmulPortFn)(int nIndex, struct KorvexPpdevEmulPort* pPort);
typedef void (*KorvexPpdevEmulResetFn)(void);
typedef void (*KorvexPpdevEmulStatusFn)(int nIndex, unsigned char byPins);
typedef void (*KorvexPpdevEmulFailFn)(int nErrno);
typedef void (*KorvexPpdevEmulTimingFn)(long long nAccessNs, unsigned nClockKhz);
typedef void (*KorvexPpdevEmulViolationsFn)(unsigned long long* pnCount, long long* pnShortestPhaseNs);
}

// Fills *pPort for parport nIndex (0..2); 0 on success.
#define KORVEX_PPDEV_EMUL_PORT "korvex_ppdev_emul_port"
// Ports back to their power-up state (data 0, control 0x0C), counters cleared,
// the chip back on every cable, no register failure.
#define KORVEX_PPDEV_EMUL_RESET "korvex_ppdev_emul_reset"
// Takes the chip off parport nIndex and holds its status pins (bits 3..7 =
// pins 15, 13, 12, 10, 11) at byPins.
#define KORVEX_PPDEV_EMUL_STATUS_PINS "korvex_ppdev_emul_set_status_pins"
// From now on every register ioctl on a claimed port fails with nErrno (0: none do).
#define KORVEX_PPDEV_EMUL_FAIL_REGISTERS "korvex_ppdev_emul_fail_registers"
// Each register ioctl from now on takes nAccessNs; with nClockKhz > 0 the chip
// keeps time at that clock (its violations counted from zero), with 0 it does not.
#define KORVEX_PPDEV_EMUL_SET_TIMING "korvex_ppdev_emul_set_timing"
// The chip's timing violations so far and the shortest SCK phase it saw (-1: none).
#define KORVEX_PPDEV_EMUL_VIOLATIONS "korvex_ppdev_emul_violations"
