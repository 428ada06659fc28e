#pragma once

#include "FuseBits.h"
#include "FlashImage.h"
#include "Memory.h"
#include "MemoryPath.h"
#include "OperationFrame.h"
#include "Panel.h"
#include "PinPort.h"
#include "SerialLink.h"

#include <array>
#include <functional>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

class CMemoryImage;

// The whole programmer without a window: the flash, lock and fuse operations.
// A front end (the Qt window, the command line, a test) gives it the port its
// session chose, a way to wait and a panel, and calls its operations with the
// values it read from its own controls.
//
// The burner has a serial link (the instructions on the cable's lines) and the
// flash image the flash operations write and compare.
//
// Every device operation runs one frame: the port's choice read again, a claim of the port for
// the length of the handler (released on every path when it returns),
// ResetTarget and ProgrammingEnable. When no port can be used the operation
// ends without touching the port.
class CBurner : public COperationFrame
{
public:
    CBurner(CPinPort& port, CSleep& sleep, CPanel& panel);
    CBurner(const CBurner&) = delete;
    CBurner& operator=(const CBurner&) = delete;

    // The flash image the flash operations write and compare.
    CFlashImage& Flash() { return m_flash; }
    const CFlashImage& Flash() const { return m_flash; }

    // Flash operations. Program, Verify and Auto refuse, before any port access,
    // an image that is not loaded or does not fit the flash.
    void OnErase();
    int OnBlank();       // 0 when a byte is not 0xFF; 1 otherwise, no answer included
    // Program writes the pages that hold a byte of the file, the file's bytes
    // and 0xFF for the rest of the page; Verify compares the file's bytes only.
    void OnProgram();
    int ProgramFlash();  // called by OnProgram inside its frame; always 1
    int OnVerify();      // 0 when a byte of the file differs or the image is refused; 1 otherwise, no answer included
    void OnAuto();       // stops after the first step that reported a failure

    // Lock and fuse bits, written from the values a front end read from its
    // controls: the fuse byte `which` (not the lock) set to byValue, the lock
    // bits in `mode`. A fuse write names the byte in the status line, then
    // runs the frame, the guard and the read-back; a lock write runs the frame
    // first, and LockMode::None then refuses, as "Lock Bit" does with no mode
    // chosen.
    void WriteFuse(ConfigByte which, BYTE byValue);
    // A fuse entry as a user types it (the window's edit, the command line's
    // argument): two upper-case hex digits. Nothing else is a value: any other
    // character would write a fuse byte nobody asked for.
    static std::optional<BYTE> FuseEntryValue(const std::string& strEntry);
    // An entry FuseEntryValue did not take, refused where WriteFuse would
    // have written its value: a part without the byte first, then the status
    // line and the message; the port is not touched.
    void RefuseFuseEntry(ConfigByte which);
    enum class LockMode : std::uint8_t
    {
        None,
        Lock1,
        Lock2,
    };
    void WriteLock(LockMode mode);
    // The whole lock byte (LockByte.cpp), boot lock bits included, read back
    // as the lock modes are. Refused, with nothing written, for a byte that
    // programs a lock bit the part does not have, for LB2 without LB1 (no
    // lock mode), and for a byte that would unprogram a lock bit the chip
    // holds programmed: only a chip erase does that.
    void WriteLockByte(BYTE byValue);
    void WriteLock1Bit();  // called by WriteLock inside its frame
    void WriteLock2Bit();

    // "Open Hex File" once its file is chosen: the flash image loaded from strPath.
    void LoadFlashFile(const std::string& strPath);

