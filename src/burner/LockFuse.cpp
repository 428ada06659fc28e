#include "Burner.h"

#include "Panel.h"

#include <string>

namespace
{
constexpr const char* kNoLockMode = "No select Lock bit";
constexpr const char* kBadFuseEntry = "Error!,please enter 2 digits hexadecimal number.";

constexpr const char* kLock1 = "Lock 1 Bit";
constexpr const char* kLock1Ok = "Lock 1 Bit Ok";
constexpr const char* kLock2 = "Lock 2 Bit";
constexpr const char* kLock2Ok = "Lock 2 Bit Ok";
constexpr const char* kFuseLow = "Write Fuse Low Bits.";
constexpr const char* kFuseHigh = "Write Fuse High Bits.";
constexpr const char* kFuseExt = "Write Fuse Extended Bits.";
constexpr const char* kPassed = " Passed.";
constexpr const char* kError = " Error!.";

// Only upper-case digits: anything else in a fuse entry would write a fuse
// byte nobody asked for, which can stop the chip's clock.
bool IsFuseDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}
}  // namespace

void CBurner::OnLockBit()
{
    COperation operation(*this);
    if (!BeginFrame(operation))
        return;
    if (m_panel.IsLock1Checked())
        WriteLock1Bit();
    else if (m_panel.IsLock2Checked())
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
    ResetBar(1);
    // A second reset and enable, on the port that OnLockBit selected.
    ResetTarget();
    if (ProgrammingEnable() != 1)
    {
        m_bFailed = true;
        return;
    }
    BYTE abyReceive[4] = {};
    ExchangeInstruction(instruction.data(), abyReceive);
    WaitReadyBusy(Isp::kLockMs);
    ReleaseTarget();
    m_panel.StepIt();
    m_panel.SetWindowText(pszDone);
}

void CBurner::OnFuseLowBits()
{
    WriteFuse(Isp::kWriteFuseLow, m_strFuseLow, kFuseLow);
}

void CBurner::OnFuseHighBits()
{
    WriteFuse(Isp::kWriteFuseHigh, m_strFuseHigh, kFuseHigh);
}

void CBurner::OnFuseExtBits()
{
    // AUTO learns the part in the frame: a part without the fuse refuses there.
    if (!m_bAutoPart && !m_pPart->bExtendedFuse)
    {
        COperation operation(*this);
        ReportFailure(std::string("Error! The ") + m_pPart->pszName + " has no extended fuse.");
        return;
    }
    WriteFuse(Isp::kWriteFuseExt, m_strFuseExt, kFuseExt);
}

// strEntry is the member itself, read after the form exchange has filled it.
void CBurner::WriteFuse(BYTE byInstruction, const std::string& strEntry, const char* pszText)
{
    COperation operation(*this);
    m_panel.SetWindowText(pszText);
    ResetBar(1);
    m_panel.UpdateData(true);
    if (strEntry.size() != 2 || !IsFuseDigit(strEntry[0]) || !IsFuseDigit(strEntry[1]))
    {
        ReportFailure(kBadFuseEntry);
        return;
    }
    const BYTE byValue = static_cast<BYTE>(HexDigitValue(strEntry[0]) * 16 + HexDigitValue(strEntry[1]));
    if (!BeginFrame(operation))
    {
        // No port or no answer: the user has been told; the bar stands full.
        m_panel.SetWindowText(std::string(pszText) + kError);
        m_panel.StepIt();
        return;
    }
    if (byInstruction == Isp::kWriteFuseExt && !m_pPart->bExtendedFuse)
    {
        ReleaseTarget();
        ReportFailure(std::string("Error! The ") + m_pPart->pszName + " has no extended fuse.");
        m_panel.SetWindowText(std::string(pszText) + kError);
        m_panel.StepIt();
        return;
    }
    SendInstruction(Isp::kAccess, byInstruction, 0x00, byValue);
    WaitReadyBusy(Isp::kFuseMs);
    // One RESET pulse with MOSI high, then the target stays held in reset.
    SetMosiHigh();
    SetResetHigh();
    Wait(Isp::kFuseMs);
    SetSckResetLow();
    m_panel.SetWindowText(std::string(pszText) + kPassed);
    m_panel.StepIt();
}
