#include "Burner.h"
#include "MemoryPath.h"
#include "Memories.h"
#include "HexText.h"

#include "FuseBits.h"
#include "Panel.h"
#include "Texts.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace
{
using namespace Texts;

const char* FuseStatusText(ConfigByte which)
{
    return which == ConfigByte::Low ? kFuseLow : which == ConfigByte::High ? kFuseHigh : kFuseExt;
}

// Only upper-case digits: anything else in a fuse entry would write a fuse
// byte nobody asked for, which can stop the chip's clock.
bool IsFuseDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

// The bits of a written fuse byte that serial programming cannot change and
// that were asked to change ("SPIEN stays programmed: ..."); "" when none was.
// The write did all a serial programmer can, so it passed, but the byte the
// user asked for is not the byte the chip holds.
std::string FixedBitsText(const CPart& part, ConfigByte which, BYTE byValue, BYTE byRead)
{
    const CConfigLayout& layout = ConfigLayout(part, which);
    const BYTE byKept = static_cast<BYTE>((byValue ^ byRead) & layout.bySerialFixed & UsedBits(part, which));
    std::string strBits;
    int nBits = 0;
    for (const CConfigBit& bit : layout.bits)
    {
        if (!((byKept >> bit.nBit) & 1))
            continue;
        strBits += nBits++ == 0 ? "" : ", ";
        strBits += std::string(bit.pszName) + " stays " + ((byRead >> bit.nBit) & 1 ? "unprogrammed" : "programmed");
    }
    if (strBits.empty())
        return {};
    return "The " + std::string(ConfigByteName(which)) + " of the " + part.pszName + " reads " + HexByte(byRead) +
           ", not the " + HexByte(byValue) + " written: " + strBits +
           ", since serial programming cannot change " + (nBits == 1 ? "it" : "them") + ". The other bits hold the value written.";
}
}  // namespace

void CBurner::WriteLock(LockMode mode)
{
    COperation operation(*this);
    if (Lacks(Programmer().Caps().bLock, "write the lock bits") || !BeginFrame(operation))
        return;
    if (mode == LockMode::Lock1)
        WriteLock1Bit();
    else if (mode == LockMode::Lock2)
        WriteLock2Bit();
    else
    {
        ReleaseTarget();
        ReportFailure(kNoLockMode);
    }
}

void CBurner::WriteLock1Bit()
{
    WriteLockBits(Isp::WriteLock1, kLock1, kLock1Ok);
}

void CBurner::WriteLock2Bit()
{
    WriteLockBits(Isp::WriteLock2, kLock2, kLock2Ok);
}

void CBurner::WriteLockBits(const Isp::Instruction& instruction, const char* pszText, const char* pszDone)
{
    Panel().SetWindowText(pszText);
    ShowProgress(pszText, 0, 1);
    // A second reset and enable, on the port that WriteLock selected.
    Programmer().ResetTarget();
    if (Programmer().ProgrammingEnable() != 1)
    {
        m_bFusesKnown = false;
        m_bFailed = true;
        return;
    }
    m_path.Write(ByteMemoryOf(ByteMemory::Lock, Part()), {0}, [&instruction](std::uint32_t) { return instruction[3]; },
                 [](std::size_t, std::size_t) {});
    // Lock bits are only ever programmed: every bit written as 0 must read 0.
    const BYTE byWritten = instruction[3];
    const BYTE byRead = Programmer().ReadMemoryByte(ByteMemoryRow(ByteMemory::Lock), 0);
    const bool bTook = (byRead & static_cast<BYTE>(~byWritten) & WritableBits(Part(), ConfigByte::Lock)) == 0;
    // A silent chip's lock byte reads FF: no verdict before it has answered.
    const bool bAnswered = EndFrame();
    ShowProgress(pszText, 1, 1);
    if (!bAnswered)
    {
        Panel().SetWindowText(std::string(pszText) + kError);
        return;
    }
    if (!bTook)
    {
        Panel().SetWindowText(std::string(pszText) + kError);
        ReportFailure("Error! Wrote " + HexByte(byWritten) + " to the lock byte, but it reads back " + HexByte(byRead) +
                      ": the lock bits did not take.");
        return;
    }
    Panel().SetWindowText(pszDone);
}

