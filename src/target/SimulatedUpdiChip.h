#pragma once

#include "UpdiParts.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// An AVR seen from its UPDI pin: it takes the bytes an adapter puts on the
// wire, decodes the UPDI instructions on its own (SYNC, LDS/STS, LD/ST through
// the pointer, REPEAT, LDCS/STCS, KEY, SIB) and answers with the bytes it
// would drive. Behind the instructions: its memory map, the NVM controller
// (P:0: a page buffer and page commands), the keys, the lock, the fuses and
// the UPDI pin a fuse can take away. It keeps the time on a clock of its own:
// every frame on the wire at the baud, the guard time before it answers and
// the NVM's write times, so that a front end can pace the wire or not.
// NVM P:0 (a page buffer and page commands) and P:2 (a mode in CTRLA, the
// flash written as it is stored) are simulated.
class CSimulatedUpdiChip
{
public:
    // The memory file: flash, EEPROM, user row, the fuse span, the lock.
    static constexpr std::size_t FileBytes(const CUpdiPart& part)
    {
        return part.nFlashBytes + part.nEepromBytes + part.nUserRowBytes + part.nFuseBytes + part.nLockBytes;
    }
    static bool Supported(const CUpdiPart& part) { return part.nvm == UpdiNvm::P0 || part.nvm == UpdiNvm::P2; }

    explicit CSimulatedUpdiChip(const CUpdiPart& part);
    const CUpdiPart& Part() const { return m_part; }

    // The wire. A byte the adapter sent, with what the chip drives in answer
    // appended to abyAnswer; a break (the line held low a frame or longer).
    void Receive(std::uint8_t by, std::vector<std::uint8_t>& abyAnswer);
    void Break();
    // The baud the frames are timed at.
    void SetBaud(unsigned nBaud) { m_nBaud = nBaud ? nBaud : 115200; }
    // The chip's clock, in nanoseconds since it was made; AdvanceTo moves it
    // to a later time (a front end that paces by the wall clock).
    std::uint64_t NowNs() const { return m_nNowNs; }
    void AdvanceTo(std::uint64_t nNs) { m_nNowNs = std::max(m_nNowNs, nNs); }
    // The time of one frame at the baud: start, 8 data, parity, 2 stop bits.
    std::uint64_t FrameNs() const { return 12ull * 1000000000ull / m_nBaud; }

    // Memories, by the part's sizes.
    std::vector<std::uint8_t>& Flash() { return m_flash; }
    std::vector<std::uint8_t>& Eeprom() { return m_eeprom; }
    std::vector<std::uint8_t>& UserRow() { return m_userRow; }
    std::vector<std::uint8_t>& Fuses() { return m_fuses; }
    std::vector<std::uint8_t>& Lock() { return m_lock; }
    bool Locked() const { return m_bLocked; }
    // Whether the UPDI pin still is one: a fuse that gave it away takes
    // effect at the next reset, and then the chip answers nothing.
    bool PinIsUpdi() const { return !m_bPinGone; }
    // Power off and on: the fuses and the lock are read again.
    void PowerCycle();

    // The memory file (SimulatedUpdiChipFile.cpp), as the ISP chip keeps one:
    // read when attached (a new chip when there is none yet), written on
    // Flush when something changed.
    bool AttachFile(const std::string& strPath, std::string& strError);
    bool Flush(std::string& strError);

private:
    enum class Phase
    {
        Idle,         // waiting for SYNC
        Opcode,       // after SYNC
        Address,      // LDS/STS: the address bytes
        StoreData,    // STS/ST: the data bytes
        Pointer,      // ST ptr: the pointer bytes
        CsData,       // STCS: the value
        RepeatCount,  // REPEAT: the count
        Key,          // KEY: its bytes
    };

    void Decode(std::uint8_t byOpcode, std::vector<std::uint8_t>& abyAnswer);
    void Answer(std::uint8_t by, std::vector<std::uint8_t>& abyAnswer);
    void Ack(std::vector<std::uint8_t>& abyAnswer);
    void AnswerLoads(std::vector<std::uint8_t>& abyAnswer);
    void StoreCs(unsigned nRegister, std::uint8_t by);
    std::uint8_t LoadCs(unsigned nRegister) const;
    void KeyReceived();
    void ResetReleased();
    void MakeNew();
    bool Load(const std::string& strPath, std::string& strError);
    bool Save(const std::string& strPath, std::string& strError) const;

    // The data space (SimulatedUpdiNvm.cpp).
    std::uint8_t LoadData(std::uint32_t nAddress);
    void StoreData(std::uint32_t nAddress, std::uint8_t by);
    void NvmCommand(std::uint8_t byCommand);
    void NvmCommandP2(std::uint8_t byCommand);
    void StoreDataP2(std::uint32_t nAddress, std::uint8_t by);
    bool NvmBusy() const { return m_nNowNs < m_nNvmReadyNs; }
    void ClearPageBuffer();
    void ChipErase();
    void ReadConfiguration();

    const CUpdiPart& m_part;
    std::vector<std::uint8_t> m_flash;
    std::vector<std::uint8_t> m_eeprom;
    std::vector<std::uint8_t> m_userRow;
    std::vector<std::uint8_t> m_fuses;
    std::vector<std::uint8_t> m_lock;
    std::string m_strFile;
    bool m_bDirty = false;

    // The UPDI: its phase, the instruction it decodes, its registers.
    Phase m_phase = Phase::Idle;
    std::uint8_t m_byOpcode = 0;
    unsigned m_nExpect = 0;  // bytes still due in this phase
    std::uint32_t m_nAddress = 0;
    std::uint32_t m_nPointer = 0;
    unsigned m_nData = 0;
    unsigned m_nRepeat = 0;  // more times the next LD/ST runs
    bool m_bRepeating = false;
    std::array<std::uint8_t, 32> m_abyKey{};
    unsigned m_nKeyBytes = 0;
    std::uint8_t m_byCtrlA = 0;
    std::uint8_t m_byCtrlB = 0;
    std::uint8_t m_byKeyStatus = 0;
    bool m_bResetHeld = false;
    bool m_bNvmProg = false;
    bool m_bUserRowProg = false;
    bool m_bLocked = false;
    bool m_bPinGone = false;
    bool m_bDisabled = false;  // CTRLB UPDIDIS: until the next break
    bool m_bAnswering = false; // the guard time is due before the next answer
    std::vector<std::uint8_t> m_abyUserRowBuffer;
    std::vector<bool> m_abUserRowLoaded;

    // The NVM controller: the page buffer and the page it was loaded for.
    std::vector<std::uint8_t> m_abyPageBuffer;
    std::vector<bool> m_abLoaded;
    std::uint32_t m_nPageAddress = 0;
    std::uint8_t m_byNvmData = 0;
    std::uint16_t m_nNvmAddress = 0;
    std::uint64_t m_nNvmReadyNs = 0;
    bool m_bFlashBusy = false;
    bool m_bWriteError = false;
    std::uint8_t m_byP2Mode = 0;  // P:2: the mode CTRLA holds
    std::uint64_t m_nUserRowReadyNs = 0;

    unsigned m_nBaud = 115200;
    std::uint64_t m_nNowNs = 0;
};
