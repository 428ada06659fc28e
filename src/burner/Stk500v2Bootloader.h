#pragma once

#include "BootloaderProgrammer.h"
#include "Stk500v2Link.h"

// The Arduino Mega 2560's STK500 version 2 bootloader ("wiring", --port
// wiring:DEVICE): pages by byte address, the flash past 64 K words through
// LOAD_ADDRESS's bit 31, the EEPROM in blocks, the signature it was built
// with.
//
// It erases, on the n-th flash write after its reset, the n-th page from 0,
// whichever page is written. So the pages are written in order from 0: a
// page the file leaves out before one it gives is read and written back as
// it was (its erase is then that page's own), and a page before one written
// already in this connection is refused rather than written over unerased.
class CStk500v2Bootloader : public CBootloaderProgrammer
{
public:
    static constexpr unsigned kDefaultBaud = 115200;

    CStk500v2Bootloader(std::string strDevice, unsigned nBaud, const CPart* const& rpPart,
                        CStk500v1Link::Wait wait = CStk500v1Link::RealWait);

    CStk500v2Link& Link() { return m_link; }
    // The pages written back as they were, ahead of one the file gives, since the connection.
    unsigned PagesRewritten() const { return m_nPagesRewritten; }

protected:
    bool Connect(std::string& strName, bool& bEeprom) override;
    void Leave() override { m_link.LeaveProgmode(); }
    bool EnterProgmode() override { return m_link.EnterProgmode(); }
    void SetFlashBytes(unsigned long nBytes) override { m_link.SetFlashBytes(nBytes); }
    bool ReadSignature(std::array<std::uint8_t, 3>& abySignature) override { return m_link.ReadSignature(abySignature); }
    bool ReadBlock(Memory memory, unsigned long nByteAddress, std::span<std::uint8_t> aby) override
    {
        return m_link.ReadBlock(memory, nByteAddress, aby);
    }
    bool WriteBlock(Memory memory, unsigned long nByteAddress, std::span<const std::uint8_t> aby) override
    {
        return m_link.WriteBlock(memory, nByteAddress, aby);
    }
    std::string LinkFault() const override { return m_strOpenFault.empty() ? m_link.Fault() : m_strOpenFault; }
    void WritePage(std::uint32_t nPageByte, std::span<const std::uint8_t> aby) override;

private:
    std::string m_strDevice;
    unsigned m_nBaud;
    CStk500v2Link m_link;
    std::string m_strOpenFault;
    unsigned long m_nNextErase = 0;  // the byte address of the page the next write erases
    unsigned m_nPagesRewritten = 0;
};
