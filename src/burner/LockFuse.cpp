#include "FuseLockOperations.h"
#include "FlashImage.h"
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

// Lock would get the extended fuse's text too; WriteFuse turns it away before asking for a text.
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
           ", not the " + HexByte(byValue) + " written: " + strBits + ", since serial programming cannot change " +
           (nBits == 1 ? "it" : "them") + ". The other bits hold the value written.";
}
}  // namespace

void CFuseLockOperations::WriteLock(LockMode mode)
{
    COperationFrame::COperation operation(m_frame);
    if (m_frame.Lacks(m_frame.Programmer().Caps().bLock, "write the lock bits") || !m_frame.BeginFrame(operation))
        return;
    if (mode == LockMode::Lock1)
        WriteLockBits(Isp::WriteLock1, kLock1, kLock1Ok);
    else if (mode == LockMode::Lock2)
        WriteLockBits(Isp::WriteLock2, kLock2, kLock2Ok);
    else
    {
        m_frame.ReleaseTarget();
        m_frame.ReportFailure(kNoLockMode);
    }
}

void CFuseLockOperations::WriteLockBits(const Isp::Instruction& instruction, const char* pszText, const char* pszDone)
{
    m_frame.Panel().SetWindowText(pszText);
    m_frame.ShowProgress(pszText, 0, 1);
    // A second reset and enable, on the port that WriteLock selected.
    m_frame.Programmer().ResetTarget();
    if (m_frame.Programmer().ProgrammingEnable() != 1)
    {
        m_frame.m_bFusesKnown = false;
        m_frame.m_bFailed = true;
        return;
    }
    m_path.WriteByte(ByteMemoryOf(ByteMemory::Lock, m_frame.Part()), 0, instruction[3]);
    // Lock bits are only ever programmed: every bit written as 0 must read 0.
    const BYTE byWritten = instruction[3];
    const BYTE byRead = m_path.ReadByte(ByteMemoryOf(ByteMemory::Lock, m_frame.Part()), 0);
    const bool bTook = (byRead & static_cast<BYTE>(~byWritten) & WritableBits(m_frame.Part(), ConfigByte::Lock)) == 0;
    // A silent chip's lock byte reads FF: no verdict before it has answered.
    const bool bAnswered = m_frame.EndFrame();
    m_frame.ShowProgress(pszText, 1, 1);
    if (!bAnswered)
    {
        m_frame.Panel().SetWindowText(std::string(pszText) + kError);
        return;
    }
    if (!bTook)
    {
        m_frame.Panel().SetWindowText(std::string(pszText) + kError);
        m_frame.ReportFailure("Error! Wrote " + HexByte(byWritten) + " to the lock byte, but it reads back " +
                              HexByte(byRead) + ": the lock bits did not take.");
        return;
    }
    m_frame.Panel().SetWindowText(pszDone);
}

bool CFuseLockOperations::RefuseMissingExtFuse(ConfigByte which)
{
    if (which != ConfigByte::Ext || m_frame.m_bAutoPart || m_frame.Part().bExtendedFuse)
        return false;
    COperationFrame::COperation operation(m_frame);
    m_frame.ReportFailure(std::string("Error! The ") + m_frame.Part().pszName + " has no extended fuse.");
    return true;
}

std::optional<BYTE> CFuseLockOperations::FuseEntryValue(const std::string& strEntry)
{
    if (strEntry.size() != 2 || !IsFuseDigit(strEntry[0]) || !IsFuseDigit(strEntry[1]))
        return std::nullopt;
    return static_cast<BYTE>(CFlashImage::HexDigitValue(strEntry[0]) * 16 + CFlashImage::HexDigitValue(strEntry[1]));
}

void CFuseLockOperations::RefuseFuseEntry(ConfigByte which)
{
    if (RefuseMissingExtFuse(which))
        return;
    COperationFrame::COperation operation(m_frame);
    m_frame.Panel().SetWindowText(FuseStatusText(which));
    m_frame.ShowProgress(FuseStatusText(which), 0, 1);
    m_frame.ReportFailure(kBadFuseEntry);
}

void CFuseLockOperations::WriteFuse(ConfigByte which, BYTE byValue)
{
    // The fuse bits dialog writes the lock byte as it writes the fuses.
    if (which == ConfigByte::Lock)
    {
        WriteLockByte(byValue);
        return;
    }
    if (RefuseMissingExtFuse(which))
        return;
    COperationFrame::COperation operation(m_frame);
    if (m_frame.Lacks(m_frame.Programmer().Caps().bFuses, "write the fuses"))
        return;
    m_frame.Panel().SetWindowText(FuseStatusText(which));
    m_frame.ShowProgress(FuseStatusText(which), 0, 1);
    WriteFuseInFrame(operation, which, byValue);
}

