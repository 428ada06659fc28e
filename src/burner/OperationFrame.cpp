#include "OperationFrame.h"
#include "HexText.h"

#include "FuseBits.h"
#include "FuseClock.h"
#include "Memories.h"
#include "Panel.h"
#include "Texts.h"
#include "UpdiOperations.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

COperationFrame::COperationFrame(CPinPort& port, CSleep& sleep, CPanel& panel)
    : m_link(port, sleep, panel), m_pProgrammer(&m_link), m_sleep(sleep), m_panel(panel)
{}

COperationFrame::COperation::COperation(COperationFrame& frame) : m_frame(frame)
{
    if (m_frame.m_nOperationDepth++ == 0)
    {
        ++m_frame.m_nOperations;
        m_frame.m_bFailed = false;
        m_frame.m_bRefusedForChoice = false;
        m_frame.m_bPartFromChip = false;
        m_frame.m_bFusesKnown = false;
    }
}

COperationFrame::COperation::~COperation()
{
    if (m_bClaimed)
        m_frame.ReleasePort();
    --m_frame.m_nOperationDepth;
}

bool COperationFrame::COperation::ClaimPort()
{
    m_bClaimed = m_frame.SelectAndClaimPort();
    return m_bClaimed;
}

void COperationFrame::SetPart(const CPart* pPart, ChoiceSource source)
{
    m_partSource = source;
    if (source == ChoiceSource::None)
    {
        m_bAutoPart = false;
        return;
    }
    m_bAutoPart = pPart == nullptr;
    m_link.m_pPart = pPart ? pPart : m_link.m_pPart;
}

void COperationFrame::SetCable(const CCable& cable, ChoiceSource source)
{
    m_link.m_pCable = &cable;
    m_link.m_cableSource = source;
}

bool COperationFrame::ChoicesMissing()
{
    const bool bPart = m_partSource == ChoiceSource::None;
    const bool bCable = m_link.m_cableSource == ChoiceSource::None;
    if (!bPart && !bCable)
        return false;
    m_bRefusedForChoice = true;
    const char* pszWhat = bPart && bCable ? "part and no cable are" : bPart ? "part is" : "cable is";
    const char* pszWhere = bPart && bCable ? "them in the Part and Cable menus"
                           : bPart         ? "the chip's part in the Part menu"
                                           : "the cable in the Cable menu";
    ReportFailure(std::string("Error! No ") + pszWhat + " chosen: the profile names none. Choose " + pszWhere +
                  "; nothing is done to the chip until then.");
    return true;
}

bool COperationFrame::Lacks(bool bCan, const char* pszWhat)
{
    if (bCan)
        return false;
    const CProgrammerCaps& caps = m_pProgrammer->Caps();
    if (!caps.pszWho)
        ReportFailure(std::string(Texts::kProgrammerCannot) + pszWhat + Texts::kNothingDone);
    else
        ReportFailure("Error! " + WhoCannot() + " cannot " + pszWhat +
                      (caps.pszInstead ? std::string(": ") + caps.pszInstead : std::string()) + Texts::kNothingDone);
    return true;
}

std::string COperationFrame::WhoCannot()
{
    const char* pszWho = m_pProgrammer->Caps().pszWho;
    return pszWho ? pszWho : Texts::kProgrammerInUse;
}

bool COperationFrame::SelectAndClaimPort()
{
    // Nothing reaches the port while the part or the cable is unknown.
    if (ChoicesMissing())
        return false;
    // A UPDI chip's memories are at addresses, which these operations do not reach.
    if (m_pProgrammer->Caps().bMemoryMap)
    {
        ReportFailure(kUpdiNotIsp);
        return false;
    }
    // A part that does not speak ISP is not worth a Programming Enable on a
    // programmer that does: it would not answer, and the fault is the choice.
    if (!m_bAutoPart && !m_link.m_pPart->bSpeaksIsp && m_pProgrammer->Caps().bSpeaksIsp)
    {
        ReportFailure(std::string("Error! The ") + m_link.m_pPart->pszName + Texts::kNotOverIsp + Texts::kNothingDone);
        return false;
    }
    // No port chosen yet: the first-run dialog has said so. A stored choice
    // that names no port, or a port that cannot be reached, is said here.
    if (std::string strWhy; !m_pProgrammer->Claim(strWhy))
    {
        if (strWhy.empty())
            m_bFailed = true;
        else
            ReportFailure(strWhy);
        return false;
    }
    if (++m_nPortClaims == 1)
    {
        // A new operation on the chip: its fuses are read afresh, and in AUTO
        // the clock they select is not known until then.
        m_bFusesKnown = false;
        if (m_bTargetClockAuto)
            m_link.SetTargetClockKhz(SlowestClockKhz(m_bAutoPart ? nullptr : m_link.m_pPart, m_nStatedClockKhz));
    }
    return true;
}

