#pragma once

#include "BoardLine.h"
#include "SimulatedChip.h"

#include <cstdio>
#include <string>

// What the bootloader was built with, and where its chip keeps its memories.
struct CCaterinaOptions
{
    int nTimeoutMs = 8000;           // from its start, renewed by every block command
    unsigned long nBootBytes = 4096;  // its own section at the top of the flash
    std::string strChip;             // the chip's file, written as the bootloader leaves
    bool bPace = false;              // page writes take their time
};

// The AVR109 ("butterfly") bootloader of the Leonardo, Micro and Pro Micro
// (Caterina.c) on the chip itself, behind its USB serial port (any baud: the
// port is USB). The commands as it decodes them:
//   S "CATERIN" (seven bytes)   V "10"   p 'S'   a 'Y'   t 44 00
//   b 'Y' and the page size (its block size), high byte first
//   s the signature, last byte first
//   A high low: a word address (the byte address is twice it; the EEPROM's
//     commands halve it again, so for them the address is the EEPROM's byte)
//   B size(2) 'F'|'E' data: flash: the page at the address erased, the words
//     written into it, '\r'; EEPROM: byte writes, '\r'; '?' for another memory
//   g size(2) 'F'|'E': the bytes, the address counting on
//   e the application's pages erased (below its own section), '\r'
//   L P T x: '\r'; E '\r' and the application starts half a second later
//   r F N Q: the lock and fuse bytes; l: '\r' (lock bits not modelled)
//   R: a flash word, high byte first; D d: an EEPROM byte
// anything else '?'; ESC (27) nothing.
class CCaterinaBootloader
{
public:
    CCaterinaBootloader(CSimulatedChip& chip, const CCaterinaOptions& options) : m_chip(chip), m_options(options) {}

    // A bootloader started now: the timeout counts from here.
    void Start() { m_nDeadlineMs = NowNs() / 1'000'000 + m_options.nTimeoutMs; }
    bool Running() const { return NowNs() / 1'000'000 < m_nDeadlineMs; }

    // Serves the program on the port until the timeout; CHangUp goes through.
    void Serve(CBoardLine& board)
    {
        m_pBoard = &board;
        for (;;)
        {
            const int n = Get();
            if (n < 0)
                return;
            if (!Command(static_cast<std::uint8_t>(n)))
                return;
        }
    }

    void Save()
    {
        if (!m_bDirty || m_options.strChip.empty())
            return;
        std::string strError;
        if (!m_chip.SaveFile(m_options.strChip, strError))
            std::fprintf(stderr, "korvex_boot_emul: %s\n", strError.c_str());
        m_bDirty = false;
    }

private:
    struct CTimeout
    {
    };
    int Get()
    {
        const long long nLeft = m_nDeadlineMs - NowNs() / 1'000'000;
        if (nLeft <= 0)
            return -1;
        return m_pBoard->Get(static_cast<int>(nLeft));
    }
    std::uint8_t Next()
    {
        const int n = Get();
        if (n < 0)
            throw CTimeout{};
        return static_cast<std::uint8_t>(n);
    }
    void Put(std::uint8_t by) { m_pBoard->Put(by); }

    bool Command(std::uint8_t byCommand)
    {
        try
        {
            Do(byCommand);
            return true;
        }
        catch (const CTimeout&)
        {
            return false;
        }
    }

