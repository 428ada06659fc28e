#pragma once

#include "Avr109Link.h"
#include "BootloaderProgrammer.h"

class CPanel;

// The AVR109 bootloader of the Leonardo, Micro and Pro Micro (Caterina,
// --port avr109:DEVICE): the 1200-baud touch on the sketch's port starts it,
// and it answers on the port the board comes back on, which may be another
// ttyACM (said when it is). Pages of flash to 128 KB by word address, the
// EEPROM in blocks, the signature it was built with. It erases each page it
// writes; its erase of the whole application section is not offered, as no
// other bootloader has one and it leaves the EEPROM.
class CAvr109Bootloader : public CBootloaderProgrammer
{
public:
    static constexpr unsigned kDefaultBaud = 57600;

    CAvr109Bootloader(std::string strDevice, unsigned nBaud, const CPart* const& rpPart, CPanel& panel,
                      CStk500v1Link::Wait wait = CStk500v1Link::RealWait);

    CAvr109Link& Link() { return m_link; }
    void SetTiming(const CAvr109Link::CTiming& timing)
    {
        m_timing = timing;
        m_link.SetTiming(timing);
    }
    // The port the bootloader answered on last ("" before it has).
    const std::string& BootPort() const { return m_strBootPort; }

protected:
    bool Connect(std::string& strName, bool& bEeprom) override;
    void Leave() override;
    bool EnterProgmode() override { return m_link.EnterProgmode(); }
    void SetFlashBytes(unsigned long) override {}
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
    unsigned EepromBlockBytes() const override;

private:
    std::string m_strDevice;
    unsigned m_nBaud;
    CPanel& m_panel;
    CStk500v1Link::Wait m_wait;
    CAvr109Link::CTiming m_timing;
    CAvr109Link m_link;
    std::string m_strOpenFault;
    std::string m_strBootPort;
};
