#include "Burner.h"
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
    if (Lacks(m_pProgrammer->Caps().bLock, "write the lock bits") || !BeginFrame(operation))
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
    m_panel.SetWindowText(pszText);
    ShowProgress(pszText, 0, 1);
    // A second reset and enable, on the port that WriteLock selected.
    m_pProgrammer->ResetTarget();
    if (m_pProgrammer->ProgrammingEnable() != 1)
    {
        m_bFusesKnown = false;
        m_bFailed = true;
        return;
    }
    m_pProgrammer->WriteMemoryByte(ByteMemoryRow(ByteMemory::Lock, *m_link.m_pPart), 0, instruction[3]);
    WaitReadyBusy(Isp::kLockMs);
    // Lock bits are only ever programmed: every bit written as 0 must read 0.
    const BYTE byWritten = instruction[3];
    const BYTE byRead = m_pProgrammer->ReadMemoryByte(ByteMemoryRow(ByteMemory::Lock), 0);
    const bool bTook = (byRead & static_cast<BYTE>(~byWritten) & WritableBits(*m_link.m_pPart, ConfigByte::Lock)) == 0;
    // A silent chip's lock byte reads FF: no verdict before it has answered.
    const bool bAnswered = EndFrame();
    ShowProgress(pszText, 1, 1);
    if (!bAnswered)
    {
        m_panel.SetWindowText(std::string(pszText) + kError);
        return;
    }
    if (!bTook)
    {
        m_panel.SetWindowText(std::string(pszText) + kError);
        ReportFailure("Error! Wrote " + HexByte(byWritten) + " to the lock byte, but it reads back " + HexByte(byRead) +
                      ": the lock bits did not take.");
        return;
    }
    m_panel.SetWindowText(pszDone);
}

bool CBurner::RefuseMissingExtFuse(ConfigByte which)
{
    if (which != ConfigByte::Ext || m_bAutoPart || m_link.m_pPart->bExtendedFuse)
        return false;
    COperation operation(*this);
    ReportFailure(std::string("Error! The ") + m_link.m_pPart->pszName + " has no extended fuse.");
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
    m_panel.SetWindowText(FuseStatusText(which));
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
    if (Lacks(m_pProgrammer->Caps().bFuses, "write the fuses"))
        return;
    m_panel.SetWindowText(FuseStatusText(which));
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
        m_panel.SetWindowText(std::string(pszText) + kError);
        ShowProgress("", 1, 1);
        return;
    }
    if (fuse.pfnSize(*m_link.m_pPart) == 0)
    {
        ReleaseTarget();
        ReportFailure(std::string("Error! The ") + m_link.m_pPart->pszName + " has no extended fuse.");
        m_panel.SetWindowText(std::string(pszText) + kError);
        ShowProgress("", 1, 1);
        return;
    }
    const std::size_t nIndex = static_cast<std::size_t>(which);
    // A value that takes the chip off this cable is written only when the user says so.
    if (!ConfirmFuse(which, byValue))
    {
        ReleaseTarget();
        m_bFailed = true;
        m_panel.SetWindowText(std::string(pszText) + kError);
        ShowProgress("", 1, 1);
        return;
    }
    m_pProgrammer->WriteMemoryByte(fuse, 0, byValue);
    WaitReadyBusy(Isp::kFuseMs);
    // Read back, with the other fuses, while the chip is still in programming mode.
    const std::array<std::uint8_t, 3> abyBefore = m_abyFusesAtStart;
    const bool bFusesKnown = m_bFusesKnown;
    m_bFusesKnown = false;
    std::array<std::uint8_t, 3> abyNow = ReadFuseBytes();
    const BYTE byRead = abyNow[nIndex];
    const BYTE byCompared = WritableBits(*m_link.m_pPart, which);
    const bool bTook = ((byRead ^ byValue) & byCompared) == 0;
    abyNow[nIndex] = m_abyFusesAtStart[nIndex];
    const bool bOthersKept = !bFusesKnown || abyNow == m_abyFusesAtStart;
    abyNow[nIndex] = byRead;
    // A silent chip's fuses read FF, which may be the value written: no
    // verdict before the chip has answered once more.
    if (!ChipAnswers())
    {
        m_panel.SetWindowText(std::string(pszText) + kError);
        ShowProgress("", 1, 1);
        return;
    }
    // One RESET pulse with MOSI high, then the target stays held in reset.
    m_pProgrammer->PulseReset();
    if (!bTook)
    {
        m_panel.SetWindowText(std::string(pszText) + kError);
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
    m_panel.SetWindowText(std::string(pszText) + (bOthersKept ? kPassed : kError));
    ShowProgress("", 1, 1);
    if (const std::string strFixed = FixedBitsText(*m_link.m_pPart, which, byValue, byRead); !strFixed.empty())
        m_panel.Notice(strFixed);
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
    const std::string strText = FuseHazardText(*m_link.m_pPart, which, byValue);
    if (strText.empty() || std::find(m_agreedFuses.begin(), m_agreedFuses.end(), std::pair{which, byValue}) !=
                               m_agreedFuses.end())
        return true;
    return m_panel.Confirm(strText);
}

void CBurner::TellSlowClock(const std::array<std::uint8_t, 3>& abyBefore, const std::array<std::uint8_t, 3>& abyAfter)
{
    const std::optional<unsigned> nBefore = InternalClockKhz(*m_link.m_pPart, abyBefore[0], abyBefore[1], abyBefore[2]);
    const std::optional<unsigned> nAfter = InternalClockKhz(*m_link.m_pPart, abyAfter[0], abyAfter[1], abyAfter[2]);
    if (!nAfter || *nAfter == 0 || nAfter == nBefore)
        return;
    const bool bBelowTiming = m_link.m_bDatasheetTiming && !m_bTargetClockAuto && *nAfter < m_link.m_nTargetClockKhz;
    if (*nAfter >= m_link.m_pPart->timing.nDefaultClockKhz && !bBelowTiming)
        return;
    const std::string strKhz = std::to_string(*nAfter);
    m_panel.Notice("The " + std::string(m_link.m_pPart->pszName) + " runs at " + strKhz +
           " kHz from its own oscillator after its next reset: from then on the programmer needs a target clock "
           "of " + strKhz + " kHz or less, each SCK phase longer than " +
           std::to_string(m_link.m_pPart->timing.SckPhaseLimitNs(*nAfter)) +
           " ns. Use the datasheet timing with TARGET CLOCK KHZ=" + strKhz +
           " or AUTO (--timing datasheet --target-clock " + strKhz + " or auto).");
}
