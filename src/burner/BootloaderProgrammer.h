#pragma once

#include "Programmer.h"
#include "SerialDevice.h"
#include "Stk500v1Link.h"

#include <array>
#include <chrono>
#include <string>

struct CPart;

// An Arduino's own bootloader on the board's serial port, as a programmer:
// the STK500 version 1 subset that optiboot and ATmegaBOOT speak. It writes
// and reads the flash by pages (word addresses) and answers READ_SIGN, often
// from a constant it was built with; it erases nothing and reaches no fuse
// and no lock byte; ATmegaBOOT reaches the EEPROM, optiboot does not. Which
// of the two answers is asked (its software version) before the caps are
// given, on the same sync the operation then uses.
class CBootloaderProgrammer : public CProgrammer
{
public:
    static constexpr unsigned kDefaultBaud = 115200;

    // strDevice at nBaud; rpPart is the burner's part in use (its flash size
    // tells whether the extended address is sent).
    CBootloaderProgrammer(std::string strDevice, unsigned nBaud, const CPart* const& rpPart,
                          CStk500v1Link::Wait wait = CStk500v1Link::RealWait);

    const CProgrammerCaps& Caps() const override;
    bool Claim(std::string& strWhy) override;
    std::string Release() override;
    void ResetTarget() override {}
    int ProgrammingEnable() override { return m_strFault.empty() ? 1 : 0; }
    void ReleaseTarget() override {}
    void PulseReset() override {}
    std::string Fault() const override { return m_strFault; }
    BYTE ReadMemoryByte(const CByteMemory& memory, unsigned nAddress) override;
    void WriteMemoryByte(const CByteMemory& memory, unsigned nAddress, BYTE byValue) override;
    int ExchangeInstruction(const BYTE* pSend, BYTE* pReceive) override;
    bool ReadFlashWords(unsigned nFirstWord, unsigned nEndWord, std::vector<BYTE>& bytes,
                        const std::function<bool(unsigned nWord)>& fnWanted = {}, BYTE* pCheck = nullptr) override;
    BYTE ReadFlashByte(std::uint32_t nByte) override;
    void WriteFlashPage(std::uint32_t nPageByte, const BYTE* pBytes, std::uint32_t nBytes) override;
    void ChipErase() override {}

    // "optiboot", "ATmegaBOOT"; "" before the bootloader has answered.
    const std::string& BootloaderName() const { return m_strName; }
    CSerialDevice& Device() { return m_device; }
    CStk500v1Link& Link() { return m_link; }

private:
    // Open, in sync and asked its version; false with m_strFault set.
    bool Connect();
    void Disconnect();
    bool Check(bool bOk);

    std::string m_strDevice;
    unsigned m_nBaud;
    const CPart* const& m_rpPart;
    CSerialDevice m_device;
    CStk500v1Link m_link;
    CProgrammerCaps m_caps;
    std::string m_strName;
    std::string m_strFault;
    std::string m_strConnectFault;  // a failed sync, told by the claim that follows
    bool m_bInSync = false;
    unsigned m_nClaims = 0;
    std::array<std::uint8_t, 3> m_abySignature{};
    bool m_bSignatureRead = false;
    std::chrono::steady_clock::time_point m_lastByte;
};
