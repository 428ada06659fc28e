// The port a session's burner talks through: the parallel port by its LPT
// number, or a port of pins (an FTDI adapter, a GPIO chip), and the cable on it.
#include "Session.h"

#include "AdapterCables.h"
#include "Burner.h"
#include "CustomCable.h"
#include "FtdiPort.h"
#include "GpioPort.h"
#include "PartSettings.h"

namespace
{
PortKind KindOfPinPort(const std::string& strPort)
{
    CFtdiAddress address;
    if (CFtdiAddress::Parse(strPort, address))
        return PortKind::Ftdi;
    return CGpioPort::ParseName(strPort) ? PortKind::Gpio : PortKind::Parallel;
}

// The cable a port of that kind takes when nothing chose one.
const CCable& DefaultCableOf(PortKind kind)
{
    for (const CCable& cable : kAdapterCables)
        if (cable.kind == kind)
            return cable;
    return kOurCable;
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

namespace
{
std::string WordsOf(const std::string& strPort)
{
    switch (KindOfPinPort(strPort))
    {
    case PortKind::Ftdi:
        return "the FTDI adapter " + strPort;
    case PortKind::Gpio:
        return "the GPIO chip " + strPort;
    case PortKind::Parallel:
        break;
    }
    return "";
}
}  // namespace

std::string CSession::PinPortWords() const
{
    return WordsOf(m_strPinPort);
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
                  " names no port: it takes ftdi, ftdi:SERIAL or gpiochipN.";
    return "";
}

PortKind CSession::ChosenPortKind() const
{
    return KindOfPinPort(ChosenPinPort());
}

std::string CSession::RealPinPortText(const std::string& strPort)
{
    return "The simulated chip is on the parallel port only: " + WordsOf(strPort) +
           " is real hardware, with a real chip's waits, not the simulated chip.";
}

void CSession::UsePinPort(CBurner& burner, const std::string& strPort)
{
    const PortKind kind = KindOfPinPort(strPort);
    std::unique_ptr<CPinPort> pPort;
    if (kind == PortKind::Ftdi)
    {
        CFtdiAddress address;
        CFtdiAddress::Parse(strPort, address);
        pPort = std::make_unique<CFtdiPort>(address);
    }
    else if (kind == PortKind::Gpio)
        pPort = std::make_unique<CGpioPort>(strPort);
    burner.UsePinPort(pPort.get());
    m_pPinPort = std::move(pPort);
    m_strPinPort = kind == PortKind::Parallel ? "" : strPort;
    m_pLines = &Cable::PortLinesOf(kind);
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
    const PortKind kind = KindOfPinPort(m_strPinPort);
    if (kind == PortKind::Parallel)
        burner.m_port.SetPort(LptPort());  // none or out of range: each operation's selection says so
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
            burner.SetCable(*Cable::FindAny(*m_choices.strCableText), ChoiceSource::User);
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
    if (auto* pGpio = dynamic_cast<CGpioPort*>(m_pPinPort.get()))
    {
        const CCable& cable = *burner.Link().m_pCable;
        pGpio->SetLines(cable.sck.Bit() | cable.mosi.Bit() | cable.reset.Bit(), cable.miso.Bit());
    }
    if (!strError.empty())
        notes.push_back({SessionSetting::PinPort, strError});
    return notes;
}

std::string CSession::ChoosePinPort(CBurner& burner, const std::string& strPort)
{
    const PortKind kind = KindOfPinPort(strPort);
    // The burner's clock is chosen once: waits it skips would reach a real chip.
    if (kind != PortKind::Parallel && m_bVirtualClock)
        return RealPinPortText(strPort) +
               " KORVEXBURNER_VIRTUAL_CLOCK=1 skips every wait: start without it to use the adapter.";
    UsePinPort(burner, strPort);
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
            burner.SetCable(kind == PortKind::Parallel ? kOurCable : DefaultCableOf(kind), ChoiceSource::Default);
    }
    if (strError.empty())
        strError = TakeStoredCustomCable(burner);
    if (auto* pGpio = dynamic_cast<CGpioPort*>(m_pPinPort.get()))
    {
        const CCable& cable = *burner.Link().m_pCable;
        pGpio->SetLines(cable.sck.Bit() | cable.mosi.Bit() | cable.reset.Bit(), cable.miso.Bit());
    }
    m_choices.strPinPort.reset();
    m_profile.WriteProfileString(CProfile::kSection, CProfile::kPinPort, m_strPinPort);
    if (strError.empty() && IsSimulated() && kind != PortKind::Parallel)
        strError = RealPinPortText(strPort);
    return strError;
}
