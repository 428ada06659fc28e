#pragma once

#include "UsbIsp.h"
#include "UsbaspLink.h"

#include <cstdint>
#include <string>
#include <vector>

class CPanel;
class CSerialLink;
class CSleep;

// A USBasp as the programmer: it clocks every instruction itself and takes
// the flash and the EEPROM in its blocks. The part, the target clock and the
// waits come from the link's settings (CSerialLink), which the operations
// keep as for every programmer. The device is opened for the outermost hold
// and closed when it ends; the first transfer that fails is kept, ends every
// later one, and is what the hold gives back (a USBasp unplugged part-way
// fails the operation, never "Ok").
class CUsbaspProgrammer : public CUsbIspProgrammer
{
public:
    // strWhich: "" (the only one), a serial number or a BUS:DEVICE path.
    CUsbaspProgrammer(std::string strWhich, const CSerialLink& settings, CSleep& sleep, CPanel& panel);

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

    // The SCK in use, in words ("187.5 kHz", "the firmware's own").
    std::string SckWords() const;

private:
    // Sets the SCK for the target clock and connects, then the wait after RESET.
    bool Connect();
    // When the target clock has risen since the SCK was set (the AUTO clock,
    // learnt from the fuses read at the slowest SCK), the faster SCK and
    // programming mode again, before a block.
    void SpeedUp();
    // The flash pages handed over and not sent yet: consecutive pages go in
    // the firmware's blocks across page ends, sent before anything else.
    void FlushFlash();
    // The flash nByte..nByte+nBytes-1 read ahead (FlashAhead) in the firmware's blocks.
    bool ReadAhead(std::uint32_t nByte, std::size_t nBytes);

    CUsbaspLink m_link{m_device};
    bool m_bSckNoteTold = false;
    std::vector<BYTE> m_pendingFlash;
    std::uint32_t m_nPendingStart = 0;
};
