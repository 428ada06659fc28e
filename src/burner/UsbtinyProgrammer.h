#pragma once

#include "UsbIsp.h"
#include "UsbtinyLink.h"

#include <cstdint>
#include <string>
#include <vector>

class CPanel;
class CSerialLink;
class CSleep;

// A USBtinyISP as the programmer: it clocks every instruction itself at the
// SCK period it was powered up with, reads the flash and the EEPROM in its
// blocks and loads a flash page in them; the page write (4C) and every other
// instruction go one SPI request each, and the page's write time is waited
// here after its 4C. Its FLASH_READ counts addresses in 16 bits: the flash
// past 64 KB is read with whole instructions. As with the USBasp, the device is
// held open for the outermost hold and the first failing transfer is kept
// (a USBtinyISP unplugged part-way fails the operation, never "Ok").
class CUsbtinyProgrammer : public CUsbIspProgrammer
{
public:
    // strWhich: "" (the only one), a serial number or a BUS:DEVICE path.
    CUsbtinyProgrammer(std::string strWhich, const CSerialLink& settings, CSleep& sleep, CPanel& panel);

    std::string Release() override;
    void ResetTarget() override;
    int ProgrammingEnable() override;
    void ReleaseTarget() override;
    void PulseReset() override;
    BYTE ReadMemoryByte(const CByteMemory& memory, unsigned nAddress) override;
    void WriteMemoryByte(const CByteMemory& memory, unsigned nAddress, BYTE byValue) override;
    int ExchangeInstruction(const BYTE* pSend, BYTE* pReceive) override;
    bool ReadFlashWords(unsigned nFirstWord, unsigned nEndWord, std::vector<BYTE>& bytes,
                        const std::function<bool(unsigned nWord)>& fnWanted = {}, BYTE* pCheck = nullptr) override;
    BYTE ReadFlashByte(std::uint32_t nByte) override;
    void WriteFlashPage(std::uint32_t nPageByte, const BYTE* pBytes, std::uint32_t nBytes) override;
    void ChipErase() override;

    // The SCK in use, in words ("100 kHz").
    std::string SckWords() const;

private:
    // Chooses the SCK period for the target clock and powers the lines up
    // with RESET low, then the wait after RESET.
    bool Connect();
    // Programming Enable as an instruction: true in bAnswered when the
    // target echoed its second byte.
    bool Enable(bool& bAnswered);
    // The faster SCK once the AUTO target clock is known from the fuses.
    void SpeedUp();
    // The Load Extended Address for the word nWord where the flash is past
    // 128 KB and the instructions are in the other half.
    bool SelectFlashHalf(unsigned nWord);

    CUsbtinyLink m_link{m_device};
    unsigned m_nFlashHalf = ~0u;  // the extended address sent last, ~0: none since power-up
};
