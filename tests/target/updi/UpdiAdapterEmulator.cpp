// A SerialUPDI adapter with a simulated UPDI chip on its wire, behind a
// pseudo-terminal: any program that opens the printed path as a serial port
// (the peer's -c serialupdi, our own link) talks to the chip through it.
//
//   korvex_updi_emul --part ATtiny1614 --file chip.bin [--pace] [--log FILE]
//                    [--no-echo] [--no-chip]
//
// The first line on stdout is the slave's path. Every byte written comes back
// as its echo (the resistor joins TX and RX), then the chip's answer. A
// "break" is what the peer and our link send for one: a 00 at 300 baud. The
// kernel does not apply a pty's baud, parity or stop bits, so the emulator
// reads the settings the client made through the master (tcgetattr there
// answers the slave's) and drops, as the chip's framing check would, any byte
// sent at another baud than 300 with one stop bit. The parity is not checked:
// Linux's pty driver clears PARENB (and forces CS8) whatever the client set,
// so a pty reads 8N2 for 8E2. --log writes each new line setting
// ("line 115200 8N2") and each break, and at the end the chip's clock
// ("clock NS").
//
// --pace keeps the wire at the baud by the wall clock (the chip's own clock
// counts the frames, the guard times and the NVM's write times); without it
// the chip answers at once and only its own clock advances. --no-echo: no
// resistor, nothing comes back; --no-chip: the echo, and nothing answers.
// SIGTERM or SIGINT writes the memory file and ends.

#include "SimulatedUpdiChip.h"
#include "UpdiParts.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
volatile std::sig_atomic_t g_bStop = 0;

void OnSignal(int)
{
    g_bStop = 1;
}

unsigned Baud(speed_t speed)
{
    switch (speed)
    {
    case B300: return 300;
    case B1200: return 1200;
    case B2400: return 2400;
    case B4800: return 4800;
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    case B230400: return 230400;
    case B460800: return 460800;
    case B500000: return 500000;
    case B921600: return 921600;
    default: return 0;
    }
}

std::string Framing(const termios& tio)
{
    const char cParity = !(tio.c_cflag & PARENB) ? 'N' : (tio.c_cflag & PARODD) ? 'O' : 'E';
    const int nBits = (tio.c_cflag & CSIZE) == CS8 ? 8 : (tio.c_cflag & CSIZE) == CS7 ? 7 : 6;
    return std::to_string(nBits) + cParity + ((tio.c_cflag & CSTOPB) ? "2" : "1");
}

int Usage()
{
    std::fprintf(stderr, "usage: korvex_updi_emul --part PART --file CHIP.bin [--pace] [--log FILE] "
                         "[--no-echo] [--no-chip]\n");
    return 2;
}
}  // namespace

