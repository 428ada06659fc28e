#pragma once

#include "BoardLine.h"
#include "SimulatedChip.h"

#include <cstdio>
#include <string>
#include <vector>

// What the Mega's bootloader was built with, and where its chip keeps its memories.
struct CWiringOptions
{
    int nWindowMs = 1000;  // the time without a byte before the application starts
    std::string strChip;   // the chip's file, written as the bootloader leaves
};

// The STK500 version 2 bootloader of the Arduino Mega 2560 ("wiring",
// stk500boot.c) on the chip itself: messages 1B seq size(2) 0E body xor. It
// answers with the sequence number it was sent, takes any checksum error in
// silence (the frame is dropped, the next 1B starts another), and knows:
//   SIGN_ON          "AVRISP_2"
//   GET_PARAMETER    hardware 0F, software 2.0A, the rest 0
//   LOAD_ADDRESS     a word address of 32 bits, doubled in 32 bits: bit 31,
//                    the extended-address flag, is shifted out
//   PROGRAM_FLASH    erases the next page of its own count (0, then one page
//                    further on every write: not the page written) and writes
//                    the block into the page at the address, word by word
//   PROGRAM_EEPROM   byte writes at the address given
//   READ_FLASH       words from the address
//   READ_EEPROM      bytes from twice the address given (the bootloader's own
//                    fault: it reads at the byte address it doubled)
//   READ_SIGNATURE   the part's signature, a constant built into it
//   CHIP_ERASE       answered FAILED: the bootloader erases nothing
//   LEAVE_PROGMODE   the application starts after the answer
// anything else is answered FAILED.
class CWiringBootloader
{
public:
    CWiringBootloader(CBoardLine& board, CSimulatedChip& chip, const CWiringOptions& options)
        : m_board(board), m_chip(chip), m_options(options)
    {
    }