bool CBurner::RefuseMissingExtFuse(ConfigByte which)
{
    if (which != ConfigByte::Ext || m_bAutoPart || Part().bExtendedFuse)
        return false;
    COperation operation(*this);
    ReportFailure(std::string("Error! The ") + Part().pszName + " has no extended fuse.");
    return true;
}

std::optional<BYTE> CBurner::FuseEntryValue(const std::string& strEntry)
{
    if (strEntry.size() != 2 || !IsFuseDigit(strEntry[0]) || !IsFuseDigit(strEntry[1]))
        return std::nullopt;
    return static_cast<BYTE>(CFlashImage::HexDigitValue(strEntry[0]) * 16 + CFlashImage::HexDigitValue(strEntry[1]));
}

void CBurner::RefuseFuseEntry(ConfigByte which)
{
    if (RefuseMissingExtFuse(which))
        return;
    COperation operation(*this);
    Panel().SetWindowText(FuseStatusText(which));
    ShowProgress(FuseStatusText(which), 0, 1);
    ReportFailure(kBadFuseEntry);
}

void CBurner::WriteFuse(ConfigByte which, BYTE byValue)
{
    // The fuse bits dialog writes the lock byte as it writes the fuses.
    if (which == ConfigByte::Lock)
    {
        WriteLockByte(byValue);
        return;
    }
    if (RefuseMissingExtFuse(which))
        return;
    COperation operation(*this);
    if (Lacks(Programmer().Caps().bFuses, "write the fuses"))
        return;
    Panel().SetWindowText(FuseStatusText(which));
    ShowProgress(FuseStatusText(which), 0, 1);
    WriteFuseInFrame(operation, which, byValue);
}

void CBurner::WriteFuseInFrame(COperation& operation, ConfigByte which, BYTE byValue)
{
    const char* pszText = FuseStatusText(which);
    const CByteMemory& fuse = ByteMemoryRow(which == ConfigByte::Low    ? ByteMemory::FuseLow
                                            : which == ConfigByte::High ? ByteMemory::FuseHigh
                                                                        : ByteMemory::FuseExt);
    if (!BeginFrame(operation))
    {
        // No port or no answer: the user has been told; the bar stands full.
        Panel().SetWindowText(std::string(pszText) + kError);
        ShowProgress("", 1, 1);
        return;
    }
    if (fuse.pfnSize(Part()) == 0)
    {
        ReleaseTarget();
        ReportFailure(std::string("Error! The ") + Part().pszName + " has no extended fuse.");
        Panel().SetWindowText(std::string(pszText) + kError);
        ShowProgress("", 1, 1);
        return;
    }
    const std::size_t nIndex = static_cast<std::size_t>(which);
    // A value that takes the chip off this cable is written only when the user says so.
    if (!ConfirmFuse(which, byValue))
    {
        ReleaseTarget();
        m_bFailed = true;
        Panel().SetWindowText(std::string(pszText) + kError);
        ShowProgress("", 1, 1);
        return;
    }
    m_path.Write(ByteMemoryOf(fuse.memory, Part()), {0}, [byValue](std::uint32_t) { return byValue; },
                 [](std::size_t, std::size_t) {});
    // Read back, with the other fuses, while the chip is still in programming mode.
    const std::array<std::uint8_t, 3> abyBefore = m_abyFusesAtStart;
    const bool bFusesKnown = m_bFusesKnown;
    m_bFusesKnown = false;
    std::array<std::uint8_t, 3> abyNow = ReadFuseBytes();
    const BYTE byRead = abyNow[nIndex];
    const BYTE byCompared = WritableBits(Part(), which);
    const bool bTook = ((byRead ^ byValue) & byCompared) == 0;
    abyNow[nIndex] = m_abyFusesAtStart[nIndex];
    const bool bOthersKept = !bFusesKnown || abyNow == m_abyFusesAtStart;
    abyNow[nIndex] = byRead;
    // A silent chip's fuses read FF, which may be the value written: no
    // verdict before the chip has answered once more.
    if (!ChipAnswers())
    {
        Panel().SetWindowText(std::string(pszText) + kError);
        ShowProgress("", 1, 1);
        return;
    }
    // One RESET pulse with MOSI high, then the target stays held in reset.
    Programmer().PulseReset();
    if (!bTook)
    {
        Panel().SetWindowText(std::string(pszText) + kError);
        ShowProgress("", 1, 1);
        ReportFailure("Error! Wrote " + HexByte(byValue) + " to the " + ConfigByteName(which) + ", but it reads back " +
                      HexByte(byRead) + " (bits compared: " + HexByte(byCompared) + "): the write did not take.");
        return;
    }
    if (!bOthersKept)
    {
        abyNow[nIndex] = m_abyFusesAtStart[nIndex];
        ReportFuseChange(abyNow);
    }
    Panel().SetWindowText(std::string(pszText) + (bOthersKept ? kPassed : kError));
    ShowProgress("", 1, 1);
    if (const std::string strFixed = FixedBitsText(Part(), which, byValue, byRead); !strFixed.empty())
        Panel().Notice(strFixed);
    if (bOthersKept)
        TellSlowClock(abyBefore, abyNow);
}

