#pragma once

#include "Memories.h"
#include "SerialLink.h"

#include <cstdint>
#include <functional>
#include <vector>

class COperationFrame;

// A memory of the part as the operations reach it through the programmer:
// how many bytes the part has, whether it goes a page at a time, how a byte
// of it is read and written, and how long a write takes. The flash is read
// and written in pages of words (the programmer's ReadFlashWords and
// WriteFlashPage); the others a byte at a time (their row of Memories.h),
// the EEPROM's writes a page at a time where the part has a page and the
// timing is the datasheet's (a page write then saves a write's wait).
struct CMemoryDesc
{
    std::uint32_t nBytes;
    // 0: a byte at a time.
    std::uint32_t nPageBytes;
    // nullptr: the flash.
    const CByteMemory* pBytes;
    // A write's time: the fixed timing's units and the part's own.
    Isp::CWaitTime wait;
    // Bytes read a byte at a time: after this many, the chip must still
    // answer (the flash asks after every page).
    unsigned nBytesPerAnswerCheck;
    // A byte being written reads back otherwise until the write is over, on
    // a part that data polls (the flash and the EEPROM; a fuse or the lock
    // byte give no such sign).
    bool bDataPolled;

    bool IsFlash() const { return pBytes == nullptr; }
};

// The flash of part.
CMemoryDesc FlashMemory(const CPart& part);
// The EEPROM of part; in pages only where bPaged (the datasheet timing) and the part has one.
CMemoryDesc EepromMemory(const CPart& part, bool bPaged);
// A memory of part read and written a byte at a time: the signature, the
// calibration byte, the lock byte or a fuse byte.
CMemoryDesc ByteMemoryOf(ByteMemory memory, const CPart& part);

// The one way the operations read, write and wait on a memory of the chip,
// inside an operation's frame: the reads in the memory's blocks with the
// check that the chip still answers, the writes grouped by page, and each
// write's wait polled the part's way.
class CMemoryPath
{
public:
    explicit CMemoryPath(COperationFrame& frame) : m_frame(frame) {}

    // How a read ended: every byte read, stopped by the caller, or the chip
    // fell silent (the target has been released and the user told).
    enum class ReadEnd : std::uint8_t
    {
        Done,
        Stopped,
        Silent,
    };
    // Where the check that the chip still answers goes after a flash page:
    // in the page's block, or as an instruction of its own after it.
    enum class AnswerCheck : std::uint8_t
    {
        InBlock,
        AfterBlock,
    };
    struct CRead
    {
        std::uint32_t nFirst = 0;
        std::uint32_t nEnd = 0;
        // Which units (a flash word, a byte of the others) are read, by
        // their bytes nFirst..nEnd-1; empty: all of them.
        std::function<bool(std::uint32_t nFirst, std::uint32_t nEnd)> fnWanted;
        AnswerCheck check = AnswerCheck::InBlock;
        // A memory read a byte at a time: the chip asked once more after the last byte.
        bool bAnswerAtEnd = false;
    };
    // The bytes of memory that read.fnWanted takes, each given to fnByte as
    // it is read (both bytes of a flash word); fnByte false stops the read.
    ReadEnd Read(const CMemoryDesc& memory, const CRead& read,
                 const std::function<bool(std::uint32_t nAddress, BYTE byValue)>& fnByte);

    // One byte of memory alone (a flash byte by its own instruction); the
    // check that the chip still answers is the caller's.
    BYTE ReadByte(const CMemoryDesc& memory, std::uint32_t nAddress);

    // The bytes at nAddresses (ascending) written with fnValue's values, a
    // page at a time where the memory has pages (a flash page loaded from its
    // first byte, the EEPROM's only with the bytes given), else one by one;
    // each write waited out (Wait), then fnWritten told which of nAddresses
    // it held (the first's index and how many).
    void Write(const CMemoryDesc& memory, const std::vector<std::uint32_t>& nAddresses,
               const std::function<BYTE(std::uint32_t nAddress)>& fnValue,
               const std::function<void(std::size_t nFirst, std::size_t nCount)>& fnWritten);

    // One byte of memory written and waited out.
    void WriteByte(const CMemoryDesc& memory, std::uint32_t nAddress, BYTE byValue);

    // After a write of memory whose first byte that is not 0xFF is at
    // nPolled with byValue (nPolled < 0: none): in the datasheet timing the
    // busy flag where the part has one, else, on a memory that is data
    // polled, that byte read back until it reads byValue, never longer than
    // the write's time; a part or a memory that gives no sign, an erased
    // byte, and the fixed timing wait its time. A
    // programmer that waits out its own page writes adds none.
    void Wait(const CMemoryDesc& memory, long long nPolled, BYTE byValue);

    // After an erase: a part with a busy flag polled until it is ready in the
    // datasheet timing; any other part, and the fixed timing, waits the time.
    bool PollsReadyBusy() const;
    void WaitReadyBusy(const Isp::CWaitTime& wait);

private:
    // Polls until the write is over or its datasheet time has passed:
    // fnDone says when it is.
    void PollUntil(const Isp::CWaitTime& wait, const std::function<bool()>& fnDone);
    bool Ready();

    COperationFrame& m_frame;
};
