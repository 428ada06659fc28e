#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

using BYTE = std::uint8_t;

struct CByteMemory;

// The memories of a chip that maps them all into one data space, each at its
// own address (a UPDI chip), reached as blocks by an offset from each one's
// start; the programmer knows the part's map. The System Information Block
// and the signature can be read before the part is known.
enum class MappedMemory : std::uint8_t
{
    Flash,
    Eeprom,
    UserRow,
    Fuses,
    Lock,
    Signature,
    Sib,
};

// What a programmer can do beside reading the signature and the flash and
// writing the flash: a bootloader, for one, erases nothing and reaches no
// fuse, lock byte or (often) EEPROM. An operation asks before it touches the
// chip, and says plainly what the programmer in use cannot do.
struct CProgrammerCaps
{
    bool bChipErase = true;
    bool bEeprom = true;
    bool bFuses = true;
    bool bLock = true;
    // The programmer waits out each flash page it writes itself (a USBasp's
    // firmware polls the page): the operation adds no wait of its own.
    bool bWaitsOutPageWrites = false;
    // Who it is in a refusal ("The bootloader"; nullptr: "The programmer in
    // use"), and what to use instead (nullptr: nothing said).
    const char* pszWho = nullptr;
    const char* pszInstead = nullptr;
    // The programmer has finished each EEPROM write before its answer (a
    // bootloader writes the bytes, then answers): the operation waits for none.
    bool bWaitsOutEepromWrites = false;
    // The chip's memories at their addresses (ReadMemoryBlock and
    // WriteMemoryBlock), not serial programming instructions: a UPDI
    // programmer. The instruction calls reach nothing then.
    bool bMemoryMap = false;
    // Whether it speaks the serial programming instructions to the chip
    // itself (an ISP programmer): the signature is then the chip's own answer,
    // which a clone that does not speak ISP never gives. A bootloader's
    // signature is a word it was built with, any part's that has it; and a
    // part that does not speak ISP is reached only where this is false.
    bool bSpeaksIsp = true;
};

// The programmer the operations speak through, at the level every kind of
// programmer speaks: an operation's hold on it, the target held in
// programming mode, one serial programming instruction at a time, the flash
// in page blocks, and chip erase. The bit-bang link over a port of pins
// (CSerialLink) is one; a programmer that takes whole instructions or pages
// from the host implements the same calls in its own way. What an operation
// means (which bytes, which checks, which waits) stays in the operation.
class CProgrammer
{
public:
    virtual ~CProgrammer() = default;

    virtual const CProgrammerCaps& Caps() const = 0;

    // One operation's hold; nested holds reach the programmer once. The
    // port's choice is read again first (CPinPort::Choose). False when it
    // cannot be used: strWhy says why, or is empty when the user has been
    // told already.
    virtual bool Claim(std::string& strWhy) = 0;
    // Gives the hold back; at the outermost, what went wrong while it was
    // held (a device unplugged), "" when all went well.
    virtual std::string Release() = 0;
    // What has gone wrong under the hold so far ("" while all is well): the
    // answers since then are no chip's, and the operation stops on it.
    virtual std::string Fault() const { return ""; }

    // Into programming mode and out of it; ProgrammingEnable is 1 when the
    // chip echoed, 0 after the user has been told (the target is released).
    virtual void ResetTarget() = 0;
    virtual int ProgrammingEnable() = 0;
    virtual void ReleaseTarget() = 0;
    // After a fuse write: one pulse of RESET, then the target held in reset
    // again, so that the chip starts on the new fuses.
    virtual void PulseReset() = 0;

    // The byte at nAddress of a memory read a byte at a time (Memories.h).
    virtual BYTE ReadMemoryByte(const CByteMemory& memory, unsigned nAddress) = 0;
    // byValue to the byte at nAddress of such a memory; its wait is the operation's.
    virtual void WriteMemoryByte(const CByteMemory& memory, unsigned nAddress, BYTE byValue) = 0;
    // One four-byte instruction, and its four answer bytes.
    virtual int ExchangeInstruction(const BYTE* pSend, BYTE* pReceive) = 0;
    // The flash words nFirstWord..nEndWord-1 (within one page) that fnWanted
    // takes, or all of them, read in one block: two bytes a word, low first;
    // 0xFF for a word not read. With pCheck, when any word is read, a
    // Programming Enable follows the reads in the same block and its four
    // answer bytes go to pCheck, so that the check that the chip still
    // answers rides in the block. False when no word was read.
    virtual bool ReadFlashWords(unsigned nFirstWord, unsigned nEndWord, std::vector<BYTE>& bytes,
                                const std::function<bool(unsigned nWord)>& fnWanted = {}, BYTE* pCheck = nullptr) = 0;
    // The flash byte at nByte alone (the poll of a page write).
    virtual BYTE ReadFlashByte(std::uint32_t nByte) = 0;
    // The page at byte nPageByte loaded with nBytes bytes and written, in one block.
    virtual void WriteFlashPage(std::uint32_t nPageByte, const BYTE* pBytes, std::uint32_t nBytes) = 0;
    // The Chip Erase instruction; its wait is the operation's.
    virtual void ChipErase() = 0;

    // A programmer with CProgrammerCaps::bMemoryMap: aby.size() bytes of a
    // memory from nOffset. A flash write takes whole pages and erases each
    // first unless bErased says the chip was erased since; an EEPROM or user
    // row write changes only the bytes given; a fuse or lock write waits out
    // each byte. False when Fault() says why; a programmer without the map
    // reaches nothing this way.
    virtual bool ReadMemoryBlock(MappedMemory memory, std::uint32_t nOffset, std::span<BYTE> aby)
    {
        (void)memory, (void)nOffset, (void)aby;
        return false;
    }
    virtual bool WriteMemoryBlock(MappedMemory memory, std::uint32_t nOffset, std::span<const BYTE> aby,
                                  bool bErased = false)
    {
        (void)memory, (void)nOffset, (void)aby, (void)bErased;
        return false;
    }
};
