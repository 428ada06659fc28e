#pragma once

#include "BootloaderProgrammer.h"
#include "Stk500v1Link.h"

// The STK500 version 1 subset that optiboot and ATmegaBOOT speak
// (--port arduino:DEVICE): pages by word address, READ_SIGN; ATmegaBOOT
// reaches the EEPROM, optiboot does not, told by its software version.
class CStk500v1Bootloader : public CBootloaderProgrammer
{
public:
    static constexpr unsigned kDefaultBaud = 115200;

    CStk500v1Bootloader(std::string strDevice, unsigned nBaud, const CPart* const& rpPart,
                        CStk500v1Link::Wait wait = CStk500v1Link::RealWait);

    CStk500v1Link& Link() { return m_link; }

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
    bool EepromInWords() const override { return true; }

private:
    std::string m_strDevice;
    unsigned m_nBaud;
    CStk500v1Link m_link;
    std::string m_strOpenFault;
};
