#pragma once

#include "Memories.h"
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
    // The part the chip was taken for: the one chosen where parts share the
    // signature; nullptr where the reader did not say.
    const CPart* pPart = nullptr;
};

// The part info was read from: the one the frame took the chip for (over ISP
// the original of a clone that does not speak it), else the one its
// signature alone names; nullptr where that names none or several.
const CPart* PartRead(const CChipInfo& info);

// Reads the chip back as an operation of the burner, in its one frame (port
// selection and claim, reset, Programming Enable, the signature, the fuses
// compared and the chip proved to answer at the end, the release), through
// the burner's link, so a trace observer sees these instructions too.
// Failures are reported through the panel the way the operations report
// theirs; the results say whether there was one.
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
    // Address 0 of a memory read a byte at a time.
    BYTE Read(ByteMemory memory);

    CBurner& m_burner;
    CPanel& m_panel;
};
