#pragma once

// What the libftdi1 emulation (libkorvex_ftdi_emul.so, loaded with LD_PRELOAD)
// lets a test see and arrange; a test finds the hooks with dlsym(RTLD_DEFAULT).
//
// The emulation stands in for libftdi1 with one FT232R on the bus (vendor
// 0x0403, product 0x6001) in synchronous bit-bang mode, a simulated chip on its
// pins: each byte written sets the output pins, and the answer to it is the
// pins as they were just before. Environment, read when it starts and at each
// reset:
//   KORVEX_FTDI_EMUL_SERIAL    the adapter's serial number (KX0001)
//   KORVEX_FTDI_EMUL_CABLE     which wiring the chip hangs on (ft232r)
//   KORVEX_FTDI_EMUL_FAULT     absent:   no adapter on the bus;
//                              denied:   opening it is not permitted;
//                              busy:     another program holds it;
//                              vanish:N  unplugged after N transfers;
//                              short:N   the answer to transfer N+1 is cut short
//   KORVEX_FTDI_EMUL_TRANSFER_US  a USB round trip's time (0)
//   KORVEXBURNER_SIM_CHIP      the memory file of the simulated chip
//   KORVEXBURNER_SIM_PART      which part it is (ATmega163)
//   KORVEXBURNER_SIM_CLOCK_KHZ the chip keeps time at this clock and checks
//                              the programmer's timing
// With either of the last two, the adapter keeps its own time: each byte takes
// one bit-bang step at the rate set, each transfer its round trip, and the
// caller waits for the answer until both are over. Without, no time passes.
// Either way the answers' waits for the latency timer are counted: a block of
// answers that does not fill its last USB packet goes to the host only when
// the timer runs out (16 ms until ftdi_set_latency_timer sets it).
// ftdi_write_data waits for its answers, one round trip and block each. A
// write submitted (ftdi_write_data_submit) is played at once after the bytes
// before it, with no gap while the adapter is still stepping those: the host
// waits when it waits for a submitted read, one round trip and one block of
// answers for all that read takes, as a read pending while several writes go
// out does on a real adapter.
//
// The kernel's serial driver holds the adapter until an open detaches it; the
// close gives it back only in AUTO_DETACH_REATACH_SIO_MODULE, and an open in
// DONT_DETACH_SIO_MODULE fails while the driver holds it, as libusb does.
//
// A write is answered in full only while its answers fit in what the adapter
// and the host's read have room for at once; past that the FT232R stops
// clocking out steps until its answers are read, and the emulation, like the
// adapter under a read that never drains in time, cuts the answer short.
//   KORVEX_FTDI_EMUL_REPORT    1: at exit, on stderr, the transfers, the bytes
//                              and what a timed chip saw:
//     korvex ftdi emulation: N transfers, N bytes, N round trips; the chip at N kHz saw N timing violations; shortest SCK phase N ns

extern "C" {
struct KorvexFtdiEmulState
{
    int bOpen;
    unsigned char byDirections;  // the bit-bang mask: 1 = output
    unsigned char byPins;        // the pins now
    int nMode;                   // the bit mode set last
    int nBaudRate;
    unsigned long nTransfers;    // writes answered since the last reset
    unsigned long nBytes;
    unsigned long nOpens;
    unsigned long long nViolations;  // the timing violations a timed chip saw
    int nLatencyMs;                  // the latency timer: 16 ms from the open until set
    unsigned long long nLatencyNs;   // the time answers waited for the latency timer
    int bSerialDriver;               // the kernel's serial driver holds the adapter
    unsigned long nOverruns;         // writes larger than the adapter's buffers take
    unsigned long nRoundTrips;       // the times the host waited for the adapter's answers
};
typedef void (*KorvexFtdiEmulStateFn)(struct KorvexFtdiEmulState* pState);
typedef void (*KorvexFtdiEmulResetFn)(void);
}

#define KORVEX_FTDI_EMUL_STATE "korvex_ftdi_emul_state"
// Reads the environment again; the adapter closed, counters cleared.
#define KORVEX_FTDI_EMUL_RESET "korvex_ftdi_emul_reset"