std::string CBurner::FuseHazardText(const CPart& part, ConfigByte which, BYTE byValue)
{
    const std::vector<CFuseHazard> hazards = FuseHazards(part, which, byValue);
    if (hazards.empty())
        return {};
    std::string strText = "Writing " + HexByte(byValue) + " to the " + ConfigByteName(which) + " of the " +
                          part.pszName + " stops the chip answering this programmer:";
    for (const CFuseHazard& hazard : hazards)
    {
        strText += "\n" + hazard.strBits + ": " + hazard.strConsequence;
        if (!strText.ends_with('.'))
            strText += '.';
    }
    return strText;
}

bool CBurner::ConfirmFuse(ConfigByte which, BYTE byValue)
{
    const std::string strText = FuseHazardText(Part(), which, byValue);
    if (strText.empty() || std::find(m_agreedFuses.begin(), m_agreedFuses.end(), std::pair{which, byValue}) !=
                               m_agreedFuses.end())
        return true;
    return Panel().Confirm(strText);
}

void CBurner::TellSlowClock(const std::array<std::uint8_t, 3>& abyBefore, const std::array<std::uint8_t, 3>& abyAfter)
{
    const std::optional<unsigned> nBefore = InternalClockKhz(Part(), abyBefore[0], abyBefore[1], abyBefore[2]);
    const std::optional<unsigned> nAfter = InternalClockKhz(Part(), abyAfter[0], abyAfter[1], abyAfter[2]);
    if (!nAfter || *nAfter == 0 || nAfter == nBefore)
        return;
    const bool bBelowTiming = Link().m_bDatasheetTiming && !m_bTargetClockAuto && *nAfter < Link().m_nTargetClockKhz;
    if (*nAfter >= Part().timing.nDefaultClockKhz && !bBelowTiming)
        return;
    const std::string strKhz = std::to_string(*nAfter);
    Panel().Notice("The " + std::string(Part().pszName) + " runs at " + strKhz +
           " kHz from its own oscillator after its next reset: from then on the programmer needs a target clock "
           "of " + strKhz + " kHz or less, each SCK phase longer than " +
           std::to_string(Part().timing.SckPhaseLimitNs(*nAfter)) +
           " ns. Use the datasheet timing with TARGET CLOCK KHZ=" + strKhz +
           " or AUTO (--timing datasheet --target-clock " + strKhz + " or auto).");
}
