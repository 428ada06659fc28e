#pragma once

#include "Panel.h"
#include "Programmer.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class CMemoryImage;
struct CUpdiPart;

// What an ISP operation (CBurner's) says when the programmer is a UPDI one.
inline constexpr const char* kUpdiNotIsp =
    "A UPDI chip is programmed by the UPDI operations, not these serial programming ones: use korvexburner-cli "
    "with --port updi:DEVICE (the window does not program UPDI chips yet).";

// What info shows of a UPDI chip.
struct CUpdiChipInfo
{
    std::string strSib;  // the System Information Block's text: "tinyAVR P:0D:0-3M2 (01.00K00.0)"
    std::array<BYTE, 3> abySignature{};
    const CUpdiPart* pPart = nullptr;
    std::vector<BYTE> abyFuses;  // the part's fuse span, from its fuse base
    std::vector<BYTE> abyLock;
};

// The operations on a UPDI chip, over a programmer of memories at their
// addresses (CProgrammerCaps::bMemoryMap): the chip's part is the one its
// signature names among the UPDI parts, checked against the part chosen (a
// part of another chip refuses before anything is written). A locked chip
// (signature 00 00 00) is erased, which erases everything, only by erase or
// with bForce, and said so; any other operation on it is refused. Each tells
// the user through the panel; Failed() says whether one failed.
class CUpdiBurner
{
public:
    // pChosen: the part the user named, nullptr for the signature's.
    CUpdiBurner(CProgrammer& programmer, CPanel& panel, const CUpdiPart* pChosen, bool bForce);

    bool ReadInfo(CUpdiChipInfo& info);
    void Erase();
    // The pages that hold a byte of the file, each erased and written (the
    // rest of the flash and the EEPROM kept); Verify compares the file's
    // bytes; Auto erases the chip, writes and verifies in one session.
    void Program(const std::string& strPath);
    void Verify(const std::string& strPath);
    void Auto(const std::string& strPath);
    // The whole flash, EEPROM or user row into a file (HEX, S-record or raw by its extension).
    void ReadToFile(MappedMemory memory, const std::string& strPath);
    // The EEPROM or the user row: the file's bytes written, then read back.
    void WriteFile(MappedMemory memory, const std::string& strPath);
    void VerifyFile(MappedMemory memory, const std::string& strPath);
    // A fuse by its name (WDTCFG) or offset from the fuse base, read back. A
    // value that takes the UPDI pin away is refused without bForce.
    void WriteFuse(const std::string& strFuse, BYTE byValue);
    // The lock byte (the first byte of an NVM P:2 part's 4-byte key), read
    // back; any value but the open one locks the chip at the next reset.
    void WriteLock(BYTE byValue);

    bool Failed() const { return m_bFailed; }
    // The part the last operation found, nullptr before.
    const CUpdiPart* Part() const { return m_pPart; }

private:
    class CFrame;
    friend class CFrame;

    // Claim, the session, the signature and its part; a locked chip erased
    // when bEraseLocked, or bForce where bForceErases. False after telling the user.
    bool Begin(CFrame& frame, bool bEraseLocked, bool bForceErases = true);
    bool Report(const std::string& strText);
    bool ReportFault();
    bool LoadFile(MappedMemory memory, const std::string& strPath, CMemoryImage& image);
    bool ChipErase();
    bool WritePages(const CMemoryImage& image, bool bErased);
    bool Compare(MappedMemory memory, const CMemoryImage& image, const char* pszStatus, const char* pszError);
    std::uint32_t Size(MappedMemory memory) const;
    std::string MemoryWords(MappedMemory memory) const;

    CProgrammer& m_programmer;
    CPanel& m_panel;
    const CUpdiPart* m_pChosen;
    bool m_bForce;
    const CUpdiPart* m_pPart = nullptr;
    bool m_bFailed = false;
};
