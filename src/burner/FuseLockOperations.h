#pragma once

#include "FuseBits.h"
#include "IspInstructions.h"
#include "OperationFrame.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

class CMemoryPath;

// The lock and fuse writes (LockFuse.cpp, LockByte.cpp), each in its own
// frame, composed from the memory path: the write, its wait and its read-back.
class CFuseLockOperations
{
public:
    CFuseLockOperations(COperationFrame& frame, CMemoryPath& path) : m_frame(frame), m_path(path) {}

    // The fuse byte `which` (not the lock) set to byValue. It names the byte
    // in the status line, then runs the frame, the guard and the read-back.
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
    // The lock bits in `mode`: the frame first, and LockMode::None then
    // refuses, as "Lock Bit" does with no mode chosen.
    void WriteLock(LockMode mode);
    // The whole lock byte (LockByte.cpp), boot lock bits included, read back
    // as the lock modes are. Refused, with nothing written, for a byte that
    // programs a lock bit the part does not have, for LB2 without LB1 (no
    // lock mode), and for a byte that would unprogram a lock bit the chip
    // holds programmed: only a chip erase does that.
    void WriteLockByte(BYTE byValue);

    // What writing byValue to `which` of `part` does to the chip's link with
    // this programmer: each bit FuseHazards names and what follows, in the
    // words the confirmation uses. Empty for a value that keeps the chip
    // answering.
    static std::string FuseHazardText(const CPart& part, ConfigByte which, BYTE byValue);

private:
    // Inside WriteLock's or WriteLockByte's frame: a second reset and enable,
    // the write, its wait and its read-back.
    void WriteLockBits(const Isp::Instruction& instruction, const char* pszText, const char* pszDone);
    // Inside the handler's operation, after the status text: the frame, the
    // guard, the write and its read-back.
    void WriteFuseInFrame(COperationFrame::COperation& operation, ConfigByte which, BYTE byValue);
    // A part without an extended fuse refuses its write before the port is
    // touched; AUTO learns the part in the frame and refuses there.
    bool RefuseMissingExtFuse(ConfigByte which);
    // FuseHazards of the value; when there are any, the panel's Confirm names
    // each bit and what follows. True: write it.
    bool ConfirmFuse(ConfigByte which, BYTE byValue);
    // After a fuse write that moved the chip to a slow clock of its own (the
    // 128 kHz oscillators, CKDIV8): which target clock it needs from now on.
    void TellSlowClock(const std::array<std::uint8_t, 3>& abyBefore, const std::array<std::uint8_t, 3>& abyAfter);

    COperationFrame& m_frame;
    CMemoryPath& m_path;
};
