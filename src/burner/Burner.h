#pragma once

#include "FuseBits.h"
#include "FlashImage.h"
#include "EepromOperations.h"
#include "FlashOperations.h"
#include "FuseLockOperations.h"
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

// The whole programmer without a window: the flash, EEPROM, lock and fuse
// operations and the files. A front end (the Qt window, the command line, a
// test) gives it the port its session chose, a way to wait and a panel, and
// calls its operations with the values it read from its own controls.
//
// The burner is the operation frame (COperationFrame: the programmer, the
// part and cable chosen, the hold, the checks, the outcome), the flash image,
// the memory path (CMemoryPath) and the operations composed on them. When no
// port can be used an operation ends without touching the port.
class CBurner : public COperationFrame
{
public:
    CBurner(CPinPort& port, CSleep& sleep, CPanel& panel);
    CBurner(const CBurner&) = delete;
    CBurner& operator=(const CBurner&) = delete;

    // The flash image the flash operations write and compare.
    CFlashImage& Flash() { return m_flash; }
    const CFlashImage& Flash() const { return m_flash; }

    // The operations, each composed on the frame from the memory path: the
    // flash (CFlashOperations), the EEPROM (CEepromOperations), the lock and
    // fuse writes (CFuseLockOperations); their headers say what each does.
    void OnErase() { m_flashOps.Erase(); }
    int OnBlank() { return m_flashOps.Blank(); }
    void OnProgram() { m_flashOps.Program(); }
    int OnVerify() { return m_flashOps.Verify(); }
    void OnAuto() { m_flashOps.Auto(); }

    void WriteFuse(ConfigByte which, BYTE byValue) { m_fuseLockOps.WriteFuse(which, byValue); }
    static std::optional<BYTE> FuseEntryValue(const std::string& strEntry)
    {
        return CFuseLockOperations::FuseEntryValue(strEntry);
    }
    void RefuseFuseEntry(ConfigByte which) { m_fuseLockOps.RefuseFuseEntry(which); }
    using LockMode = CFuseLockOperations::LockMode;
    void WriteLock(LockMode mode) { m_fuseLockOps.WriteLock(mode); }
    void WriteLockByte(BYTE byValue) { m_fuseLockOps.WriteLockByte(byValue); }
    static std::string FuseHazardText(const CPart& part, ConfigByte which, BYTE byValue)
    {
        return CFuseLockOperations::FuseHazardText(part, which, byValue);
    }

    int ReadEeprom(std::vector<BYTE>& abyEeprom) { return m_eepromOps.Read(abyEeprom); }
    void WriteEeprom(const CMemoryImage& image) { m_eepromOps.Write(image); }
    int VerifyEeprom(const CMemoryImage& image) { return m_eepromOps.Verify(image); }
    // How many bytes the last WriteEeprom wrote.
    unsigned EepromBytesWritten() const { return m_eepromOps.BytesWritten(); }

    // The files (Burner.cpp, MemoryFileOperations.cpp, FuseFileOperations.cpp).

    // "Open Hex File" once its file is chosen: the flash image loaded from strPath.
    void LoadFlashFile(const std::string& strPath);

    // The EEPROM and its file at strPath (HEX, S-record or binary, an ELF's
    // .eeprom section), each operation in the frame of the flash operations.
    void ReadEepromFile(const std::string& strPath);
    void WriteEepromFile(const std::string& strPath);
    void VerifyEepromFile(const std::string& strPath);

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

private:
    CFlashImage m_flash;
    // The one way the operations read, write and wait on the chip's memories.
    CMemoryPath m_path;
    CFlashOperations m_flashOps;
    CEepromOperations m_eepromOps;
    CFuseLockOperations m_fuseLockOps;

    // The EEPROM file at strPath, loaded, given to fnOperation inside one
    // operation; a file that does not load is told and ends it.
    void RunWithEepromFile(const std::string& strPath, const std::function<void(const CMemoryImage&)>& fnOperation);
};
