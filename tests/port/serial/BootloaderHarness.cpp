// A real Arduino bootloader on simavr's ATmega328P, its UART on a
// pseudo-terminal, as a board with auto-reset is on its USB serial port:
//
//   korvex_bootloader_harness [--hex FILE] [--boot ADDRESS] [--mhz N]
//
// It prints the terminal's path on its first line. Every open of the port
// resets the core (the board's DTR reset), which starts at the bootloader
// (BOOTRST programmed). The core runs in step with the wall clock, so the
// bootloader's own time-outs and the UART's baud hold as on a board. Without
// --hex it runs Debian's ATmegaBOOT for the ATmega328 (57600 baud, 16 MHz).

#include "PtyLine.h"

extern "C" {
#include <sim_avr.h>
#include <sim_hex.h>
#include <avr_uart.h>
}

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <string>
#include <unistd.h>

namespace {

constexpr const char* kAtmegaBoot = "/usr/share/arduino/hardware/arduino/avr/bootloaders/atmega/ATmegaBOOT_168_atmega328.hex";

volatile bool g_bStop = false;
void OnSignal(int)
{
    g_bStop = true;
}

long long NowNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

struct CUart
{
    std::deque<std::uint8_t> out;  // from the core, for the port
    bool bReady = true;            // the core's receive queue has room
};

void OnOutput(avr_irq_t*, std::uint32_t nValue, void* pParam)
{
    static_cast<CUart*>(pParam)->out.push_back(static_cast<std::uint8_t>(nValue));
}
void OnXon(avr_irq_t*, std::uint32_t, void* pParam)
{
    static_cast<CUart*>(pParam)->bReady = true;
}
void OnXoff(avr_irq_t*, std::uint32_t, void* pParam)
{
    static_cast<CUart*>(pParam)->bReady = false;
}

int Fail(const std::string& str)
{
    std::fprintf(stderr, "korvex_bootloader_harness: %s\n", str.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string strHex = kAtmegaBoot;
    unsigned long nBoot = 0x7800;
    unsigned nMhz = 16;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const std::string strArg = argv[i];
        if (strArg == "--hex")
            strHex = argv[i + 1];
        else if (strArg == "--boot")
            nBoot = std::strtoul(argv[i + 1], nullptr, 0);
        else if (strArg == "--mhz")
            nMhz = static_cast<unsigned>(std::atoi(argv[i + 1]));
        else
            return Fail("unknown option " + strArg);
    }

    avr_t* pAvr = avr_make_mcu_by_name("atmega328p");
    if (pAvr == nullptr || avr_init(pAvr) != 0)
        return Fail("simavr has no ATmega328P");
    pAvr->frequency = nMhz * 1'000'000u;
    pAvr->log = 0;
    ihex_chunk_p pChunks = nullptr;
    const int nChunks = read_ihex_chunks(strHex.c_str(), &pChunks);
    if (nChunks <= 0)
        return Fail("cannot read " + strHex);
    for (int i = 0; i < nChunks; ++i)
    {
        if (pChunks[i].baseaddr + pChunks[i].size > pAvr->flashend + 1)
            return Fail("the HEX file does not fit the flash");
        std::memcpy(pAvr->flash + pChunks[i].baseaddr, pChunks[i].data, pChunks[i].size);
    }
    free_ihex_chunks(pChunks);
    // BOOTRST: the reset vector is the boot section's start.
    pAvr->reset_pc = static_cast<avr_flashaddr_t>(nBoot);
    pAvr->codeend = pAvr->flashend;

    CUart uart;
    std::uint32_t nFlags = 0;
    avr_ioctl(pAvr, AVR_IOCTL_UART_GET_FLAGS('0'), &nFlags);
    nFlags &= ~static_cast<std::uint32_t>(AVR_UART_FLAG_STDIO);
    avr_ioctl(pAvr, AVR_IOCTL_UART_SET_FLAGS('0'), &nFlags);
    avr_irq_register_notify(avr_io_getirq(pAvr, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_OUTPUT), OnOutput, &uart);
    avr_irq_register_notify(avr_io_getirq(pAvr, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_OUT_XON), OnXon, &uart);
    avr_irq_register_notify(avr_io_getirq(pAvr, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_OUT_XOFF), OnXoff, &uart);
    avr_irq_t* pInput = avr_io_getirq(pAvr, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_INPUT);

    CPtyLine line;
    std::string strError;
    if (!line.Create(strError))
        return Fail(strError);
    std::printf("%s\n", line.Path().c_str());
    std::fflush(stdout);
    struct sigaction action{};
    action.sa_handler = OnSignal;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    const avr_cycle_count_t nCyclesMs = pAvr->frequency / 1000;
    while (line.WaitForOpen(g_bStop))
    {
        // The board's auto-reset: DTR went active as the port opened.
        avr_reset(pAvr);
        uart.out.clear();
        uart.bReady = true;
        line.Flush();
        const long long nStartNs = NowNs();
        const avr_cycle_count_t nStartCycle = pAvr->cycle;
        std::deque<std::uint8_t> in;
        bool bRunning = true;
        try
        {
            while (!g_bStop && line.IsOpen())
            {
                if (!bRunning)
                {
                    // An application that went astray (the bootloader's time
                    // ran out over a test image): the core waits for the next
                    // reset, and what comes meanwhile is lost.
                    line.Get(1);
                    continue;
                }
                const avr_cycle_count_t nUntil = pAvr->cycle + nCyclesMs;
                while (bRunning && pAvr->cycle < nUntil)
                {
                    const int nState = avr_run(pAvr);
                    bRunning = nState != cpu_Done && nState != cpu_Crashed;
                }
                while (!uart.out.empty())
                {
                    line.Put(uart.out.front());
                    uart.out.pop_front();
                }
                for (int n; (n = line.Get(0)) >= 0;)
                    in.push_back(static_cast<std::uint8_t>(n));
                while (!in.empty() && uart.bReady)
                {
                    avr_raise_irq(pInput, in.front());
                    in.pop_front();
                }
                // In step with the wall clock: the core's millisecond is one.
                const long long nDueNs =
                    nStartNs + static_cast<long long>((pAvr->cycle - nStartCycle) * 1'000'000'000ULL / pAvr->frequency);
                const long long nAheadNs = nDueNs - NowNs();
                if (nAheadNs > 0)
                {
                    timespec ts{0, static_cast<long>(nAheadNs)};
                    ::nanosleep(&ts, nullptr);
                }
            }
        }
        catch (const CPtyLine::CHangUp&)
        {
        }
        line.Flush();
    }
    return 0;
}
