// The port a session's burner talks through: the parallel port by its LPT
// number, or a port of pins (an FTDI adapter, a GPIO chip), and the cable on it.
#include "Session.h"

#include "PortCatalog.h"
#include "SimulatedChip.h"
#include "SimulatedPinPort.h"
#include "Burner.h"
#include "ChosenParallelPort.h"
#include "CustomCable.h"
#include "PartSettings.h"
#include "Programmers.h"
#include "UpdiParts.h"

namespace
{
// The kind of a port of pins by name; the parallel port for "" or a name of none.
PortKind KindOfPinPort(const std::string& strPort)
{
    const CPortKind* pKind = PortCatalog::KindOf(strPort);
    return pKind && pKind->Named() ? pKind->kind : PortKind::Parallel;
}

// The cable a port of that kind takes when nothing chose one.
const CCable& DefaultCableOf(PortKind kind)
{
    const CCable* pCable = Cable::FirstOf(kind);
    return pCable ? *pCable : kOurCable;
}
}  // namespace

int CSession::LptPort() const
{
    if (m_choices.nLptPort)
        return *m_choices.nLptPort;
    if (m_nUnsavedLptPort)
        return m_nUnsavedLptPort;
    return m_profile.GetProfileInt(CProfile::kSection, CProfile::kLptPort, 0);
}

bool CSession::ChooseLptPort(int nPort)
{
    m_choices.nLptPort.reset();
    const bool bStored = m_profile.WriteProfileInt(CProfile::kSection, CProfile::kLptPort, nPort);
    m_nUnsavedLptPort = bStored ? 0 : nPort;
    return bStored;
}

std::string CSession::PinPortWords() const
{
    return PortCatalog::PortWords(m_strPinPort);
}

const CParallelPort& CSession::LptPortInUse() const
{
    return m_pLptPort->Port();
}

std::string CSession::PortWords() const
{
    return m_strPinPort.empty() ? m_pLptPort->Words() : PinPortWords();
}

std::string CSession::ChosenPinPort(std::string* pError) const
{
    // An LPT number chosen puts the burner on the parallel port, whatever the profile's PIN PORT says.
    if (m_choices.strPinPort || m_choices.nLptPort)
        return m_choices.strPinPort.value_or("");
    const std::string strPort = m_profile.GetProfileString(CProfile::kSection, CProfile::kPinPort, "");
    if (strPort.empty() || KindOfPinPort(strPort) != PortKind::Parallel)
        return strPort;
    if (pError)
        *pError = std::string(CProfile::kPinPort) + " \"" + strPort + "\" in " + m_profile.Path() +
                  " names no port: it takes " + PortCatalog::PinPortForms() + ".";
    return "";
}

PortKind CSession::ChosenPortKind() const
{
    return KindOfPinPort(ChosenPinPort());
}

void CSession::UsePinPort(CBurner& burner, const std::string& strPort)
{
    const PortKind kind = KindOfPinPort(strPort);
    const CPortKind& row = PortCatalog::Row(kind);
    // A programmer of fixed wiring is the burner's whole; the link keeps the
    // settings it reads and stays on the parallel port, unused.
    burner.UseProgrammer(nullptr);
    m_pProgrammer.reset();
    if (row.bFixedWiring)
    {
        m_pProgrammer = BuildProgrammer(strPort, burner.Link(), burner.Clock(), burner.Panel());
        burner.UseProgrammer(m_pProgrammer.get());
        burner.UsePort(*m_pLptPort);
        m_pPinPort.reset();
        m_pSimulatedPins = nullptr;
        m_strPinPort = strPort;
        m_pLines = &row.lines;
        return;
    }
    // With the simulated access every kind of port is the simulated chip's.
    std::unique_ptr<CPinPort> pPort;
    m_pSimulatedPins = nullptr;
    if (row.pfnBuild && IsSimulated())
    {
        auto pSimulated = std::make_unique<CSimulatedPinPort>(m_backend.pChip.get(), m_strPortError);
        m_pSimulatedPins = pSimulated.get();
        pPort = std::move(pSimulated);
    }
    else if (row.pfnBuild)
        pPort = row.pfnBuild(strPort);
    burner.UsePort(pPort ? *pPort : static_cast<CPinPort&>(*m_pLptPort));
    m_pPinPort = std::move(pPort);
    m_strPinPort = kind == PortKind::Parallel ? "" : strPort;
    m_pLines = &row.lines;
}

void CSession::TellLines(CBurner& burner)
{
    if (!m_pPinPort)
        return;
    // A port that asks for its lines when claimed (a GPIO chip) knows them from now on.
    const CCable& cable = *burner.Link().m_pCable;
    m_pPinPort->UseLines(cable.sck.Bit() | cable.mosi.Bit() | cable.reset.Bit(), cable.miso.Bit());
}

std::string CSession::WireSimulatedChip(CBurner& burner)
{
    if (!m_pSimulatedPins)
        return "";
    const CCable* pCable = nullptr;
    std::string strError;
    if (!SimulatedPinWiring(*m_pLines, pCable, m_pSimulatedCable, strError))
        return strError;
    if (!pCable && burner.Link().m_cableSource != ChoiceSource::None)
        pCable = burner.Link().m_pCable;
    if (pCable)
        m_pSimulatedPins->Wire(*pCable);
    return "";
}

