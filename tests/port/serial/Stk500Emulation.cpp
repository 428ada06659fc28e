// An Arduino on a pseudo-terminal, answering STK500 version 1 as its firmware
// does, with the simulated chip behind it:
//
//   korvex_stk500_emul --as arduinoisp|bootloader [--part NAME] [--chip FILE]
//                      [--start-ms N] [--window-ms N] [--no-reset] [--no-firmware]
//                      [--app-text TEXT] [--signature HEX6] [--sessions N] [--pace]
//                      [--no-target]
//
// It prints the terminal's path on its first line, then serves every program
// that opens it until killed (or until --sessions programs have closed it).
//
//   arduinoisp   the ArduinoISP sketch at 19200 baud on an Arduino with the
//                chip on its ISP pins: UNIVERSAL as a real SPI exchange,
//                flash pages written with 4C, EEPROM a byte at a time, no
//                CHIP_ERASE command of its own.
//   bootloader   the STK500 v1 subset of optiboot and ATmegaBOOT on the chip
//                itself, at 115200 baud: flash pages only, READ_SIGN from a
//                constant, UNIVERSAL ignored but for 4D (the extended
//                address), no erase, fuses or lock bits.
//
// Opening the port resets the board, as a board's auto-reset does. The
// ArduinoISP sketch starts --start-ms after it (the Arduino's own bootloader
// runs first; 200 ms unless given); a bootloader listens until --window-ms
// (1000) pass without a byte, then starts the application. --no-reset: a
// capacitor on RESET (the sketch already runs; a bootloader is never
// entered). --no-firmware: the sketch or the bootloader is missing, so the
// application runs. The application prints --app-text now and then (it is
// silent without it). A program at another baud hears bytes that make no
// sense, and is heard so. Page writes take no time here: the chip is not
// timed. --pace (for measurements, not tests): every byte takes its ten bits'
// time at the baud each way, and the writes their time (the sketch's 30 ms
// after each flash page and 45 ms after each EEPROM byte, the part's page
// write time for a bootloader). --no-target: nothing on the sketch's ISP pins
// (MISO reads low).

#include "ArduinoIspSketch.h"
#include "Parts.h"
#include "PtyLine.h"
#include "SimulatedChip.h"
#include "Stk500Bootloader.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <unistd.h>

namespace {

volatile bool g_bStop = false;

void OnSignal(int)
{
    g_bStop = true;
}

long long NowMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000LL + now.tv_nsec / 1'000'000;
}

struct COptions
{
    CBootloaderOptions bootloader;
    bool bIsp = true;
    const CPart* pPart = nullptr;
    int nStartMs = 200;
    bool bNoReset = false;
    bool bNoFirmware = false;
    std::string strAppText;
    int nSessions = 0;
    bool bPace = false;
    bool bNoTarget = false;
};

int Usage(const char* szWhat)
{
    std::fprintf(stderr, "korvex_stk500_emul: %s\n", szWhat);
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    COptions options;
    options.pPart = FindPart("ATmega328P");
    for (int i = 1; i < argc; ++i)
    {
        const std::string strArg = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : ""; };
        if (strArg == "--as")
        {
            const std::string strAs = value();
            if (strAs != "arduinoisp" && strAs != "bootloader")
                return Usage("--as takes arduinoisp or bootloader");
            options.bIsp = strAs == "arduinoisp";
        }
        else if (strArg == "--part")
        {
            options.pPart = FindPart(value());
            if (options.pPart == nullptr)
                return Usage("no such part");
        }
        else if (strArg == "--chip")
            options.bootloader.strChip = value();
        else if (strArg == "--start-ms")
            options.nStartMs = std::atoi(value());
        else if (strArg == "--window-ms")
            options.bootloader.nWindowMs = std::atoi(value());
        else if (strArg == "--no-reset")
            options.bNoReset = true;
        else if (strArg == "--no-firmware")
            options.bNoFirmware = true;
        else if (strArg == "--app-text")
            options.strAppText = value();
        else if (strArg == "--signature")
            options.bootloader.nSignature = static_cast<int>(std::strtol(value(), nullptr, 16));
        else if (strArg == "--no-target")
            options.bNoTarget = true;
        else if (strArg == "--pace")
            options.bPace = true;
        else if (strArg == "--sessions")
            options.nSessions = std::atoi(value());
        else
            return Usage(("unknown option " + strArg).c_str());
    }

    CSimulatedChip chip(*options.pPart);
    chip.SetTraceEnabled(false);
    std::string strError;
    if (!options.bootloader.strChip.empty())
    {
        // The sketch's chip keeps its file through its pins; the bootloader's
        // flash is written as the chip itself would, and saved by the bootloader.
        const bool bOk = options.bIsp ? chip.AttachFile(options.bootloader.strChip, strError)
                                      : (access(options.bootloader.strChip.c_str(), F_OK) != 0 ||
                                         chip.LoadFile(options.bootloader.strChip, strError));
        if (!bOk)
            return Usage(strError.c_str());
    }

    CPtyLine line;
    if (!line.Create(strError))
        return Usage(strError.c_str());
    std::printf("%s\n", line.Path().c_str());
    std::fflush(stdout);

    struct sigaction action{};
    action.sa_handler = OnSignal;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    CBoardLine board(line, options.bIsp ? 19200 : 115200, options.bPace);
    CArduinoIsp sketch(board, chip);
    sketch.SetNoTarget(options.bNoTarget);
    CBootloader bootloader(board, chip, options.bootloader);
    int nSessions = 0;
    while (line.WaitForOpen(g_bStop))
    {
        try
        {
            // The open is the board's reset, unless a capacitor holds RESET.
            if (!options.bNoReset)
                sketch.Restart();
            if (options.bNoFirmware || (!options.bIsp && options.bNoReset))
                RunApplication(board, options.strAppText);
            if (!options.bNoReset && options.bIsp)
            {
                // The Arduino's bootloader runs first, deaf at this baud.
                const long long nStart = NowMs() + options.nStartMs;
                while (NowMs() < nStart)
                    line.Get(static_cast<int>(nStart - NowMs()));
            }
            if (options.bIsp)
                sketch.Serve();
            bootloader.Serve();
            RunApplication(board, options.strAppText);
        }
        catch (const CPtyLine::CHangUp&)
        {
        }
        bootloader.Save();
        line.Flush();
        if (options.nSessions > 0 && ++nSessions >= options.nSessions)
            break;
    }
    sketch.Restart();
    std::string strFlush;
    if (options.bIsp && !chip.Flush(strFlush))
        std::fprintf(stderr, "korvex_stk500_emul: %s\n", strFlush.c_str());
    return 0;
}
