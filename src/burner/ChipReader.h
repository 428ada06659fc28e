#pragma once

#include "SerialLink.h"

#include <array>

class CBurner;
class CPanel;

// What "info" shows: the chip's identity and its configuration bytes.
struct CChipInfo
{
    std::array<BYTE, Isp::kSignatureBytes> abySignature{};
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
    // Room for the largest part's flash; a read fills the part's own.
    using FlashImage = std::array<BYTE, kMaxFlashBytes>;

    CChipReader(CBurner& burner, CPanel& panel);

    // The whole flash, byte 2w = low byte of word w, with the status texts
    // "Read Flash" (counting aloud) and "Read Flash Ok". 1 on success,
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
    // The burner's EndFrame (fuses compared, the chip proved to answer), then
    // the claim given back. False after the failure was reported.
    bool EndFrame();
    // The burner's answer check; on a failure the port claim is given back too.
    bool ChipAnswers();
    BYTE Read(BYTE byFirst, BYTE bySecond, BYTE byThird);
    BYTE Read(const Isp::Instruction& instruction);

    CBurner& m_burner;
    CPanel& m_panel;
};