std::string CSession::TakeStoredCustomCable(CBurner& burner)
{
    if (burner.Link().m_cableSource == ChoiceSource::User)
        return "";
    std::unique_ptr<CCustomCable> pCable;
    std::string strError;
    if (ReadCustomCable(m_profile, *m_pLines, pCable, strError))
    {
        burner.SetCable(pCable->Cable(), ChoiceSource::Profile);
        m_pCustomCable = std::move(pCable);
    }
    else if (!strError.empty())
        burner.SetNoCable();  // nothing reaches the chip until a cable is chosen
    return strError;
}

std::vector<CSessionNote> CSession::ApplyPort(CBurner& burner)
{
    std::vector<CSessionNote> notes;
    std::string strPortError;
    const std::string strPort = ChosenPinPort(&strPortError);
    if (!strPortError.empty())
        notes.push_back({SessionSetting::PinPort, strPortError});
    UsePinPort(burner, strPort);
    if (const std::string strMismatch = PartFitsProgrammer(burner); !strMismatch.empty())
        notes.push_back({SessionSetting::PinPort, strMismatch});
    const PortKind kind = KindOfPinPort(m_strPinPort);
    if (PortCatalog::Row(kind).bFixedWiring)
        return notes;  // its wiring is fixed: no cable to take
    if (kind == PortKind::Parallel)
        m_pLptPort->Port().SetPort(LptPort());  // none or out of range: each operation's selection says so
    if (kind == PortKind::Parallel && !m_backend.strNotOnParallel.empty())
        notes.push_back({SessionSetting::PortBackend, m_backend.strNotOnParallel});
    std::string strError;
    if (m_choices.strCableText)
    {
        if (CCustomCable::IsCustom(*m_choices.strCableText))
        {
            if (!CCustomCable::Parse(*m_choices.strCableText, *m_pLines, m_pCustomCable, strError))
            {
                notes.push_back({SessionSetting::PinPort, strError});
                return notes;
            }
            burner.SetCable(m_pCustomCable->Cable(), ChoiceSource::User);
        }
        else
            burner.SetCable(*Cable::Find(*m_choices.strCableText), ChoiceSource::User);
    }
    else if (!m_choices.cable && !m_choices.bCableFound)
    {
        strError = TakeStoredCustomCable(burner);
        if (!strError.empty())
        {
            notes.push_back({SessionSetting::PinPort, strError});
            return notes;
        }
    }
    if (kind != PortKind::Parallel && burner.Link().m_cableSource == ChoiceSource::Default)
        burner.SetCable(DefaultCableOf(kind), ChoiceSource::Default);  // nothing chose a cable
    if (burner.Link().m_cableSource != ChoiceSource::None)
        strError = Cable::FitsPort(*burner.Link().m_pCable, kind);
    TellLines(burner);
    if (!strError.empty())
        notes.push_back({SessionSetting::PinPort, strError});
    if (const std::string strWiring = WireSimulatedChip(burner); !strWiring.empty())
        notes.push_back({SessionSetting::PortBackend, strWiring});
    return notes;
}

std::string CSession::PartFitsProgrammer(CBurner& burner) const
{
    // A UPDI part and an ISP part are programmed over different wires: the
    // part named and the port must agree.
    const bool bUpdi = burner.Programmer().Caps().bMemoryMap;
    if (bUpdi && m_choices.part && *m_choices.part)
        return std::string("the ") + (*m_choices.part)->pszName +
               " is programmed over ISP, not UPDI: --port updi:DEVICE is for the UPDI parts (tinyAVR 0, 1 and "
               "2-series, megaAVR 0-series, AVR DA, DB and DD); give an ISP programmer's --port for it.";
    if (!bUpdi && m_choices.updiPart && *m_choices.updiPart)
        return std::string("the ") + (*m_choices.updiPart)->pszName +
               " is a UPDI part: it is programmed through a USB serial adapter with a resistor between TX and RX "
               "(--port updi:DEVICE), not over ISP.";
    return "";
}

std::string CSession::ChoosePinPort(CBurner& burner, const std::string& strPort)
{
    UsePinPort(burner, strPort);
    const PortKind kind = KindOfPinPort(m_strPinPort);
    if (PortCatalog::Row(kind).bFixedWiring)
    {
        m_choices.strPinPort.reset();
        m_profile.WriteProfileString(CProfile::kSection, CProfile::kPinPort, m_strPinPort);
        return "";
    }
    // Each kind of port keeps its own cable: the new kind's, unless the user chose one for it.
    std::string strError;
    const CSerialLink& link = burner.Link();
    if (link.m_cableSource != ChoiceSource::User || link.m_pCable->kind != kind)
    {
        const CPartSettings stored = ReadPartSettings(m_profile, kind);
        if (!stored.strCableError.empty())
        {
            burner.SetNoCable();
            strError = stored.strCableError;
        }
        else if (stored.bCableStored)
            burner.SetCable(*stored.pCable, ChoiceSource::Profile);
        else
            burner.SetCable(DefaultCableOf(kind), ChoiceSource::Default);
    }
    if (strError.empty())
        strError = TakeStoredCustomCable(burner);
    TellLines(burner);
    const std::string strWiring = WireSimulatedChip(burner);
    m_choices.strPinPort.reset();
    m_profile.WriteProfileString(CProfile::kSection, CProfile::kPinPort, m_strPinPort);
    return strError.empty() ? strWiring : strError;
}
