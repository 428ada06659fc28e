// An Arduino on a pseudo-terminal, answering STK500 version 1 as its firmware
// does, with the simulated chip behind it:
//
//   korvex_stk500_emul --as arduinoisp|bootloader [--part NAME] [--chip FILE]
//                      [--start-ms N] [--window-ms N] [--no-reset] [--no-firmware]
//                      [--app-text TEXT] [--signature HEX6] [--sessions N] [--pace]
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
// write time for a bootloader).

#include "PtyLine.h"
#include "Parts.h"
#include "SimulatedChip.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <unistd.h>

namespace {

// The sketch's and the bootloaders' own names of the protocol bytes.
constexpr std::uint8_t STK_OK = 0x10;
constexpr std::uint8_t STK_FAILED = 0x11;
constexpr std::uint8_t STK_UNKNOWN = 0x12;
constexpr std::uint8_t STK_INSYNC = 0x14;
constexpr std::uint8_t STK_NOSYNC = 0x15;
constexpr std::uint8_t CRC_EOP = 0x20;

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
    bool bIsp = true;
    const CPart* pPart = nullptr;
    std::string strChip;
    int nStartMs = 200;
    int nWindowMs = 1000;
    bool bNoReset = false;
    bool bNoFirmware = false;
    std::string strAppText;
    int nSignature = -1;
    int nSessions = 0;
    bool bPace = false;
};

void SleepUntilNs(long long nNs)
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long long nLeft = nNs - (now.tv_sec * 1'000'000'000LL + now.tv_nsec);
    if (nLeft > 0)
    {
        timespec ts{static_cast<time_t>(nLeft / 1'000'000'000), static_cast<long>(nLeft % 1'000'000'000)};
        ::nanosleep(&ts, nullptr);
    }
}

long long NowNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

// What the board hears and says at the baud of its firmware; a program at
// another baud gets bytes that make no sense both ways (a receiver at the
// wrong speed frames them wrongly).
class CBoardLine
{
public:
    CBoardLine(CPtyLine& line, unsigned nBaud, bool bPace)
        : m_line(line), m_nBaud(nBaud), m_nByteNs(bPace ? 10'000'000'000LL / nBaud : 0)
    {
    }
    bool Matched() const { return m_line.Baud() == m_nBaud; }
    std::uint8_t Get() { return static_cast<std::uint8_t>(Get(-1)); }
    int Get(int nTimeoutMs)
    {
        const bool bWaiting = m_nByteNs != 0 && !m_line.Ready();
        const int n = m_line.Get(nTimeoutMs);
        if (n >= 0)
            Pace(bWaiting);
        return n < 0 || Matched() ? n : (n ^ 0xA5);
    }
    void Put(std::uint8_t by)
    {
        Pace(false);
        m_line.Put(Matched() ? by : static_cast<std::uint8_t>(0xF0 | (by & 0x0F)));
    }
    // A write's time, when pacing.
    void Busy(long long nUs)
    {
        if (m_nByteNs != 0)
        {
            m_nLineNs = std::max(m_nLineNs, NowNs()) + nUs * 1000;
            SleepUntilNs(m_nLineNs);
        }
    }
    CPtyLine& Line() { return m_line; }

private:
    CPtyLine& m_line;
    unsigned m_nBaud;
    // One byte's time on the line: the frames go one way at a time, each
    // answer after its command, so one clock serves both ways. A byte that
    // had to be waited for has only begun to arrive. Sleeps of less than a
    // millisecond would each overshoot by more than a byte's time: the clock
    // runs ahead that much before the board waits for it.
    void Pace(bool bWaited)
    {
        if (m_nByteNs == 0)
            return;
        const long long nNow = NowNs();
        m_nLineNs = std::max(m_nLineNs, bWaited || m_nLineNs == 0 ? nNow : m_nLineNs) + m_nByteNs;
        if (m_nLineNs - nNow > 1'000'000)
            SleepUntilNs(m_nLineNs);
    }

    long long m_nByteNs;
    long long m_nLineNs = 0;
};

// The application on the chip: it ignores what it hears and prints its text.
void RunApplication(CBoardLine& board, const std::string& strText)
{
    for (;;)
    {
        if (board.Line().Get(100) < 0 && !strText.empty())
            board.Line().Put(strText);  // the application's own baud is the port's
    }
}

// The ArduinoISP sketch, its commands as it decodes them.
class CArduinoIsp
{
public:
    CArduinoIsp(CBoardLine& board, CSimulatedChip& chip) : m_board(board), m_chip(chip) {}