const CPart* COperationFrame::KnownPart() const
{
    const bool bPartKnown = !m_bAutoPart && m_partSource != ChoiceSource::None;
    return bPartKnown || (m_bAutoPart && m_bPartFromChip) ? m_link.m_pPart : nullptr;
}

void COperationFrame::ReleasePort()
{
    --m_nPortClaims;
    if (const std::string strFault = m_pProgrammer->Release(); !strFault.empty())
        ReportFailure(strFault);
}

std::string COperationFrame::PartChoiceText() const
{
    switch (m_partSource)
    {
    case ChoiceSource::User:
        return std::string("you chose ") + m_link.m_pPart->pszName;
    case ChoiceSource::Profile:
        return std::string("the profile says ") + m_link.m_pPart->pszName;
    default:
        return std::string("no part was chosen, and the default is ") + m_link.m_pPart->pszName;
    }
}

bool COperationFrame::CheckPart()
{
    std::array<std::uint8_t, 3>& abySignature = m_abySignature;
    for (BYTE n = 0; n < Isp::kSignatureBytes; ++n)
        abySignature[n] = m_pProgrammer->ReadMemoryByte(ByteMemoryRow(ByteMemory::Signature), n);
    // A port that failed under the reads is the cause, told as the operation
    // gives the port back: the bytes it gave name no chip.
    if (!m_pProgrammer->Fault().empty())
    {
        ReleaseTarget();
        m_bFailed = true;
        return false;
    }
    const std::string strSignature =
        HexByte(abySignature[0]) + " " + HexByte(abySignature[1]) + " " + HexByte(abySignature[2]);
    // A line that stays high or low after the echo is no chip, not an unknown part.
    constexpr std::array<std::uint8_t, 3> kAllHigh{0xFF, 0xFF, 0xFF};
    constexpr std::array<std::uint8_t, 3> kAllLow{0x00, 0x00, 0x00};
    if (abySignature == kAllHigh || abySignature == kAllLow)
    {
        ReleaseTarget();
        ReportFailure(m_link.NoAnswerText(std::string("The signature reads ") + strSignature + ": no chip answers."));
        return false;
    }
    // A signature read over ISP is the chip's own answer, which a clone that
    // does not speak ISP never gives (an LGT8F328P answers no instruction
    // there): of the parts that share it, the one that speaks ISP is the chip.
    // A bootloader's is a word it was built with, any of theirs. Where parts
    // share the signature still, the one chosen is taken if it is among them;
    // AUTO cannot tell them apart and says so.
    const std::vector<const CPart*> candidates = m_pProgrammer->Caps().bSpeaksIsp
                                                     ? PartsAnsweringIsp(abySignature, m_knownParts)
                                                     : PartsWithSignature(abySignature, m_knownParts);
    const bool bChosenHasIt =
        !m_bAutoPart && std::find(candidates.begin(), candidates.end(), m_link.m_pPart) != candidates.end();
    const CPart* pChipPart = bChosenHasIt ? m_link.m_pPart : candidates.size() == 1 ? candidates.front() : nullptr;
    if (pChipPart && (m_bAutoPart || pChipPart == m_link.m_pPart))
    {
        m_link.m_pPart = pChipPart;
        m_bPartFromChip = true;
        if (!m_bFusesKnown)
        {
            m_abyFusesAtStart = ReadFuseBytes();
            m_bFusesKnown = true;
            ClockFromFuses();
        }
        return true;
    }
    std::string strText;
    if (m_bAutoPart && candidates.size() > 1)
        strText = std::string("Error! The chip says ") + strSignature + ", the signature of " + PartNames(candidates) +
                  ": AUTO cannot tell them apart. Nothing was written: choose the chip's part.";
    else if (m_bAutoPart)
        strText = std::string("Error! The chip says ") + strSignature +
                  ", a signature of no part this programmer knows. Nothing was written.";
    else
        strText = std::string("Error! The chip says ") + strSignature + ", " +
                  (pChipPart            ? std::string(pChipPart->pszName)
                   : candidates.empty() ? std::string("no part this programmer knows")
                                        : PartNames(candidates)) +
                  "; " + PartChoiceText() + ". Nothing was written: choose the chip's part or AUTO.";
    ReleaseTarget();
    ReportFailure(strText);
    return false;
}

bool COperationFrame::ChipAnswers()
{
    BYTE abyReceive[4] = {};
    m_pProgrammer->ExchangeInstruction(Isp::ProgrammingEnable.data(), abyReceive);
    return ChipAnswered(abyReceive);
}

