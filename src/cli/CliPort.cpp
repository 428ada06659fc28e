#include "CliPort.h"

#include "AdapterCables.h"
#include "Burner.h"
#include "PartSettings.h"
#include "Profile.h"

#include <optional>

bool CCliPort::SetUp(const CCliOptions& options, const CProfile& profile, CBurner& burner, std::string& strError)
{
    std::optional<std::string> strFtdi = options.strPinPort;
    std::optional<std::string> strGpio = options.strGpioChip;
    if (!options.nPort && !strFtdi && !strGpio)
    {
        const std::string strStored = profile.GetProfileString(CProfile::kSection, CProfile::kPinPort, "");
        CFtdiAddress address;
        if (CFtdiAddress::Parse(strStored, address))
            strFtdi = strStored;
        else if (CGpioPort::ParseName(strStored))
            strGpio = strStored;
        else if (!strStored.empty())
        {
            strError = std::string(CProfile::kPinPort) + " \"" + strStored + "\" in " + profile.Path() +
                       " names no port: it takes ftdi, ftdi:SERIAL or gpiochipN (or give --port).";
            return false;
        }
    }
    PortKind kind = PortKind::Parallel;
    const CPortLines* pLines = &kParallelPortLines;
    if (strFtdi)
    {
        CFtdiAddress address;
        CFtdiAddress::Parse(*strFtdi, address);
        m_pFtdi = std::make_unique<CFtdiPort>(address);
        burner.UsePinPort(m_pFtdi.get());
        kind = PortKind::Ftdi;
        pLines = &kFtdiPortLines;
        m_strPortName = "the FTDI adapter " + *strFtdi;
    }
    else if (strGpio)
    {
        m_pGpio = std::make_unique<CGpioPort>(*strGpio);
        burner.UsePinPort(m_pGpio.get());
        kind = PortKind::Gpio;
        pLines = &kGpioPortLines;
        m_strPortName = "the GPIO chip " + *strGpio;
    }
    m_pLines = pLines;
    if (options.strCableText)
    {
        if (CCustomCable::IsCustom(*options.strCableText))
        {
            if (!CCustomCable::Parse(*options.strCableText, *pLines, m_pCustomCable, strError))
                return false;
            burner.SetCable(m_pCustomCable->Cable(), ChoiceSource::User);
        }
        else
            burner.SetCable(*Cable::FindAny(*options.strCableText), ChoiceSource::User);
    }
    else if (!options.cable && !options.bCableAuto &&
             ReadCustomCable(profile, *pLines, m_pCustomCable, strError))
        burner.SetCable(m_pCustomCable->Cable(), ChoiceSource::Profile);
    else if (!strError.empty())
        return false;
    else if (kind != PortKind::Parallel && burner.Link().m_cableSource == ChoiceSource::Default)
    {
        // Nothing chose a cable: the port's kind has its own default.
        for (const CCable& cable : kAdapterCables)
        {
            if (cable.kind == kind)
            {
                burner.SetCable(cable, ChoiceSource::Default);
                break;
            }
        }
    }
    strError = Cable::FitsPort(*burner.Link().m_pCable, kind);
    if (m_pGpio)
    {
        const CCable& cable = *burner.Link().m_pCable;
        m_pGpio->SetLines(cable.sck.Bit() | cable.mosi.Bit() | cable.reset.Bit(), cable.miso.Bit());
    }
    return strError.empty();
}

std::string CCliPort::PortName() const
{
    return m_strPortName;
}

std::string PortList()
{
    std::string strList = "1, 2, 3      the parallel ports LPT1, LPT2 and LPT3\n";
    std::string strError;
    const std::vector<std::string> adapters = CFtdiPort::List(strError);
    for (const std::string& strAdapter : adapters)
        strList += strAdapter + "\n";
    if (adapters.empty())
        strList += strError.empty() ? "(no FTDI adapter found)\n" : strError + "\n";
    const std::vector<std::string> chips = CGpioPort::List();
    for (const std::string& strChip : chips)
        strList += strChip + "\n";
    if (chips.empty())
        strList += "(no GPIO chip found)\n";
    return strList;
}