    // The Arduino's reset: the sketch starts again, its pins inputs (the
    // chip's RESET pulled high: the chip runs, and keeps what was written).
    void Restart()
    {
        if (m_bProgramming)
            EndProgramming();
        m_nHere = 0;
        m_nPageBytes = 0;
        m_nEepromBytes = 0;
    }

    void Serve()
    {
        for (;;)
            Command(m_board.Get());
    }

private:
    std::uint8_t Get() { return m_board.Get(); }
    void Put(std::uint8_t by) { m_board.Put(by); }

    void EmptyReply()
    {
        if (Get() == CRC_EOP)
        {
            Put(STK_INSYNC);
            Put(STK_OK);
        }
        else
            Put(STK_NOSYNC);
    }
    void ByteReply(std::uint8_t by)
    {
        if (Get() == CRC_EOP)
        {
            Put(STK_INSYNC);
            Put(by);
            Put(STK_OK);
        }
        else
            Put(STK_NOSYNC);
    }
    void Fill(int n)
    {
        for (int i = 0; i < n; ++i)
            m_abyBuffer[i] = Get();
    }

    // SPI mode 0, most significant bit first, as the sketch's SPI unit.
    std::uint8_t SpiByte(std::uint8_t bySend)
    {
        std::uint8_t byIn = 0;
        for (int nBit = 7; nBit >= 0; --nBit)
        {
            const bool bMosi = ((bySend >> nBit) & 1) != 0;
            m_chip.SetPins(false, bMosi, false);
            byIn = static_cast<std::uint8_t>((byIn << 1) | (m_chip.GetMiso() ? 1 : 0));
            m_chip.SetPins(true, bMosi, false);
            m_chip.SetPins(false, bMosi, false);
        }
        return byIn;
    }
    std::uint8_t Spi(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d)
    {
        SpiByte(a);
        SpiByte(b);
        SpiByte(c);
        return SpiByte(d);
    }

    void StartProgramming()
    {
        // RESET and SCK low, a pulse on RESET, then Programming Enable; the
        // sketch does not look at the echo.
        m_chip.SetPins(false, false, false);
        m_chip.SetPins(false, false, true);
        m_chip.SetPins(false, false, false);
        Spi(0xAC, 0x53, 0x00, 0x00);
        m_bProgramming = true;
    }
    void EndProgramming()
    {
        m_chip.SetPins(false, false, true);
        m_bProgramming = false;
    }