bool COperationFrame::ChipAnswered(const BYTE* pReceive)
{
    // A programmer that failed is the cause, told as the operation gives it back.
    if (m_pProgrammer != &m_link && !m_pProgrammer->Fault().empty())
        m_pProgrammer->ReleaseTarget();
    else if (m_link.ProgrammingEnableAnswered(pReceive) == 1)
        return true;
    // Released and told: a silent chip's fuses read as all ones.
    m_bFusesKnown = false;
    m_bFailed = true;
    return false;
}

std::array<std::uint8_t, 3> COperationFrame::ReadFuseBytes()
{
    std::array<std::uint8_t, 3> abyFuses{0xFF, 0xFF, 0xFF};
    // A byte the part lacks is not read.
    static constexpr ByteMemory kFuses[3] = {ByteMemory::FuseLow, ByteMemory::FuseHigh, ByteMemory::FuseExt};
    for (std::size_t i = 0; i < 3; ++i)
        if (const CByteMemory& fuse = ByteMemoryRow(kFuses[i]); fuse.pfnSize(*m_link.m_pPart) > 0)
            abyFuses[i] = m_pProgrammer->ReadMemoryByte(fuse, 0);
    return abyFuses;
}

void COperationFrame::ReleaseTarget()
{
    if (FusesUnchanged())
        m_pProgrammer->ReleaseTarget();
}

bool COperationFrame::FusesUnchanged()
{
    if (!m_bFusesKnown)
        return true;
    const std::array<std::uint8_t, 3> abyNow = ReadFuseBytes();
    if (abyNow == m_abyFusesAtStart)
        return true;
    // A chip that went silent reads all ones: that is its own message.
    if (!ChipAnswers())
        return false;
    m_pProgrammer->ReleaseTarget();
    ReportFuseChange(abyNow);
    ShowFailure(Texts::kFusesChanged);
    return false;
}

bool COperationFrame::EndFrame()
{
    if (!FusesUnchanged() || !ChipAnswers())
        return false;
    m_pProgrammer->ReleaseTarget();
    // A programmer that failed as it let the target go (unplugged at its
    // last transfer) has not finished the operation: no "Ok" before its
    // failure, which the operation tells as it gives the port back.
    if (!m_pProgrammer->Fault().empty())
    {
        m_bFailed = true;
        return false;
    }
    return true;
}

void COperationFrame::ReportFuseChange(const std::array<std::uint8_t, 3>& abyNow)
{
    static constexpr ConfigByte kBytes[3] = {ConfigByte::Low, ConfigByte::High, ConfigByte::Ext};
    std::string strChanges;
    for (std::size_t i = 0; i < 3; ++i)
    {
        if (abyNow[i] == m_abyFusesAtStart[i])
            continue;
        char szChange[96];
        std::snprintf(szChange, sizeof szChange, "%s the %s read %02X when the operation began and %02X now",
                      strChanges.empty() ? "" : ";", ConfigByteName(kBytes[i]), m_abyFusesAtStart[i], abyNow[i]);
        strChanges += szChange;
    }
    ReportFailure("Error! The fuses of the " + std::string(m_link.m_pPart->pszName) +
                  " changed without being written:" + strChanges +
                  ". This is a fault of the cable or the power supply. Nothing was written back: check them, and "
                  "write the values the chip needs yourself.");
}

unsigned COperationFrame::SlowestClockKhz(const CPart* pPart, unsigned nStatedKhz)
{
    unsigned nSlowest = nStatedKhz;
    for (const CPart& part : kParts)
        if (!pPart || pPart == &part)
            nSlowest = std::min(nSlowest, SlowestFuseClockKhz(part));
    return std::max(nSlowest, 1u);
}

void COperationFrame::ClockFromFuses()
{
    if (!m_bTargetClockAuto)
        return;
    const std::optional<unsigned> nKhz =
        FuseClockKhz(*m_link.m_pPart, m_abyFusesAtStart[0], m_abyFusesAtStart[1], m_abyFusesAtStart[2]);
    m_link.SetTargetClockKhz(nKhz && *nKhz > 0 ? *nKhz : m_nStatedClockKhz);
}

int COperationFrame::BeginFrame(COperation& operation)
{
    if (!operation.ClaimPort())
        return 0;
    m_pProgrammer->ResetTarget();
    if (m_pProgrammer->ProgrammingEnable() != 1)
    {
        // The target has been released and the user told.
        m_bFailed = true;
        return 0;
    }
    return CheckPart() ? 1 : 0;
}

void COperationFrame::ReportFailure(const std::string& strText)
{
    m_bFailed = true;
    m_panel.MessageBox(strText);
}

void COperationFrame::ShowProgress(const char* pszStatus, int nDone, int nTotal, int nPercent)
{
    m_panel.Progress(pszStatus, nDone, nTotal, nPercent);
}

void COperationFrame::ShowFailure(const std::string& strText)
{
    m_panel.SetWindowText(strText);
    m_panel.Progress(strText, 1, 1, CPanel::kNoPercent);
}
