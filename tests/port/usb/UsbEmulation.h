#pragma once

// What the libusb emulation (libkorvex_usb_emul.so, loaded with LD_PRELOAD)
// lets a test see and arrange; a test finds the hooks with dlsym(RTLD_DEFAULT).
//
// The emulation stands in for libusb-1.0 and for the older libusb 0.1 at once
// (one device list behind both), with USB ISP programmers on the bus that
// answer their vendor control transfers as their firmware does, and the
// simulated chip on the ISP lines of the first of them. Environment, read when
// it starts and at each reset:
//   KORVEX_USB_EMUL_DEVICES   the programmers, comma-separated (usbasp):
//                             KIND[:SERIAL][@BUS:ADDRESS], KIND one of
//                               usbasp      16C0:05DC "www.fischl.de" "USBasp"
//                               usbasp-old  03EB:C7B4, the ids of old firmware
//                               usbtiny     1781:0C9F "USBtinyISP"
//                             without a serial the device has no serial string;
//                             without a path they sit on bus 1 from address 2 on
//   KORVEX_USB_EMUL_FAULT     absent:      no programmer on the bus;
//                             denied:      opening one is not permitted;
//                             busy:        another program has claimed it;
//                             vanish:N     the first one is unplugged after N
//                                          control transfers;
//                             oldfirmware: the first one runs USBasp firmware
//                                          from before SETISPSCK (no
//                                          GETCAPABILITIES, SETISPSCK or
//                                          SETLONGADDRESS; SCK at its own speed)
//   KORVEX_USB_EMUL_JUMPER    slow: the USBasp's slow-clock jumper is set
//                             (8 kHz SCK whatever was asked)
//   KORVEX_USB_EMUL_TRANSFER_US  the time of one control transfer (1000)
//   KORVEXBURNER_SIM_CHIP      the memory file of the simulated chip
//   KORVEXBURNER_SIM_PART      which part it is (ATmega163)
//   KORVEXBURNER_SIM_CLOCK_KHZ the chip's clock (its factory clock); the chip
//                              always keeps time and checks the SCK and waits
// Each transfer takes its modelled time plus the SCK the firmware clocks and
// the waits it makes; the caller waits for the answer until they are over.
//   KORVEX_USB_EMUL_REPORT    1: at exit, on stderr, the transfers and what
//                             the chip saw:
//     korvex usb emulation: N control transfers, SCK N Hz; the chip at N kHz saw N timing violations; shortest SCK phase N ns

extern "C" {
struct KorvexUsbEmulState
{
    unsigned long nTransfers;     // control transfers answered since the last reset
    unsigned long nOpens;         // devices opened
    int bConnected;               // the ISP lines are driven
    unsigned long nSckHz;         // the SCK the firmware clocks now
    unsigned long long nIspBytes; // bytes clocked on the ISP lines
    unsigned long long nViolations;  // the timing violations the chip saw
    long long nShortestPhaseNs;   // -1 before any SCK
    long long nNowNs;             // the programmer's time
    unsigned long nAfterGone;     // control transfers asked of a programmer after the
                                  // one that found it unplugged (vanish:N)
};
typedef void (*KorvexUsbEmulStateFn)(struct KorvexUsbEmulState* pState);
typedef void (*KorvexUsbEmulResetFn)(void);

// One vendor control transfer as the host asked it, answered or not.
struct KorvexUsbEmulRequest
{
    unsigned char byRequest;
    int bIn;
    unsigned short nValue;
    unsigned short nIndex;
    unsigned short nLength;
};
// The transfers asked since the last reset, in order: up to nMax into
// pRequests; returns how many there were.
typedef unsigned long (*KorvexUsbEmulRequestsFn)(struct KorvexUsbEmulRequest* pRequests, unsigned long nMax);
}

#define KORVEX_USB_EMUL_STATE "korvex_usb_emul_state"
// Reads the environment again; devices closed, counters cleared, the chip's
// memories written to its file.
#define KORVEX_USB_EMUL_RESET "korvex_usb_emul_reset"
#define KORVEX_USB_EMUL_REQUESTS "korvex_usb_emul_requests"