    unsigned CurrentPage() const
    {
        switch (m_nPageBytes)
        {
        case 32: return m_nHere & 0xFFF0;
        case 64: return m_nHere & 0xFFE0;
        case 128: return m_nHere & 0xFFC0;
        case 256: return m_nHere & 0xFF80;
        default: return m_nHere;
        }
    }
    // The page write, then the sketch's PTIME (30 ms) for it to finish.
    void Commit(unsigned nPage)
    {
        Spi(0x4C, static_cast<std::uint8_t>(nPage >> 8), static_cast<std::uint8_t>(nPage), 0);
        m_board.Busy(30'000);
    }

    void ProgramPage()
    {
        unsigned nLength = Get() * 256u;
        nLength += Get();
        const std::uint8_t byMemory = Get();
        if (byMemory == 'F')
        {
            Fill(static_cast<int>(nLength));
            if (Get() != CRC_EOP)
            {
                Put(STK_NOSYNC);
                return;
            }
            Put(STK_INSYNC);
            unsigned nPage = CurrentPage();
            for (unsigned x = 0; x < nLength;)
            {
                if (nPage != CurrentPage())
                {
                    Commit(nPage);
                    nPage = CurrentPage();
                }
                Spi(0x40, static_cast<std::uint8_t>(m_nHere >> 8), static_cast<std::uint8_t>(m_nHere), m_abyBuffer[x++]);
                Spi(0x48, static_cast<std::uint8_t>(m_nHere >> 8), static_cast<std::uint8_t>(m_nHere), m_abyBuffer[x++]);
                m_nHere = (m_nHere + 1) & 0xFFFF;
            }
            Commit(nPage);
            Put(STK_OK);
            return;
        }
        if (byMemory == 'E')
        {
            // The address is a word address: the sketch doubles it.
            std::uint8_t byResult = STK_OK;
            if (nLength > m_nEepromBytes)
                byResult = STK_FAILED;
            else
            {
                Fill(static_cast<int>(nLength));
                const unsigned nStart = m_nHere * 2;
                for (unsigned x = 0; x < nLength; ++x)
                {
                    const unsigned nAddress = nStart + x;
                    Spi(0xC0, static_cast<std::uint8_t>(nAddress >> 8), static_cast<std::uint8_t>(nAddress), m_abyBuffer[x]);
                    m_board.Busy(45'000);
                }
            }
            if (Get() == CRC_EOP)
            {
                Put(STK_INSYNC);
                Put(byResult);
            }
            else
                Put(STK_NOSYNC);
            return;
        }
        Put(STK_FAILED);
    }

    void ReadPage()
    {
        unsigned nLength = Get() * 256u;
        nLength += Get();
        const std::uint8_t byMemory = Get();
        if (Get() != CRC_EOP)
        {
            Put(STK_NOSYNC);
            return;
        }
        Put(STK_INSYNC);
        if (byMemory == 'F')
        {
            for (unsigned x = 0; x < nLength; x += 2)
            {
                Put(Spi(0x20, static_cast<std::uint8_t>(m_nHere >> 8), static_cast<std::uint8_t>(m_nHere), 0));
                Put(Spi(0x28, static_cast<std::uint8_t>(m_nHere >> 8), static_cast<std::uint8_t>(m_nHere), 0));
                m_nHere = (m_nHere + 1) & 0xFFFF;
            }
            Put(STK_OK);
            return;
        }
        if (byMemory == 'E')
        {
            const unsigned nStart = m_nHere * 2;
            for (unsigned x = 0; x < nLength; ++x)
            {
                const unsigned nAddress = nStart + x;
                Put(Spi(0xA0, static_cast<std::uint8_t>(nAddress >> 8), static_cast<std::uint8_t>(nAddress), 0xFF));
            }
            Put(STK_OK);
            return;
        }
        Put(STK_FAILED);
    }

    void Command(std::uint8_t byCommand)
    {
        switch (byCommand)
        {
        case '0':  // GET_SYNC
            EmptyReply();
            break;
        case '1':  // GET_SIGN_ON
            if (Get() == CRC_EOP)
            {
                Put(STK_INSYNC);
                for (char ch : std::string("AVR ISP"))
                    Put(static_cast<std::uint8_t>(ch));
                Put(STK_OK);
            }
            else
                Put(STK_NOSYNC);
            break;
        case 'A':  // GET_PARAMETER
        {
            const std::uint8_t byWhich = Get();
            ByteReply(byWhich == 0x80 ? 2 : byWhich == 0x81 ? 1 : byWhich == 0x82 ? 18 : byWhich == 0x93 ? 'S' : 0);
            break;
        }
        case 'B':  // SET_DEVICE
            Fill(20);
            m_nPageBytes = m_abyBuffer[12] * 256u + m_abyBuffer[13];
            m_nEepromBytes = m_abyBuffer[14] * 256u + m_abyBuffer[15];
            EmptyReply();
            break;
        case 'E':  // SET_DEVICE_EXT: taken and ignored
            Fill(5);
            EmptyReply();
            break;
        case 'P':  // ENTER_PROGMODE
            if (!m_bProgramming)
                StartProgramming();
            EmptyReply();
            break;
        case 'U':  // LOAD_ADDRESS, a word address
            m_nHere = Get();
            m_nHere += 256u * Get();
            EmptyReply();
            break;
        case 0x60:  // PROG_FLASH: taken and ignored
            Get();
            Get();
            EmptyReply();
            break;
        case 0x61:  // PROG_DATA: taken and ignored
            Get();
            EmptyReply();
            break;
        case 0x64:
            ProgramPage();
            break;
        case 0x74:
            ReadPage();
            break;
        case 'V':  // UNIVERSAL
        {
            Fill(4);
            const std::uint8_t by = Spi(m_abyBuffer[0], m_abyBuffer[1], m_abyBuffer[2], m_abyBuffer[3]);
            ByteReply(by);
            break;
        }
        case 'Q':  // LEAVE_PROGMODE
            EndProgramming();
            EmptyReply();
            break;
        case 0x75:  // READ_SIGN
            if (Get() != CRC_EOP)
            {
                Put(STK_NOSYNC);
                break;
            }
            Put(STK_INSYNC);
            Put(Spi(0x30, 0x00, 0x00, 0x00));
            Put(Spi(0x30, 0x00, 0x01, 0x00));
            Put(Spi(0x30, 0x00, 0x02, 0x00));
            Put(STK_OK);
            break;
        case CRC_EOP:  // a command was expected: how the sketch gets back in step
            Put(STK_NOSYNC);
            break;
        default:
            Put(Get() == CRC_EOP ? STK_UNKNOWN : STK_NOSYNC);
            break;
        }
    }

    CBoardLine& m_board;
    CSimulatedChip& m_chip;
    std::uint8_t m_abyBuffer[256 + 16] = {};
    unsigned m_nHere = 0;
    unsigned m_nPageBytes = 0;
    unsigned m_nEepromBytes = 0;
    bool m_bProgramming = false;
};

// The STK500 v1 subset of optiboot and ATmegaBOOT, on the chip itself.
class CBootloader
{
public:
    CBootloader(CBoardLine& board, CSimulatedChip& chip, const COptions& options)
        : m_board(board), m_chip(chip), m_options(options)
    {
    }

    // True when it is left for the application (a byte that broke a frame,
    // LEAVE_PROGMODE, or the window's silence).
    void Serve()
    {
        m_nAddress = 0;
        m_byExtended = 0;
        for (;;)
        {
            const int n = m_board.Get(m_options.nWindowMs);
            if (n < 0)
                return;  // the watchdog: the application starts
            if (!Command(static_cast<std::uint8_t>(n)))
                return;
        }
    }

private:
    int Get()
    {
        const int n = m_board.Get(m_options.nWindowMs);
        if (n < 0)
            throw CWatchdog{};
        return n;
    }
    void Put(std::uint8_t by) { m_board.Put(by); }
    struct CWatchdog
    {
    };
    // A frame that does not end in CRC_EOP makes the bootloader let the
    // watchdog reset the chip, into the application.
    void VerifySpace()
    {
        if (Get() != CRC_EOP)
            throw CWatchdog{};
        Put(STK_INSYNC);
    }
    void Skip(int n)
    {
        for (int i = 0; i < n; ++i)
            Get();
        VerifySpace();
    }

    unsigned long ByteAddress() const { return (static_cast<unsigned long>(m_byExtended) << 17) | m_nAddress * 2ul; }

    bool Command(std::uint8_t byCommand)
    {
        try
        {
            switch (byCommand)
            {
            case 0x41:  // GET_PARAMETER
            {
                const int nWhich = Get();
                VerifySpace();
                Put(nWhich == 0x82 ? 4 : nWhich == 0x81 ? 4 : 3);  // optiboot 4.4, the Uno's
                break;
            }
            case 0x42:  // SET_DEVICE
                Skip(20);
                break;
            case 0x45:  // SET_DEVICE_EXT
                Skip(5);
                break;
            case 0x55:  // LOAD_ADDRESS
                m_nAddress = static_cast<unsigned>(Get());
                m_nAddress |= static_cast<unsigned>(Get()) << 8;
                VerifySpace();
                break;
            case 0x56:  // UNIVERSAL: only Load Extended Address is honoured
            {
                const int nOp = Get();
                if (nOp == 0x4D && m_chip.Part().nFlashBytes > 128u * 1024)
                {
                    Get();
                    m_byExtended = static_cast<std::uint8_t>(Get());
                    Skip(1);
                }
                else
                    Skip(3);
                Put(0x00);
                break;
            }
            case 0x64:  // PROG_PAGE
            {
                unsigned nLength = static_cast<unsigned>(Get()) << 8;
                nLength |= static_cast<unsigned>(Get());
                const int nMemory = Get();
                std::string strData;
                for (unsigned i = 0; i < nLength; ++i)
                    strData += static_cast<char>(Get());
                VerifySpace();
                if (nMemory == 'F')
                    WriteFlash(strData);
                // No EEPROM in this bootloader: the bytes are taken and dropped.
                break;
            }
            case 0x74:  // READ_PAGE
            {
                unsigned nLength = static_cast<unsigned>(Get()) << 8;
                nLength |= static_cast<unsigned>(Get());
                const int nMemory = Get();
                VerifySpace();
                const unsigned long nStart = ByteAddress();
                for (unsigned i = 0; i < nLength; ++i)
                {
                    const unsigned long nAt = nStart + i;
                    Put(nMemory == 'F' && nAt < m_chip.Flash().size() ? m_chip.Flash()[nAt] : 0xFF);
                }
                break;
            }
            case 0x75:  // READ_SIGN: the constant it was built with
            {
                VerifySpace();
                const std::uint8_t* p = m_chip.Part().abySignature.data();
                if (m_options.nSignature >= 0)
                {
                    Put(static_cast<std::uint8_t>(m_options.nSignature >> 16));
                    Put(static_cast<std::uint8_t>(m_options.nSignature >> 8));
                    Put(static_cast<std::uint8_t>(m_options.nSignature));
                }
                else
                {
                    Put(p[0]);
                    Put(p[1]);
                    Put(p[2]);
                }
                break;
            }
            case 0x51:  // LEAVE_PROGMODE: the application starts after the answer
                VerifySpace();
                Put(STK_OK);
                Save();
                return false;
            default:  // GET_SYNC, ENTER_PROGMODE, CHIP_ERASE and the rest: nothing to do
                VerifySpace();
                break;
            }
            Put(STK_OK);
            return true;
        }
        catch (const CWatchdog&)
        {
            Save();
            return false;
        }
    }

    // One page: erased, then the bytes given, the rest of it 0xFF (the page
    // buffer starts blank after every write). The bootloader's own pages
    // cannot be written from within it.
    void WriteFlash(const std::string& strData)
    {
        const unsigned nPage = m_chip.Part().nPageBytes;
        const unsigned long nStart = ByteAddress();
        const unsigned long nFirst = nStart - nStart % nPage;
        CChipMemory& flash = m_chip.Flash();
        if (nFirst >= flash.size())
            return;
        for (unsigned long i = nFirst; i < nFirst + nPage && i < flash.size(); ++i)
            flash[i] = 0xFF;
        for (std::size_t i = 0; i < strData.size() && nStart + i < flash.size(); ++i)
            flash[nStart + i] = static_cast<std::uint8_t>(strData[i]);
        m_bDirty = true;
        // optiboot erases while the bytes come in: only the write is waited for.
        m_board.Busy(m_chip.Part().timing.nWritePageUs);
    }

public:
    void Save()
    {
        if (!m_bDirty || m_options.strChip.empty())
            return;
        std::string strError;
        if (!m_chip.SaveFile(m_options.strChip, strError))
            std::fprintf(stderr, "korvex_stk500_emul: %s\n", strError.c_str());
        m_bDirty = false;
    }

    CBoardLine& m_board;
    CSimulatedChip& m_chip;
    const COptions& m_options;
    unsigned m_nAddress = 0;
    std::uint8_t m_byExtended = 0;
    bool m_bDirty = false;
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
            options.strChip = value();
        else if (strArg == "--start-ms")
            options.nStartMs = std::atoi(value());
        else if (strArg == "--window-ms")
            options.nWindowMs = std::atoi(value());
        else if (strArg == "--no-reset")
            options.bNoReset = true;
        else if (strArg == "--no-firmware")
            options.bNoFirmware = true;
        else if (strArg == "--app-text")
            options.strAppText = value();
        else if (strArg == "--signature")
            options.nSignature = static_cast<int>(std::strtol(value(), nullptr, 16));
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
    if (!options.strChip.empty())
    {
        // The sketch's chip keeps its file through its pins; the bootloader's
        // flash is written as the chip itself would, and saved by the bootloader.
        const bool bOk = options.bIsp ? chip.AttachFile(options.strChip, strError)
                                      : (access(options.strChip.c_str(), F_OK) != 0 ||
                                         chip.LoadFile(options.strChip, strError));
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
    CBootloader bootloader(board, chip, options);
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
