#include "Session.h"

#include "Burner.h"
#include "ChosenParallelPort.h"
#include "CustomCable.h"
#include "PartSettings.h"
#include "PinPort.h"
#include "SimulatedChip.h"

#include <cstdlib>
#include <cstring>

CSession::CSession(CSessionChoices choices)
    : m_choices(std::move(choices)), m_profile(CProfile::DefaultPath()), m_pLines(&kParallelPortLines),
      m_pLptPort(std::make_unique<CChosenParallelPort>(m_unreachableIo))
{
    // The waits of a dry run take no time, the bit clock's count-down neither.
    m_virtualClock.SkipCountDown(true);
}

// The burner before the ports it plays on.
CSession::~CSession()
{
    m_pBurner.reset();
}

std::vector<CSessionNote> CSession::Start(CPanel& panel, CSleep* pSleep)
{
    std::vector<CSessionNote> notes;
    CSessionNote note;
    if (!ResolveAccess(note) || !OpenPort(note))
        notes.push_back(note);
    ChooseClock(notes);
    m_pLptPort = std::make_unique<CChosenParallelPort>(Port());
    m_pBurner = std::make_unique<CBurner>(*m_pLptPort, pSleep ? *pSleep : Sleep(), panel);
    CBurner& burner = *m_pBurner;
    ApplyDelays(burner);
    const std::vector<CSessionNote> timing = ApplyTiming(burner);
    notes.insert(notes.end(), timing.begin(), timing.end());
    const std::vector<CSessionNote> part = ApplyPart(burner);
    notes.insert(notes.end(), part.begin(), part.end());
    const std::vector<CSessionNote> port = ApplyPort(burner);
    notes.insert(notes.end(), port.begin(), port.end());
    if (m_strPinPort.empty() && LptPort() == 0)
        notes.push_back({SessionSetting::LptPort, "No parallel port is chosen."});
    // The simulated chip's timing is the simulated chip's: a real port has none to set.
    if (IsSimulated() && !ApplySimTiming(Sleep().Time(), note))
        notes.push_back(note);
    return notes;
}

void CSession::SetLptChoice(CLptChoice* pChoice)
{
    m_pLptPort->SetChoice(pChoice);
}

std::vector<CSessionNote> CSession::UnusablePartSettings() const
{
    const CPartSettings stored = ReadPartSettings(m_profile, ChosenPortKind());
    std::vector<CSessionNote> notes;
    if (!stored.strPartError.empty() && !m_choices.part)
        notes.push_back({SessionSetting::Part, stored.strPartError});
    if (!stored.strCableError.empty() && !m_choices.cable)
        notes.push_back({SessionSetting::Cable, stored.strCableError});
    return notes;
}

bool CSession::ResolveAccess(CSessionNote& note)
{
    if (m_choices.access)
    {
        m_access = *m_choices.access;
        return true;
    }
    const std::string strStored = m_profile.GetProfileString(CProfile::kSection, CProfile::kPortAccess, "");
    if (ResolvePortAccess(strStored, m_access, m_strPortError))
        return true;
    m_unreachableIo.SetReason(m_strPortError);
    note = {SessionSetting::PortAccess, m_strPortError};
    return false;
}

bool CSession::OpenPort(CSessionNote& note)
{
    const std::string strSimChip = IsSimulated() ? m_choices.strSimChip.value_or(DefaultSimChipPath()) : "";
    if (CreatePortBackend(m_access, strSimChip, m_backend, m_strPortError))
        return true;
    m_unreachableIo.SetReason(m_strPortError);
    note = {SessionSetting::PortBackend, m_strPortError};
    return false;
}

PortIo& CSession::Port()
{
    return m_backend.pIo ? *m_backend.pIo : static_cast<PortIo&>(m_unreachableIo);
}

void CSession::ChooseClock(std::vector<CSessionNote>& notes)
{
    const char* psz = std::getenv("KORVEXBURNER_VIRTUAL_CLOCK");
    if (!psz || std::strcmp(psz, "1") != 0)
        return;
    // A real chip needs its waits, and the bit clock's busy wait with them.
    // With the simulated access every port is the simulated chip's: the
    // clock is a property of that port.
    m_bVirtualClock = m_backend.pChip != nullptr;
    if (!m_bVirtualClock)
        notes.push_back({SessionSetting::VirtualClock,
                         "KORVEXBURNER_VIRTUAL_CLOCK is ignored with a real port: the waits take their time."});
}

