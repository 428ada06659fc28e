// A board whose bootloader speaks STK500 version 2 or AVR109, on a
// pseudo-terminal, with the simulated chip behind it:
//
//   korvex_boot_emul --as wiring|caterina [--part NAME] [--chip FILE] [--window-ms N]
//                    [--link PATH] [--return-link PATH] [--reenum-ms N]
//                    [--no-firmware] [--app-text TEXT] [--sessions N] [--pace]
//
// It prints the port's path on its first line (--link's, else the
// terminal's), then serves every program that opens it until killed (or until
// --sessions programs have closed it).
//
//   wiring    the Arduino Mega 2560's STK500 v2 bootloader at 115200 baud
//             (ATmega2560 unless --part): opening the port resets the board;
//             the bootloader listens until --window-ms (1000) pass without a
//             byte, then the application starts. See WiringBootloader.h.
//   caterina  the Leonardo's AVR109 bootloader (ATmega32U4 unless --part) on
//             its USB serial port, which takes any baud. Opening the port does
//             not reset the board: the application runs. The 1200-baud touch
//             starts the bootloader: a program opens the port, sets 1200 baud
//             and closes it. The emulator sees the baud as the terminal's own
//             (the master end reads the same termios as the program's end)
//             once the port is closed, and sets the terminal back to 9600 so
//             that the touch is taken once. The board then leaves USB and
//             comes back as the bootloader's port: with --link, the link is
//             removed and, --reenum-ms (300) later, made again at
//             --return-link (the same path unless given: Linux gives the
//             bootloader the same ttyACM when nobody holds the old one), to
//             the same terminal. The bootloader runs --window-ms (8000) from
//             its start, renewed by every block command, and a half second
//             after 'E'; then the application's port comes back at --link.
//
// --no-firmware: no bootloader on the chip, the application runs (wiring: at
// every reset; caterina: after the touch too). The application prints
// --app-text now and then. --pace (for measurements): wiring's bytes take
// their ten bits' time at the baud and its page writes their time;
// caterina's page writes take their time (USB carries the bytes at once).

#include "BoardLine.h"
#include "CaterinaBootloader.h"
#include "Parts.h"
#include "PtyLine.h"
#include "SimulatedChip.h"
#include "WiringBootloader.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

volatile bool g_bStop = false;

void OnSignal(int)
{
    g_bStop = true;
}

struct COptions
{
    bool bWiring = true;
    const CPart* pPart = nullptr;
    std::string strChip;
    int nWindowMs = -1;
    std::string strLink;
    std::string strReturnLink;
    int nReenumMs = 300;
    bool bNoFirmware = false;
    std::string strAppText;
    int nSessions = 0;
    bool bPace = false;
};

int Usage(const char* szWhat)
{
    std::fprintf(stderr, "korvex_boot_emul: %s\n", szWhat);
    return 2;
}

void Link(const std::string& strLink, const std::string& strTarget)
{
    if (strLink.empty())
        return;
    ::unlink(strLink.c_str());
    if (::symlink(strTarget.c_str(), strLink.c_str()) != 0)
        std::perror("korvex_boot_emul: symlink");
}

void Unlink(const std::string& strLink)
{
    if (!strLink.empty())
        ::unlink(strLink.c_str());
}

void Sleep(int nMs)
{
    SleepUntilNs(NowNs() + nMs * 1'000'000LL);
}