    void Do(std::uint8_t byCommand)
    {
        const CPart& part = m_chip.Part();
        switch (byCommand)
        {
        case 'E':
            m_nDeadlineMs = NowNs() / 1'000'000 + 500;
            Put('\r');
            Save();
            break;
        case 'T':
            Next();
            Put('\r');
            break;
        case 'L':
        case 'P':
            Put('\r');
            break;
        case 't':
            Put(0x44);
            Put(0x00);
            break;
        case 'a':
            Put('Y');
            break;
        case 'A':
            m_nAddress = static_cast<unsigned long>(Next()) << 9;
            m_nAddress |= static_cast<unsigned long>(Next()) << 1;
            Put('\r');
            break;
        case 'p':
            Put('S');
            break;
        case 'S':
            for (char ch : std::string("CATERIN"))
                Put(static_cast<std::uint8_t>(ch));
            break;
        case 'V':
            Put('1');
            Put('0');
            break;
        case 's':
            Put(part.abySignature[2]);
            Put(part.abySignature[1]);
            Put(part.abySignature[0]);
            break;
        case 'e':
            for (unsigned long i = 0; i < AppEnd(); ++i)
                m_chip.Flash()[i] = 0xFF;
            m_bDirty = true;
            Pace(static_cast<long long>(AppEnd() / part.nPageBytes) * part.timing.nWritePageUs * 2);
            Put('\r');
            break;
        case 'l':
            Next();
            Put('\r');
            break;
        case 'r':
            Put(m_chip.LockByte());
            break;
        case 'F':
        case 'N':
        case 'Q':
            Put(byCommand == 'F' ? m_chip.FuseLow() : byCommand == 'N' ? m_chip.FuseHigh() : m_chip.FuseExt());
            break;
        case 'b':
            Put('Y');
            Put(static_cast<std::uint8_t>(part.nPageBytes >> 8));
            Put(static_cast<std::uint8_t>(part.nPageBytes));
            break;
        case 'B':
        case 'g':
            m_nDeadlineMs = NowNs() / 1'000'000 + m_options.nTimeoutMs;
            Block(byCommand);
            break;
        case 'R':
        {
            const unsigned long nAt = m_nAddress % m_chip.Flash().size();
            Put(m_chip.Flash()[nAt + 1]);
            Put(m_chip.Flash()[nAt]);
            break;
        }
        case 'D':
            StoreEeprom(m_nAddress >> 1, Next());
            m_nAddress += 2;
            Put('\r');
            break;
        case 'd':
            Put(m_chip.Eeprom()[(m_nAddress >> 1) % m_chip.Eeprom().size()]);
            m_nAddress += 2;
            break;
        case 27:
            break;
        default:
            Put('?');
            break;
        }
    }

    unsigned long AppEnd() const { return m_chip.Flash().size() - m_options.nBootBytes; }

    void StoreEeprom(unsigned long nAt, std::uint8_t by)
    {
        m_chip.Eeprom()[nAt % m_chip.Eeprom().size()] = by;
        m_bDirty = true;
        Pace(m_chip.Part().timing.nWriteEepromUs);
    }

    void Pace(long long nUs)
    {
        if (m_options.bPace)
            SleepUntilNs(NowNs() + nUs * 1000);
    }

    void Block(std::uint8_t byCommand)
    {
        unsigned nSize = static_cast<unsigned>(Next()) << 8;
        nSize |= Next();
        const std::uint8_t byMemory = Next();
        if (byMemory != 'E' && byMemory != 'F')
        {
            Put('?');
            return;
        }
        CChipMemory& flash = m_chip.Flash();
        if (byCommand == 'g')
        {
            for (unsigned i = 0; i < nSize; ++i)
            {
                if (byMemory == 'F')
                {
                    Put(flash[(m_nAddress | (i & 1)) % flash.size()]);
                    if (i & 1)
                        m_nAddress += 2;
                }
                else
                {
                    Put(m_chip.Eeprom()[(m_nAddress >> 1) % m_chip.Eeprom().size()]);
                    m_nAddress += 2;
                }
            }
            return;
        }
        if (byMemory == 'E')
        {
            for (unsigned i = 0; i < nSize; ++i, m_nAddress += 2)
                StoreEeprom(m_nAddress >> 1, Next());
            Put('\r');
            return;
        }
        // The page at the address erased, the words filled into its buffer
        // at their offsets within the page, the page written.
        const unsigned nPage = m_chip.Part().nPageBytes;
        const unsigned long nFirst = (m_nAddress % flash.size()) / nPage * nPage;
        for (unsigned long i = nFirst; i < nFirst + nPage; ++i)
            flash[i] = 0xFF;
        for (unsigned i = 0; i < nSize; ++i)
        {
            const std::uint8_t by = Next();
            flash[nFirst + ((m_nAddress | (i & 1)) % nPage)] = by;
            if (i & 1)
                m_nAddress += 2;
        }
        m_bDirty = true;
        Pace(m_chip.Part().timing.nWritePageUs * 2);
        Put('\r');
    }

    CSimulatedChip& m_chip;
    const CCaterinaOptions& m_options;
    CBoardLine* m_pBoard = nullptr;
    long long m_nDeadlineMs = 0;
    unsigned long m_nAddress = 0;  // a byte address
    bool m_bDirty = false;
};
