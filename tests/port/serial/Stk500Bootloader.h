#pragma once

#include "BoardLine.h"
#include "SimulatedChip.h"

#include <cstdio>
#include <string>

// What the bootloader was built with, and where its chip keeps its flash.
struct CBootloaderOptions
{
    int nWindowMs = 1000;  // the watchdog's time without a byte
    int nSignature = -1;   // READ_SIGN's constant; -1: the part's signature
    std::string strChip;   // the chip's file, written as the bootloader leaves
};

// The STK500 v1 subset of optiboot and ATmegaBOOT, on the chip itself.
class CBootloader
{
public:
    CBootloader(CBoardLine& board, CSimulatedChip& chip, const CBootloaderOptions& options)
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
    const CBootloaderOptions& m_options;
    unsigned m_nAddress = 0;
    std::uint8_t m_byExtended = 0;
    bool m_bDirty = false;
};