void CFuseLockOperations::WriteFuseInFrame(COperationFrame::COperation& operation, ConfigByte which, BYTE byValue)
{
    const char* pszText = FuseStatusText(which);
    const CByteMemory& fuse = ByteMemoryRow(which == ConfigByte::Low    ? ByteMemory::FuseLow
                                            : which == ConfigByte::High ? ByteMemory::FuseHigh
                                                                        : ByteMemory::FuseExt);
    if (!m_frame.BeginFrame(operation))
    {
        // No port or no answer: the user has been told; the bar stands full.
        m_frame.Panel().SetWindowText(std::string(pszText) + kError);
        m_frame.ShowProgress("", 1, 1);
        return;
    }
    if (fuse.pfnSize(m_frame.Part()) == 0)
    {
        m_frame.ReleaseTarget();
        m_frame.ReportFailure(std::string("Error! The ") + m_frame.Part().pszName + " has no extended fuse.");
        m_frame.Panel().SetWindowText(std::string(pszText) + kError);
        m_frame.ShowProgress("", 1, 1);
        return;
    }
    const std::size_t nIndex = static_cast<std::size_t>(which);
    // A value that takes the chip off this cable is written only when the user says so.
    if (!ConfirmFuse(which, byValue))
    {
        m_frame.ReleaseTarget();
        m_frame.m_bFailed = true;
        m_frame.Panel().SetWindowText(std::string(pszText) + kError);
        m_frame.ShowProgress("", 1, 1);
        return;
    }
    m_path.WriteByte(ByteMemoryOf(fuse.memory, m_frame.Part()), 0, byValue);
    // Read back, with the other fuses, while the chip is still in programming mode.
    const std::array<std::uint8_t, 3> abyBefore = m_frame.m_abyFusesAtStart;
    const bool bFusesKnown = m_frame.m_bFusesKnown;
    m_frame.m_bFusesKnown = false;
    std::array<std::uint8_t, 3> abyNow = m_frame.ReadFuseBytes();
    const BYTE byRead = abyNow[nIndex];
    const BYTE byCompared = WritableBits(m_frame.Part(), which);
    const bool bTook = ((byRead ^ byValue) & byCompared) == 0;
    abyNow[nIndex] = m_frame.m_abyFusesAtStart[nIndex];
    const bool bOthersKept = !bFusesKnown || abyNow == m_frame.m_abyFusesAtStart;
    abyNow[nIndex] = byRead;
    // A silent chip's fuses read FF, which may be the value written: no
    // verdict before the chip has answered once more.
    if (!m_frame.ChipAnswers())
    {
        m_frame.Panel().SetWindowText(std::string(pszText) + kError);
        m_frame.ShowProgress("", 1, 1);
        return;
    }
    // One RESET pulse with MOSI high, then the target stays held in reset.
    m_frame.Programmer().PulseReset();
    if (!bTook)
    {
        m_frame.Panel().SetWindowText(std::string(pszText) + kError);
        m_frame.ShowProgress("", 1, 1);
        m_frame.ReportFailure("Error! Wrote " + HexByte(byValue) + " to the " + ConfigByteName(which) +
                              ", but it reads back " + HexByte(byRead) + " (bits compared: " + HexByte(byCompared) +
                              "): the write did not take.");
        return;
    }
    if (!bOthersKept)
    {
        abyNow[nIndex] = m_frame.m_abyFusesAtStart[nIndex];
        m_frame.ReportFuseChange(abyNow);
    }
    m_frame.Panel().SetWindowText(std::string(pszText) + (bOthersKept ? kPassed : kError));
    m_frame.ShowProgress("", 1, 1);
    if (const std::string strFixed = FixedBitsText(m_frame.Part(), which, byValue, byRead); !strFixed.empty())
        m_frame.Panel().Notice(strFixed);
    if (bOthersKept)
        TellSlowClock(abyBefore, abyNow);
}

std::string CFuseLockOperations::FuseHazardText(const CPart& part, ConfigByte which, BYTE byValue)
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

bool CFuseLockOperations::ConfirmFuse(ConfigByte which, BYTE byValue)
{
    const std::string strText = FuseHazardText(m_frame.Part(), which, byValue);
    if (strText.empty() || std::find(m_frame.m_agreedFuses.begin(), m_frame.m_agreedFuses.end(),
                                     std::pair{which, byValue}) != m_frame.m_agreedFuses.end())
        return true;
    return m_frame.Panel().Confirm(strText);
}

void CFuseLockOperations::TellSlowClock(const std::array<std::uint8_t, 3>& abyBefore,
                                        const std::array<std::uint8_t, 3>& abyAfter)
{
    const std::optional<unsigned> nBefore = InternalClockKhz(m_frame.Part(), abyBefore[0], abyBefore[1], abyBefore[2]);
    const std::optional<unsigned> nAfter = InternalClockKhz(m_frame.Part(), abyAfter[0], abyAfter[1], abyAfter[2]);
    if (!nAfter || *nAfter == 0 || nAfter == nBefore)
        return;
    const bool bBelowTiming =
        m_frame.Link().m_bDatasheetTiming && !m_frame.m_bTargetClockAuto && *nAfter < m_frame.Link().m_nTargetClockKhz;
    if (*nAfter >= m_frame.Part().timing.nDefaultClockKhz && !bBelowTiming)
        return;
    const std::string strKhz = std::to_string(*nAfter);
    m_frame.Panel().Notice(
        "The " + std::string(m_frame.Part().pszName) + " runs at " + strKhz +
        " kHz from its own oscillator after its next reset: from then on the programmer needs a target clock "
        "of " +
        strKhz + " kHz or less, each SCK phase longer than " +
        std::to_string(m_frame.Part().timing.SckPhaseLimitNs(*nAfter)) +
        " ns. Use the datasheet timing with TARGET CLOCK KHZ=" + strKhz +
        " or AUTO (--timing datasheet --target-clock " + strKhz + " or auto).");
}
