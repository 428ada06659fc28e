#pragma once

#include "BoardLine.h"
#include "SimulatedChip.h"

#include <string>

// The ArduinoISP sketch, its commands as it decodes them.
class CArduinoIsp
{
public:
    CArduinoIsp(CBoardLine& board, CSimulatedChip& chip) : m_board(board), m_chip(chip) {}

    // No target on the ISP pins (unwired, unpowered): MISO reads low, as a
    // floating input on the Arduino most often does.
    void SetNoTarget(bool bNoTarget) { m_bNoTarget = bNoTarget; }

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
        if (m_bNoTarget)
            return 0x00;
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
    bool m_bNoTarget = false;
};
