#pragma once

#include "SerialLink.h"

#include <array>

class CBurner;
class CPanel;

// Read instructions of the AVR serial programming set that the window never
// sends (hex; o = the byte read, which arrives with the fourth byte).
//   Read Program Memory low / high   20 / 28   word bits 12-8   word bits 7-0   o
//   Read Lock bits                   58        00               xx              o
//   Read fuse low / high             50 00 / 58 08              xx              o
//   Read Signature byte n            30        xx               n (0..2)        o
//   Read calibration byte            38        xx               00              o
namespace IspRead
{
inline constexpr Isp::Instruction ReadLock{0x58, 0x00, 0x00, 0x00};
inline constexpr Isp::Instruction ReadFuseLow{0x50, 0x00, 0x00, 0x00};
inline constexpr Isp::Instruction ReadFuseHigh{0x58, 0x08, 0x00, 0x00};
inline constexpr Isp::Instruction ReadFuseExt{0x50, 0x08, 0x00, 0x00};
inline constexpr BYTE kReadSignature = 0x30;
inline constexpr BYTE kReadCalibration = 0x38;
inline constexpr int kSignatureBytes = 3;
// LB2 and LB1 in the lock byte; both programmed (0) forbid reading the memories.
inline constexpr BYTE kLockBits = 0x03;
inline constexpr BYTE kReadLocked = 0x00;
}  // namespace IspRead

// What "info" shows: the chip's identity and its configuration bytes.
struct CChipInfo
{
    std::array<BYTE, IspRead::kSignatureBytes> abySignature{};
    BYTE byLock = 0;
    BYTE byFuseLow = 0;
    BYTE byFuseHigh = 0;
    BYTE byCalibration = 0;
    bool bFuseExt = false;  // the part has an extended fuse, read into byFuseExt
    BYTE byFuseExt = 0;
};

// Reads the chip back under the same operation frame as the burner's own
// operations (port selection and claim, reset, Programming Enable, release),
// through the burner's public link, so a trace observer sees these
// instructions too. Failures are reported through the panel the way the
// operations report theirs; the results say whether there was one.
class CChipReader
{
public:
    static constexpr int kFlashWords = 8192;
    static constexpr int kFlashBytes = kFlashWords * 2;
    static constexpr int kPageWords = 64;
    // Room for the largest part's flash; a read fills the part's own.
    static constexpr int kMaxFlashBytes = 32768;
    using FlashImage = std::array<BYTE, kMaxFlashBytes>;

    CChipReader(CBurner& burner, CPanel& panel);

    // The whole flash, byte 2w = low byte of word w, with the status texts
    // "Read Flash", "Read Flash %d%%" and "Read Flash Ok". 1 on success,
    // 0 after a failure was reported (the image is then incomplete), which
    // includes a chip whose lock bits forbid reading and a chip that stopped
    // answering.
    int ReadFlash(FlashImage& flash);

    // Signature, lock byte, both fuse bytes and the calibration byte.
    // 1 on success, 0 after a failure was reported (a chip that stopped
    // answering included).
    int ReadInfo(CChipInfo& info);

private:
    // Port selection, claim, reset and Programming Enable. False after the
    // failure was reported; the claim is then already given back.
    bool BeginFrame();
    void EndFrame();
    // The burner's answer check; on a failure the port claim is given back too.
    bool ChipAnswers();
    BYTE Read(BYTE byFirst, BYTE bySecond, BYTE byThird);
    BYTE Read(const Isp::Instruction& instruction);

    CBurner& m_burner;
    CPanel& m_panel;
};
