#pragma once

#include "Programmer.h"
#include "UpdiLink.h"
#include "UpdiSerial.h"

#include <array>
#include <cstdint>
#include <string>

struct CUpdiPart;

// A UPDI chip through a SerialUPDI adapter, as a programmer of memories at
// their addresses (CProgrammerCaps::bMemoryMap): ProgrammingEnable starts the
// UPDI session, reads the System Information Block, gives the NVMProg key and
// reads the signature, whose part (among the UPDI parts) gives the memory
// map from then on. A locked chip answers all the same: its signature reads
// 00 00 00, its other memories are refused, and ChipErase opens it with the
// chip-erase key, which erases everything. The serial programming
// instructions reach nothing: a UPDI chip has none.
class CUpdiProgrammer : public CProgrammer
{
public:
    CUpdiProgrammer(std::string strDevice, unsigned nBaud);

    const CProgrammerCaps& Caps() const override { return m_caps; }
    bool Claim(std::string& strWhy) override;
    std::string Release() override;
    std::string Fault() const override { return m_strFault; }

    void ResetTarget() override {}
    // The session, the SIB (NVM P:0 only), the key, the signature: 1 when the
    // chip answers, locked or not; 0 with Fault() saying why.
    int ProgrammingEnable() override;
    // A reset that ends programming (new fuses take effect), the UPDI off.
    void ReleaseTarget() override;
    void PulseReset() override {}

    BYTE ReadMemoryByte(const CByteMemory&, unsigned) override { return 0xFF; }
    void WriteMemoryByte(const CByteMemory&, unsigned, BYTE) override {}
    int ExchangeInstruction(const BYTE* pSend, BYTE* pReceive) override;
    bool ReadFlashWords(unsigned, unsigned, std::vector<BYTE>& bytes, const std::function<bool(unsigned)>& = {},
                        BYTE* = nullptr) override
    {
        bytes.clear();
        return false;
    }
    BYTE ReadFlashByte(std::uint32_t) override { return 0xFF; }
    void WriteFlashPage(std::uint32_t, const BYTE*, std::uint32_t) override {}
    // The NVM controller's chip erase; on a locked chip the chip-erase key,
    // then programming again and the signature read anew.
    void ChipErase() override;

    bool ReadMemoryBlock(MappedMemory memory, std::uint32_t nOffset, std::span<BYTE> aby) override;
    bool WriteMemoryBlock(MappedMemory memory, std::uint32_t nOffset, std::span<const BYTE> aby,
                          bool bErased = false) override;

    // The part the signature named, nullptr before or for a signature of none.
    const CUpdiPart* Part() const { return m_pPart; }
    bool Locked() const { return m_bLocked; }
    CUpdiLink& Link() { return m_link; }

private:
    bool Fail(const std::string& strWhy);
    bool LinkFailed() { return Fail(m_link.Error()); }
    // Into NVM programming (a locked chip stays out) and the signature's part.
    bool EnterAndIdentify();
    // The data-space address of nOffset into memory, checked against its
    // size; false with Fault() set.
    bool Address(MappedMemory memory, std::uint32_t nOffset, std::size_t nBytes, std::uint32_t& nAddress);

    std::string m_strDevice;
    unsigned m_nBaud;
    CUpdiSerial m_serial;
    CUpdiLink m_link;
    CProgrammerCaps m_caps;
    unsigned m_nClaims = 0;
    std::string m_strFault;
    bool m_bConnected = false;
    bool m_bLocked = false;
    std::array<std::uint8_t, 32> m_abySib{};
    std::array<std::uint8_t, 3> m_abySignature{};
    const CUpdiPart* m_pPart = nullptr;
};
