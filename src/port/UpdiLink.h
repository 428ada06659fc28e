#pragma once

#include "UpdiSerial.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// The UPDI, one wire, through a SerialUPDI adapter: every byte sent comes
// back as its echo, which is read and checked, then the chip's answer. The
// instructions (LDS/STS, LD/ST through the pointer with REPEAT, LDCS/STCS,
// KEY, SIB), the session, the keys and the reset, and the NVM P:0
// controller's page, fuse and erase commands. It knows no part: the caller
// gives the addresses from the part's memory map.
class CUpdiLink
{
public:
    // The likely cause of a failure, for the caller to act on; Error() says it.
    enum class Fault
    {
        None,
        Os,        // the port itself (open, read, write)
        NoEcho,    // nothing came back: no resistor or diode, TX and RX not joined
        BadEcho,   // something else came back: another baud, another device on the wire
        NoAnswer,  // the echo, and no chip: no power, no chip, the UPDI pin given away
        Locked,    // the chip is locked: only a chip erase opens it
        Refused,   // the chip answered but refused: a key, an NVM command, a time-out
    };

    // The NVM controller's registers and the P:0 commands.
    // With the part's write times (0: not known), the first poll after a
    // page command waits until its answer would come as the write ends.
    struct CNvmMap
    {
        std::uint32_t nNvmCtrlBase = 0x1000;
        unsigned nPageWriteUs = 0;
        unsigned nPageEraseWriteUs = 0;
        unsigned nEepromWriteUs = 0;
        // NVM P:2 (AVR DA/DB/DD): 24-bit addresses, CTRLA's modes.
        bool bP2 = false;
        bool b24BitAddresses = false;
    };

    explicit CUpdiLink(CUpdiSerial& serial) : m_serial(serial) {}

    // The session: the collision detection off, the inter-byte delay on,
    // STATUSA non-zero; otherwise a double break and again.
    bool Connect();
    bool ReadSib(std::array<std::uint8_t, 32>& abySib);
    // ASI_SYS_STATUS's LOCKSTATUS.
    bool IsLocked(bool& bLocked);
    // The NVMProg key, a reset, and the wait (at most 100 ms of polls) until
    // the chip is in NVM programming. A locked chip is Fault::Locked.
    bool EnterProgramming();
    // The NVMErase key and a reset: the chip erases everything, a locked chip
    // too, and opens.
    bool EraseLockedChip();
    // The user row of a chip that may be locked: the NVMUs&te key, a reset,
    // the row's bytes, and the chip writes them (nothing else is erased).
    bool WriteUserRowWithKey(std::uint32_t nAddress, std::span<const std::uint8_t> aby);
    // A reset that leaves programming, and the UPDI switched off.
    bool Leave();

    // The data space, 16-bit addresses (NVM P:0).
    bool Load(std::uint32_t nAddress, std::uint8_t& by);
    bool Store(std::uint32_t nAddress, std::uint8_t by);
    // Blocks through the pointer, in repeats of at most 256.
    bool LoadBlock(std::uint32_t nAddress, std::span<std::uint8_t> aby);
    bool StoreBlock(std::uint32_t nAddress, std::span<const std::uint8_t> aby);

    // NVM P:0: one flash page (the flash's mapped address; erased first
    // with bErase), an EEPROM or user row page (erase-write of the bytes
    // given), a fuse or the lock byte, the chip erase.
    bool WriteFlashPage(std::uint32_t nAddress, std::span<const std::uint8_t> aby, bool bErase = false);
    bool WriteEepromPage(std::uint32_t nAddress, std::span<const std::uint8_t> aby);
    bool WriteFuse(std::uint32_t nAddress, std::uint8_t by);
    bool ChipErase();

    void SetNvmMap(const CNvmMap& map) { m_map = map; }
    Fault LastFault() const { return m_fault; }
    const std::string& Error() const { return m_strError; }

private:
    // Sends, and reads back and checks the echo.
    bool Send(std::span<const std::uint8_t> aby);
    // Reads the chip's answer of aby.size() bytes.
    bool Receive(std::span<std::uint8_t> aby);
    bool ReceiveAck();
    bool Ldcs(unsigned nRegister, std::uint8_t& by);
    bool Stcs(unsigned nRegister, std::uint8_t by);
    bool Key(const char* pszKey);
    bool Reset();
    bool InitSession();
    bool SetPointer(std::uint32_t nAddress);
    // The ST ptr that points at nAddress appended to abyOut, unless the
    // pointer is there already (a run of pages or blocks goes on from where
    // the last one's increments left it); then the pointer as the nBytes
    // through it will leave it.
    void AppendPointer(std::vector<std::uint8_t>& abyOut, std::uint32_t nAddress, std::size_t nBytes);
    // The STCS that sets RSD appended to abyOut unless it is set; AcksOn clears it.
    bool AcksOff(std::vector<std::uint8_t>& abyOut);
    // The address and pointer sizes of the map's addresses, and an address's bytes.
    std::uint8_t AddressSize() const;
    std::uint8_t PointerSize() const;
    void AppendAddress(std::vector<std::uint8_t>& abyOut, std::uint32_t nAddress) const;
    bool WriteFlashP2(std::uint32_t nAddress, std::span<const std::uint8_t> aby, bool bErase);
    bool WriteBytesP2(std::uint32_t nAddress, std::span<const std::uint8_t> aby);
    bool AcksOn();
    bool NvmCommand(std::uint8_t byCommand);
    // The page buffer loaded with aby from nAddress and byCommand run on it.
    bool WritePage(std::uint32_t nAddress, std::span<const std::uint8_t> aby, std::uint8_t byCommand,
                   unsigned nWriteUs);
    bool WaitNvmReady();
    bool Fail(Fault fault, std::string strError);

    CUpdiSerial& m_serial;
    CNvmMap m_map;
    Fault m_fault = Fault::None;
    std::string m_strError;
    // The NVM controller was seen idle since its last command: a page need not poll before it.
    bool m_bNvmIdle = false;
    // The page buffer is empty: the controller clears it after each page command.
    bool m_bBufferClear = false;
    // CTRLA's RSD is set: the chip sends no ACK. The blocks set it and leave
    // it; a store that waits for its ACKs clears it first.
    bool m_bRsd = false;
    // CTRLA as the session keeps it: the guard time, IBDLY when the baud needs it.
    std::uint8_t m_byCtrlA = 0;
    // Where the chip's pointer is, when known: after a failure, a break or a
    // reset it is not.
    bool m_bPointerKnown = false;
    std::uint32_t m_nPointer = 0;
};