    // The EEPROM (EepromOperations.cpp), each in the frame of the flash
    // operations. The ...File operations read or write the file at strPath
    // (HEX, S-record or binary, an ELF's .eeprom section); the others take
    // the bytes.
    void ReadEepromFile(const std::string& strPath);
    void WriteEepromFile(const std::string& strPath);
    void VerifyEepromFile(const std::string& strPath);
    // The whole EEPROM into abyEeprom (the part's size). 1 on success; 0 after
    // a failure was reported, a chip whose lock bits forbid reading included.
    int ReadEeprom(std::vector<BYTE>& abyEeprom);
    // Refuses, before any port access, an image with no byte or with bytes
    // past the part's EEPROM; reads the chip's bytes where the image gives
    // one, writes only those that differ and reads them back. The datasheet
    // timing polls the part's way and, on a part with an EEPROM page, writes
    // a page at a time where that saves a write. m_nEepromBytesWritten says
    // how many bytes were written.
    void WriteEeprom(const CMemoryImage& image);
    // Compares the image's bytes only. 0 when one differs or the image is refused.
    int VerifyEeprom(const CMemoryImage& image);
    unsigned m_nEepromBytesWritten = 0;

    // A whole memory of the chip into the file strPath (MemoryFileOperations.cpp),
    // in the format its extension asks for. The file is made before the chip
    // is read, so that a place that cannot be written is told at once; an
    // existing file stays until the commit. HEX and S-record leave out the
    // flash's erased tail; the EEPROM keeps every byte, so that a backup
    // restores all of it. A failure is told; m_bFailed says so.
    void ReadMemoryToFile(Memory memory, const std::string& strPath);

    // The fuse bytes of an ELF file's .fuse section, then the lock mode of its
    // .lock section (FuseFileOperations.cpp), each through the typed writes.
    // Nothing is written when the file or a value cannot be used: another
    // format, no section, a file that does not fit the part (learnt from the
    // chip with AUTO), a lock byte that programs lock bits the part lacks. The values are shown
    // as status lines first. A value that takes the chip off the cable is
    // asked about once, naming each, before the first byte is written (the
    // panel's Confirm) unless bForce says the user agreed beforehand; then
    // each write confirms it as a single fuse write does. The fuses go first
    // (lock mode 2 would lock them), the extended one before the others, one
    // that takes the chip off the cable last; the lock is then not written.
    void WriteFusesFromFile(const std::string& strPath, bool bForce);

    // What writing byValue to `which` of `part` does to the chip's link with
    // this programmer: each bit FuseHazards names and what follows, in the
    // words the confirmation uses. Empty for a value that keeps the chip
    // answering.
    static std::string FuseHazardText(const CPart& part, ConfigByte which, BYTE byValue);
private:
    CFlashImage m_flash;
    // The one way the operations read, write and wait on the chip's memories.
    CMemoryPath m_path;

    // The EEPROM file at strPath, loaded, given to fnOperation inside one
    // operation; a file that does not load is told and ends it.
    void RunWithEepromFile(const std::string& strPath,
                           const std::function<void(const CMemoryImage&)>& fnOperation);
    // Program, Verify and Auto need an image that fits the flash; the message
    // for a missing image is each caller's own.
    bool CheckImage(const char* pszNoImage);

    // EEPROM helpers (EepromOperations.cpp).
    bool CheckEepromImage(const CMemoryImage& image);
    bool EepromLocked(bool bWrite);
    // Reads nAddresses back against image; reports the first difference and
    // the count under pszError. True when all agree.
    bool CompareEeprom(const CMemoryImage& image, const std::vector<std::uint32_t>& nAddresses, const char* pszStatus,
                       const char* pszError);
    void WriteLockBits(const Isp::Instruction& instruction, const char* pszText, const char* pszDone);
    // Inside the handler's operation, after the status text: the frame, the
    // guard, the write and its read-back.
    void WriteFuseInFrame(COperation& operation, ConfigByte which, BYTE byValue);
    // A part without an extended fuse refuses its write before the port is
    // touched; AUTO learns the part in the frame and refuses there.
    bool RefuseMissingExtFuse(ConfigByte which);
    // FuseHazards of the value; when there are any, the panel's Confirm names
    // each bit and what follows. True: write it.
    bool ConfirmFuse(ConfigByte which, BYTE byValue);
    // After a fuse write that moved the chip to a slow clock of its own (the
    // 128 kHz oscillators, CKDIV8): which target clock it needs from now on.
    void TellSlowClock(const std::array<std::uint8_t, 3>& abyBefore, const std::array<std::uint8_t, 3>& abyAfter);

    std::uint32_t FlashBytesToFit() const;
};