int main(int argc, char** argv)
{
    std::string strPart;
    std::string strFile;
    std::string strLog;
    bool bPace = false;
    bool bEcho = true;
    bool bChip = true;
    for (int n = 1; n < argc; ++n)
    {
        const std::string strArg = argv[n];
        if (strArg == "--part" && n + 1 < argc)
            strPart = argv[++n];
        else if (strArg == "--file" && n + 1 < argc)
            strFile = argv[++n];
        else if (strArg == "--log" && n + 1 < argc)
            strLog = argv[++n];
        else if (strArg == "--pace")
            bPace = true;
        else if (strArg == "--no-echo")
            bEcho = false;
        else if (strArg == "--no-chip")
            bChip = false;
        else
            return Usage();
    }
    const CUpdiPart* pPart = FindUpdiPart(strPart);
    if (!pPart || strFile.empty())
        return Usage();
    if (!CSimulatedUpdiChip::Supported(*pPart))
    {
        std::fprintf(stderr, "korvex_updi_emul: the %s's NVM controller (P:%c) is not simulated\n", pPart->pszName,
                     static_cast<char>(pPart->nvm));
        return 2;
    }
    CSimulatedUpdiChip chip(*pPart);
    std::string strError;
    if (!chip.AttachFile(strFile, strError) || !chip.Flush(strError))
    {
        std::fprintf(stderr, "korvex_updi_emul: %s\n", strError.c_str());
        return 1;
    }
    FILE* pLog = strLog.empty() ? nullptr : std::fopen(strLog.c_str(), "w");

    const int nMaster = posix_openpt(O_RDWR | O_NOCTTY);
    if (nMaster < 0 || grantpt(nMaster) != 0 || unlockpt(nMaster) != 0)
    {
        std::perror("korvex_updi_emul: pseudo-terminal");
        return 1;
    }
    const char* pszSlave = ptsname(nMaster);
    // Held open so that the master does not read EIO between two clients.
    const int nSlave = pszSlave ? open(pszSlave, O_RDWR | O_NOCTTY) : -1;
    if (nSlave < 0)
    {
        std::perror("korvex_updi_emul: slave");
        return 1;
    }
    termios raw{};
    tcgetattr(nSlave, &raw);
    cfmakeraw(&raw);
    tcsetattr(nSlave, TCSANOW, &raw);
    std::printf("%s\n", pszSlave);
    std::fflush(stdout);

    struct sigaction action{};
    action.sa_handler = OnSignal;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);

    const auto start = std::chrono::steady_clock::now();
    const auto wallNs = [&] {
        return static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count());
    };
    std::string strLastLine;
    std::vector<std::uint8_t> abyOut;
    std::vector<std::uint8_t> abyAnswer;
    while (!g_bStop)
    {
        pollfd pfd{nMaster, POLLIN, 0};
        const int nReady = poll(&pfd, 1, 20);
        if (nReady <= 0)
        {
            // The wire is idle: the memory file catches up.
            if (!chip.Flush(strError))
                std::fprintf(stderr, "korvex_updi_emul: %s\n", strError.c_str());
            continue;
        }
        std::uint8_t aby[512];
        const ssize_t nRead = read(nMaster, aby, sizeof aby);
        if (nRead <= 0)
        {
            if (nRead < 0 && errno != EAGAIN && errno != EINTR && errno != EIO)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        termios tio{};
        tcgetattr(nMaster, &tio);
        const unsigned nBaud = Baud(cfgetospeed(&tio));
        const std::string strFraming = Framing(tio);
        const std::string strLine = std::to_string(nBaud) + " " + strFraming;
        if (pLog && strLine != strLastLine)
            std::fprintf(pLog, "line %s\n", strLine.c_str());
        strLastLine = strLine;
        const bool bBreakLine = nBaud == 300;
        const bool bUpdiLine = (tio.c_cflag & CSTOPB) && nBaud != 0;
        if (bPace)
            chip.AdvanceTo(wallNs());
        chip.SetBaud(nBaud ? nBaud : 115200);
        abyOut.clear();
        for (ssize_t n = 0; n < nRead; ++n)
        {
            if (bEcho)
                abyOut.push_back(aby[n]);
            if (!bChip)
                continue;
            abyAnswer.clear();
            if (bBreakLine && aby[n] == 0x00)
            {
                chip.Break();
                if (pLog)
                    std::fprintf(pLog, "break\n");
            }
            else if (bUpdiLine)
                chip.Receive(aby[n], abyAnswer);
            // Otherwise the chip sees a parity or framing error and drops it.
            if (bEcho)
                abyOut.insert(abyOut.end(), abyAnswer.begin(), abyAnswer.end());
        }
        if (pLog)
            std::fflush(pLog);
        if (bPace)
        {
            const std::uint64_t nNow = wallNs();
            if (chip.NowNs() > nNow)
                std::this_thread::sleep_for(std::chrono::nanoseconds(chip.NowNs() - nNow));
        }
        for (std::size_t nDone = 0; nDone < abyOut.size();)
        {
            const ssize_t nWritten = write(nMaster, abyOut.data() + nDone, abyOut.size() - nDone);
            if (nWritten <= 0)
                break;
            nDone += static_cast<std::size_t>(nWritten);
        }
    }
    if (!chip.Flush(strError))
    {
        std::fprintf(stderr, "korvex_updi_emul: %s\n", strError.c_str());
        return 1;
    }
    if (pLog)
    {
        // The chip's own clock: the frames, guard times and write times the
        // session took on the wire, whatever the host's own delays.
        std::fprintf(pLog, "clock %llu\n", static_cast<unsigned long long>(chip.NowNs()));
        std::fclose(pLog);
    }
    close(nSlave);
    close(nMaster);
    return 0;
}
