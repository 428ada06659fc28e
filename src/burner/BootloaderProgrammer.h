#pragma once

#include "Programmer.h"
#include "SerialDevice.h"
#include "Stk500v1Link.h"

#include <array>
#include <chrono>
#include <span>
#include <string>
#include <vector>

struct CPart;

// An Arduino's own bootloader on the board's serial port, as a programmer:
// the frame the three protocols share (STK500 v1 of optiboot and ATmegaBOOT,
// STK500 v2 of the Mega 2560, AVR109 of Caterina). A bootloader writes and
// reads the flash by pages and answers a signature, often from a constant it
// was built with; it erases nothing and reaches no fuse and no lock byte;
// some reach the EEPROM. It is asked who it is before the caps are given, on
// the same connection the operation then uses. Each protocol is a class of
// its own below: its connection, its blocks, its leaving.
class CBootloaderProgrammer : public CProgrammer
{
public:
    using Memory = CStk500v1Link::Memory;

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

    // "optiboot", "ATmegaBOOT", "the Mega's STK500 v2 bootloader", "Caterina";
    // "" before the bootloader has answered.
    const std::string& BootloaderName() const { return m_strName; }
    CSerialDevice& Device() { return m_device; }

protected:
    // rpPart is the burner's part in use (its flash size tells the protocols
    // whether to send the extended address); listening: how long the
    // bootloader waits after its last byte before it starts the application
    // (a connection older than that is made again).
    CBootloaderProgrammer(const CPart* const& rpPart, std::chrono::milliseconds listening);

    // The protocol's side. Connect opens m_device, gets in sync and says who
    // answers (strName) and whether it reaches the EEPROM; false with its
    // message in LinkFault(), the device closed or not.
    virtual bool Connect(std::string& strName, bool& bEeprom) = 0;
    // Out of the bootloader (the application starts), while still in sync.
    virtual void Leave() = 0;
    virtual bool EnterProgmode() = 0;
    virtual void SetFlashBytes(unsigned long nBytes) = 0;
    virtual bool ReadSignature(std::array<std::uint8_t, 3>& abySignature) = 0;
    // A block at a byte address; the EEPROM's address even, at most
    // EepromBlockBytes() of it.
    virtual bool ReadBlock(Memory memory, unsigned long nByteAddress, std::span<std::uint8_t> aby) = 0;
    virtual bool WriteBlock(Memory memory, unsigned long nByteAddress, std::span<const std::uint8_t> aby) = 0;
    virtual std::string LinkFault() const = 0;
    // The EEPROM bytes one read asks for: the reads of an operation that
    // walks the EEPROM byte by byte are answered from the block read last.
    virtual unsigned EepromBlockBytes() const { return 128; }
    // Whether the EEPROM's address travels in words (STK500 v1): a byte alone
    // then goes with its even neighbour.
    virtual bool EepromInWords() const { return false; }
    // A flash page to write, after the frame's checks.
    virtual void WritePage(std::uint32_t nPageByte, std::span<const std::uint8_t> aby)
    {
        Check(WriteBlock(Memory::Flash, nPageByte, aby));
    }

    // True, or false with the link's fault kept (the first one counts).
    bool Check(bool bOk);
    bool Failed() const { return !m_strFault.empty(); }
    void SetFault(const std::string& strFault) { m_strFault = strFault; }
    const CPart* Part() const { return m_rpPart; }

    CSerialDevice m_device;

private:
    bool Open();
    void Close();
    // The EEPROM bytes written since the last block went: one block for a
    // run of them (a byte a message would cost the bootloader's answer each).
    // Sent before anything else reaches the bootloader.
    bool FlushEeprom();
    void KeepInBlock(unsigned nAddress, std::span<const std::uint8_t> aby);

    const CPart* const& m_rpPart;
    const std::chrono::milliseconds m_listening;
    CProgrammerCaps m_caps;
    std::string m_strName;
    std::string m_strFault;
    std::string m_strConnectFault;  // a failed sync, told by the claim that follows
    bool m_bInSync = false;
    unsigned m_nClaims = 0;
    std::array<std::uint8_t, 3> m_abySignature{};
    bool m_bSignatureRead = false;
    std::chrono::steady_clock::time_point m_lastByte;
    // The EEPROM block read last (its bytes kept up to date by the writes).
    std::vector<std::uint8_t> m_eepromBlock;
    unsigned m_nEepromBlockStart = 0;
    std::vector<std::uint8_t> m_eepromPending;
    unsigned m_nEepromPendingStart = 0;
};