CSleep& CSession::Sleep()
{
    return m_bVirtualClock ? static_cast<CSleep&>(m_virtualClock) : m_realSleep;
}

bool CSession::ApplySimTiming(CTimeSource& time, CSessionNote& note)
{
    std::string strError;
    if (::ApplySimTiming(m_backend, time, strError))
        return true;
    note = {SessionSetting::SimTiming, strError};
    return false;
}

namespace
{
// A delay the profile holds, bounded to 1..10 by the profile; not stored (0) is 1.
unsigned DelayFromProfile(const CProfile& profile, const char* pszKey)
{
    const int nDelay = profile.GetDelay(pszKey);
    return nDelay == 0 ? 1u : static_cast<unsigned>(nDelay);
}
}  // namespace

// The delays are the user's settings on every clock: the window shows them
// and writes them back. What the virtual clock changes is the count-down's
// cost, which it skips.
void CSession::ApplyDelays(CBurner& burner) const
{
    const unsigned nDelayBit = m_choices.nDelayBit.value_or(DelayFromProfile(m_profile, CProfile::kDelayBit));
    const unsigned nDelayByte = m_choices.nDelayByte.value_or(DelayFromProfile(m_profile, CProfile::kDelayByte));
    burner.Link().SetDelays(nDelayBit, nDelayByte);
}

std::vector<CSessionNote> CSession::ApplyTiming(CBurner& burner) const
{
    const CTimingSettings stored = ReadTimingSettings(m_profile);
    std::vector<CSessionNote> notes;
    if (!stored.strTimingWarning.empty() && !m_choices.timing)
        notes.push_back({SessionSetting::Timing, stored.strTimingWarning});
    if (!stored.strClockWarning.empty() && !m_choices.nTargetClockKhz)
        notes.push_back({SessionSetting::TargetClock, stored.strClockWarning});
    burner.Link().SetDatasheetTiming(m_choices.timing.value_or(stored.profile) == TimingProfile::Datasheet);
    SetTargetClock(burner, m_choices.nTargetClockKhz.value_or(stored.nTargetClockKhz));
    return notes;
}

std::vector<CSessionNote> CSession::ApplyPart(CBurner& burner) const
{
    const CPartSettings stored = ReadPartSettings(m_profile, ChosenPortKind());
    std::vector<CSessionNote> notes;
    if (m_choices.part)
        burner.SetPart(*m_choices.part, ChoiceSource::User);
    else if (!stored.strPartError.empty())
    {
        burner.SetPart(stored.pPart, ChoiceSource::None);
        notes.push_back({SessionSetting::Part, stored.strPartError});
    }
    else
        burner.SetPart(stored.pPart, stored.bPartStored ? ChoiceSource::Profile : ChoiceSource::Default);
    if (m_choices.cable)
        burner.SetCable(**m_choices.cable, ChoiceSource::User);
    else if (!stored.strCableError.empty())
    {
        burner.SetNoCable();
        notes.push_back({SessionSetting::Cable, stored.strCableError});
    }
    else
        burner.SetCable(*stored.pCable, stored.bCableStored ? ChoiceSource::Profile : ChoiceSource::Default);
    return notes;
}

void CSession::ChooseDatasheetTiming(CBurner& burner, bool bDatasheet)
{
    burner.Link().SetDatasheetTiming(bDatasheet);
    WriteTimingProfile(m_profile, bDatasheet ? TimingProfile::Datasheet : TimingProfile::Fixed);
}

void CSession::SetTargetClock(CBurner& burner, unsigned nKhz)
{
    const bool bAuto = nKhz == CTimingSettings::kAutoClock;
    burner.SetTargetClockAuto(bAuto, CTimingSettings::kDefaultClockKhz);
    if (!bAuto)
        burner.Link().SetTargetClockKhz(nKhz);
}

void CSession::ChooseTargetClock(CBurner& burner, unsigned nKhz)
{
    SetTargetClock(burner, nKhz);
    WriteTargetClock(m_profile, nKhz);
}

void CSession::ChoosePart(CBurner& burner, const CPart* pPart)
{
    burner.SetPart(pPart, ChoiceSource::User);
    WritePart(m_profile, pPart);
}

void CSession::ChooseCable(CBurner& burner, const CCable& cable)
{
    burner.SetCable(cable, ChoiceSource::User);
    WriteCable(m_profile, cable);
}