void RunWiring(const COptions& options, CPtyLine& line, CSimulatedChip& chip)
{
    CWiringOptions wiring;
    wiring.nWindowMs = options.nWindowMs >= 0 ? options.nWindowMs : 1000;
    wiring.strChip = options.strChip;
    CBoardLine board(line, 115200, options.bPace);
    CWiringBootloader bootloader(board, chip, wiring);
    int nSessions = 0;
    while (line.WaitForOpen(g_bStop))
    {
        try
        {
            if (!options.bNoFirmware)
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
}

void RunCaterina(const COptions& options, CPtyLine& line, CSimulatedChip& chip)
{
    CCaterinaOptions caterina;
    caterina.nTimeoutMs = options.nWindowMs >= 0 ? options.nWindowMs : 8000;
    caterina.strChip = options.strChip;
    caterina.bPace = options.bPace;
    CCaterinaBootloader bootloader(chip, caterina);
    const std::string strReturn = options.strReturnLink.empty() ? options.strLink : options.strReturnLink;
    bool bBootloader = false;
    int nSessions = 0;
    // The board leaves USB and comes back as the other firmware's port.
    auto reenumerate = [&](bool bToBootloader) {
        Unlink(bBootloader ? strReturn : options.strLink);
        Sleep(options.nReenumMs);
        bBootloader = bToBootloader;
        Link(bBootloader ? strReturn : options.strLink, line.Path());
        if (bBootloader)
            bootloader.Start();
    };
    auto touched = [&] {
        if (line.IsOpen() || line.Baud() != 1200)
            return false;
        line.SetBaud(9600);
        return true;
    };
    while (!g_bStop)
    {
        if (touched())
        {
            reenumerate(!options.bNoFirmware);
            continue;
        }
        if (bBootloader && !bootloader.Running())
        {
            bootloader.Save();
            reenumerate(false);
            continue;
        }
        if (!line.IsOpen())
        {
            Sleep(1);
            continue;
        }
        // Any baud: the program may set its own only after the emulator has
        // seen the port open.
        CBoardLine board(line, CBoardLine::kAnyBaud, false);
        try
        {
            if (bBootloader)
            {
                bootloader.Serve(board);
                bootloader.Save();
                reenumerate(false);
            }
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
    Unlink(options.strLink);
    if (strReturn != options.strLink)
        Unlink(strReturn);
}

}  // namespace

int main(int argc, char** argv)
{
    COptions options;
    for (int i = 1; i < argc; ++i)
    {
        const std::string strArg = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : ""; };
        if (strArg == "--as")
        {
            const std::string strAs = value();
            if (strAs != "wiring" && strAs != "caterina")
                return Usage("--as takes wiring or caterina");
            options.bWiring = strAs == "wiring";
        }
        else if (strArg == "--part")
        {
            options.pPart = FindPart(value());
            if (options.pPart == nullptr)
                return Usage("no such part");
        }
        else if (strArg == "--chip")
            options.strChip = value();
        else if (strArg == "--window-ms")
            options.nWindowMs = std::atoi(value());
        else if (strArg == "--link")
            options.strLink = value();
        else if (strArg == "--return-link")
            options.strReturnLink = value();
        else if (strArg == "--reenum-ms")
            options.nReenumMs = std::atoi(value());
        else if (strArg == "--no-firmware")
            options.bNoFirmware = true;
        else if (strArg == "--app-text")
            options.strAppText = value();
        else if (strArg == "--sessions")
            options.nSessions = std::atoi(value());
        else if (strArg == "--pace")
            options.bPace = true;
        else
            return Usage(("unknown option " + strArg).c_str());
    }
    if (options.pPart == nullptr)
        options.pPart = FindPart(options.bWiring ? "ATmega2560" : "ATmega32U4");

    CSimulatedChip chip(*options.pPart);
    chip.SetTraceEnabled(false);
    std::string strError;
    if (!options.strChip.empty() && access(options.strChip.c_str(), F_OK) == 0 &&
        !chip.LoadFile(options.strChip, strError))
        return Usage(strError.c_str());

    CPtyLine line;
    if (!line.Create(strError))
        return Usage(strError.c_str());
    Link(options.strLink, line.Path());
    std::printf("%s\n", options.strLink.empty() ? line.Path().c_str() : options.strLink.c_str());
    std::fflush(stdout);

    struct sigaction action{};
    action.sa_handler = OnSignal;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    if (options.bWiring)
    {
        RunWiring(options, line, chip);
        Unlink(options.strLink);
    }
    else
        RunCaterina(options, line, chip);
    return 0;
}
