#include "Programmers.h"

#include "ArduinoIspPort.h"
#include "ArduinoIspProgrammer.h"
#include "Avr109Bootloader.h"
#include "BootloaderPort.h"
#include "PortCatalog.h"
#include "SerialLink.h"
#include "Stk500v1Bootloader.h"
#include "Stk500v2Bootloader.h"
#include "UsbaspProgrammer.h"
#include "UpdiPort.h"
#include "UpdiProgrammer.h"
#include "UsbtinyProgrammer.h"

std::unique_ptr<CProgrammer> BuildProgrammer(const std::string& strPort, const CSerialLink& settings, CSleep& sleep,
                                             CPanel& panel)
{
    const CPortKind* pKind = PortCatalog::KindOf(strPort);
    if (!pKind || !pKind->bFixedWiring)
        return nullptr;
    switch (pKind->kind)
    {
    case PortKind::Usbasp:
        return std::make_unique<CUsbaspProgrammer>(CUsbaspLink::Which(strPort), settings, sleep, panel);
    case PortKind::Usbtiny:
        return std::make_unique<CUsbtinyProgrammer>(CUsbtinyLink::Which(strPort), settings, sleep, panel);
    case PortKind::Arduino:
    {
        std::string strDevice;
        unsigned nBaud = BootloaderPort::kDefaultBaud;
        BootloaderPort::Parse(strPort, strDevice, nBaud);
        return std::make_unique<CStk500v1Bootloader>(strDevice, nBaud, settings.m_pPart);
    }
    case PortKind::Wiring:
    {
        std::string strDevice;
        unsigned nBaud = BootloaderPort::kWiringDefaultBaud;
        BootloaderPort::Parse(strPort, BootloaderPort::kWiringPrefix, nBaud, strDevice, nBaud);
        return std::make_unique<CStk500v2Bootloader>(strDevice, nBaud, settings.m_pPart);
    }
    case PortKind::Avr109:
    {
        std::string strDevice;
        unsigned nBaud = BootloaderPort::kAvr109DefaultBaud;
        BootloaderPort::Parse(strPort, BootloaderPort::kAvr109Prefix, nBaud, strDevice, nBaud);
        return std::make_unique<CAvr109Bootloader>(strDevice, nBaud, settings.m_pPart, panel);
    }
    case PortKind::ArduinoIsp:
    {
        std::string strDevice;
        unsigned nBaud = ArduinoIspPort::kDefaultBaud;
        ArduinoIspPort::Parse(strPort, strDevice, nBaud);
        return std::make_unique<CArduinoIspProgrammer>(strDevice, nBaud, settings, sleep, panel);
    }
    case PortKind::Updi:
    {
        std::string strDevice;
        unsigned nBaud = UpdiPort::kDefaultBaud;
        UpdiPort::Parse(strPort, strDevice, nBaud);
        return std::make_unique<CUpdiProgrammer>(strDevice, nBaud);
    }
    case PortKind::Parallel:
    case PortKind::Ftdi:
    case PortKind::Gpio:
        break;
    }
    return nullptr;
}
