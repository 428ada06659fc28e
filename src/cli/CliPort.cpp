#include "CliPort.h"

#include "AdapterCables.h"
#include "Burner.h"

bool CCliPort::SetUp(const CCliOptions& options, CBurner& burner, std::string& strError)
{
    PortKind kind = PortKind::Parallel;
    const CPortLines* pLines = &kParallelPortLines;
    if (options.strPinPort)
    {
        CFtdiAddress address;
        CFtdiAddress::Parse(*options.strPinPort, address);
        m_pFtdi = std::make_unique<CFtdiPort>(address);
        burner.UsePinPort(m_pFtdi.get());
        kind = PortKind::Ftdi;
        pLines = &kFtdiPortLines;
    }
    else if (options.strGpioChip)
    {
        m_pGpio = std::make_unique<CGpioPort>(*options.strGpioChip);
        burner.UsePinPort(m_pGpio.get());
        kind = PortKind::Gpio;
        pLines = &kGpioPortLines;
    }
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
    else if (kind != PortKind::Parallel && !options.cable && burner.m_pCable->kind != kind)
    {
        // The profile's cable is for the parallel port: it stays there.
        for (const CCable& cable : kAdapterCables)
        {
            if (cable.kind == kind)
            {
                burner.SetCable(cable, ChoiceSource::Default);
                break;
            }
        }
    }
    strError = Cable::FitsPort(*burner.m_pCable, kind);
    if (m_pGpio)
    {
        const CCable& cable = *burner.m_pCable;
        m_pGpio->SetLines(cable.sck.Bit() | cable.mosi.Bit() | cable.reset.Bit(), cable.miso.Bit());
    }
    return strError.empty();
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