    // Returns when the application starts (LEAVE_PROGMODE, or the window's silence).
    void Serve()
    {
        m_nAddress = 0;
        m_nEraseAddress = 0;
        std::vector<std::uint8_t> abyBody;
        std::uint8_t bySeq = 0;
        for (;;)
        {
            if (!Receive(bySeq, abyBody))
                return;
            if (!Answer(bySeq, abyBody))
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
    static constexpr std::uint8_t MESSAGE_START = 0x1B;
    static constexpr std::uint8_t TOKEN = 0x0E;
    static constexpr std::uint8_t STATUS_CMD_OK = 0x00;
    static constexpr std::uint8_t STATUS_CMD_FAILED = 0xC0;

    // The parser's states; false when the window passes without a byte.
    bool Receive(std::uint8_t& bySeq, std::vector<std::uint8_t>& abyBody)
    {
        for (;;)
        {
            int n = 0;
            auto get = [&] {
                n = m_board.Get(m_options.nWindowMs);
                return n >= 0;
            };
            if (!get())
                return false;
            if (n != MESSAGE_START)
                continue;
            std::uint8_t byCheck = MESSAGE_START;
            if (!get())
                return false;
            bySeq = static_cast<std::uint8_t>(n);
            byCheck ^= bySeq;
            if (!get())
                return false;
            unsigned nSize = static_cast<unsigned>(n) << 8;
            byCheck ^= static_cast<std::uint8_t>(n);
            if (!get())
                return false;
            nSize |= static_cast<unsigned>(n);
            byCheck ^= static_cast<std::uint8_t>(n);
            if (!get())
                return false;
            if (n != TOKEN)
                continue;
            byCheck ^= TOKEN;
            abyBody.clear();
            for (unsigned i = 0; i < nSize; ++i)
            {
                if (!get())
                    return false;
                abyBody.push_back(static_cast<std::uint8_t>(n));
                byCheck ^= static_cast<std::uint8_t>(n);
            }
            if (!get())
                return false;
            if (n == byCheck && !abyBody.empty())
                return true;
        }
    }

    void Send(std::uint8_t bySeq, const std::vector<std::uint8_t>& abyBody)
    {
        std::vector<std::uint8_t> aby{MESSAGE_START, bySeq, static_cast<std::uint8_t>(abyBody.size() >> 8),
                                      static_cast<std::uint8_t>(abyBody.size()), TOKEN};
        aby.insert(aby.end(), abyBody.begin(), abyBody.end());
        std::uint8_t byCheck = 0;
        for (std::uint8_t by : aby)
            byCheck ^= by;
        aby.push_back(byCheck);
        for (std::uint8_t by : aby)
            m_board.Put(by);
    }

    static unsigned Size(const std::vector<std::uint8_t>& aby)
    {
        return aby.size() >= 3 ? (static_cast<unsigned>(aby[1]) << 8 | aby[2]) : 0;
    }

    bool Answer(std::uint8_t bySeq, const std::vector<std::uint8_t>& aby)
    {
        const std::uint8_t byCommand = aby[0];
        std::vector<std::uint8_t> abyOut{byCommand, STATUS_CMD_OK};
        bool bLeave = false;
        const CPart& part = m_chip.Part();
        switch (byCommand)
        {
        case 0x01:  // CMD_SIGN_ON
            abyOut.push_back(8);
            for (char ch : std::string("AVRISP_2"))
                abyOut.push_back(static_cast<std::uint8_t>(ch));
            break;
        case 0x03:  // CMD_GET_PARAMETER
        {
            const std::uint8_t byWhich = aby.size() > 1 ? aby[1] : 0;
            abyOut.push_back(byWhich == 0x90 ? 0x0F : byWhich == 0x91 ? 2 : byWhich == 0x92 ? 0x0A : 0);
            break;
        }
        case 0x11:  // CMD_LEAVE_PROGMODE_ISP
            bLeave = true;
            break;
        case 0x02:  // CMD_SET_PARAMETER
        case 0x10:  // CMD_ENTER_PROGMODE_ISP
            break;
        case 0x1B:  // CMD_READ_SIGNATURE_ISP
        {
            const std::uint8_t byIndex = aby.size() > 4 ? aby[4] : 0;
            abyOut.push_back(part.abySignature[byIndex < 2 ? byIndex : 2]);
            abyOut.push_back(STATUS_CMD_OK);
            break;
        }
        case 0x12:  // CMD_CHIP_ERASE_ISP
            m_nEraseAddress = 0;
            abyOut[1] = STATUS_CMD_FAILED;
            break;
        case 0x06:  // CMD_LOAD_ADDRESS
            if (aby.size() >= 5)
                m_nAddress = ((static_cast<unsigned long>(aby[1]) << 24) | (static_cast<unsigned long>(aby[2]) << 16) |
                              (static_cast<unsigned long>(aby[3]) << 8) | aby[4])
                             << 1;
            m_nAddress &= 0xFFFFFFFFul;
            break;
        case 0x13:  // CMD_PROGRAM_FLASH_ISP
        case 0x15:  // CMD_PROGRAM_EEPROM_ISP
        {
            const unsigned nSize = Size(aby);
            if (aby.size() < 10 + nSize)
            {
                abyOut[1] = STATUS_CMD_FAILED;
                break;
            }
            if (byCommand == 0x13)
                WriteFlash(&aby[10], nSize);
            else
            {
                for (unsigned i = 0; i < nSize; ++i, m_nAddress += 2)
                    if ((m_nAddress >> 1) < m_chip.Eeprom().size())
                        m_chip.Eeprom()[m_nAddress >> 1] = aby[10 + i];
                m_bDirty = true;
                m_board.Busy(static_cast<long long>(nSize) * part.timing.nWriteEepromUs);
            }
            break;
        }
        case 0x14:  // CMD_READ_FLASH_ISP
        case 0x16:  // CMD_READ_EEPROM_ISP
        {
            const unsigned nSize = Size(aby);
            for (unsigned i = 0; i < nSize; ++i)
            {
                if (byCommand == 0x14)
                {
                    abyOut.push_back(m_nAddress < m_chip.Flash().size() ? m_chip.Flash()[m_nAddress] : 0xFF);
                    ++m_nAddress;
                }
                else
                {
                    const unsigned long nAt = m_nAddress % m_chip.Eeprom().size();
                    abyOut.push_back(m_chip.Eeprom()[nAt]);
                    ++m_nAddress;
                }
            }
            abyOut.push_back(STATUS_CMD_OK);
            break;
        }
        default:
            abyOut[1] = STATUS_CMD_FAILED;
            break;
        }
        Send(bySeq, abyOut);
        if (bLeave)
            Save();
        return !bLeave;
    }

    // A page erased (the next of the bootloader's own count), then the
    // block's words written into the page at the address: flash bits a
    // write can only clear, so a page not erased keeps what it had where
    // the new bytes have ones.
    void WriteFlash(const std::uint8_t* pby, unsigned nSize)
    {
        const CPart& part = m_chip.Part();
        CChipMemory& flash = m_chip.Flash();
        const unsigned nPage = part.nPageBytes;
        if (m_nEraseAddress < flash.size())
        {
            for (unsigned long i = m_nEraseAddress; i < m_nEraseAddress + nPage; ++i)
                flash[i] = 0xFF;
            m_nEraseAddress += nPage;
        }
        const unsigned long nFirst = m_nAddress - m_nAddress % nPage;
        for (unsigned i = 0; i < nSize; ++i)
        {
            // The page buffer takes the address's offset within the page.
            const unsigned long nAt = nFirst + (m_nAddress + i) % nPage;
            if (nAt < flash.size())
                flash[nAt] &= pby[i];
        }
        m_nAddress += nSize;
        m_bDirty = true;
        m_board.Busy(part.timing.nWritePageUs * 2);  // the page erase and its write
    }

    CBoardLine& m_board;
    CSimulatedChip& m_chip;
    const CWiringOptions& m_options;
    unsigned long m_nAddress = 0;       // a byte address
    unsigned long m_nEraseAddress = 0;  // the next page the bootloader erases
    bool m_bDirty = false;
};
