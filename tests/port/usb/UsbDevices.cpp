// The programmers on the emulated bus: a USBasp or a USBtinyISP each, the
// simulated chip on the ISP lines of the first, their firmware's answers to
// its vendor control transfers, and the time it all takes.

#include "UsbDevices.h"

#include "ChipTimingReport.h"
#include "EmulatedWiring.h"
#include "PortBackend.h"
#include "SimulatedChip.h"
#include "TimeSource.h"
#include "UsbFirmware.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <time.h>

namespace UsbEmulation
{
namespace
{
long long EnvironmentNumber(const char* pszName, long long nDefault)
{
    const char* psz = std::getenv(pszName);
    return psz && *psz ? std::atoll(psz) : nDefault;
}

std::string EnvironmentText(const char* pszName, const char* pszDefault)
{
    const char* psz = std::getenv(pszName);
    return psz && *psz ? psz : pszDefault;
}

// The programmer's time: each SCK phase and firmware wait, each transfer its
// modelled time, never behind the steady clock. The chip reads it.
class CAdapterTime : public CTimeSource
{
public:
    long long NowNs() override { return m_nNowNs; }
    void Spend(long long nNanoseconds) override { m_nNowNs += nNanoseconds > 0 ? nNanoseconds : 0; }
    void CatchUp()
    {
        const long long nSteady = CSteadyTime::MonotonicNs();
        if (nSteady > m_nNowNs)
            m_nNowNs = nSteady;
    }
    // The host waits for the answer until the device is done.
    void WaitFor(long long nTransferNs)
    {
        m_nNowNs += nTransferNs;
        const long long nLeft = m_nNowNs - CSteadyTime::MonotonicNs();
        if (nLeft > 0)
        {
            timespec wait{static_cast<time_t>(nLeft / 1'000'000'000), static_cast<long>(nLeft % 1'000'000'000)};
            nanosleep(&wait, nullptr);
        }
    }

private:
    long long m_nNowNs = 0;
};

enum class Kind { Usbasp, UsbaspOld, Usbtiny };
enum class Fault { None, Absent, Denied, Busy, Vanish, OldFirmware };

struct CDevice
{
    Kind kind = Kind::Usbasp;
    CDeviceFacts facts;
    bool bPresent = true;
    bool bOpen = false;
    bool bChip = false;  // the simulated chip hangs on its ISP lines

    // USBasp
    unsigned char bySckOption = UsbaspFirmware::kSckAuto;
    bool bNewAddressMode = false;
    unsigned long nAddress = 0;
    int nHiAddress = -1;  // the extended address sent last; -1: none since CONNECT
    unsigned nPageSize = 0;
    unsigned nPageCounter = 0;
    unsigned char byBlockFlags = 0;
    // USBtiny
    unsigned nSckPeriodUs = 10;
    unsigned char byPoll1 = 0;
    unsigned char byPoll2 = 0;
};

class CBus
{
public:
    CBus() : m_chip(*EmulatedWiring().pPart)
    {
        m_chip.SetTraceEnabled(false);
        std::string strError;
        if (!EmulatedWiring().strError.empty())
            std::fprintf(stderr, "korvex usb emulation: %s\n", EmulatedWiring().strError.c_str());
        else if (!m_chip.AttachFile(DefaultSimChipPath(), strError))
            std::fprintf(stderr, "korvex usb emulation: %s\n", strError.c_str());
        Reset();
    }

    std::recursive_mutex m_mutex;
    std::vector<CDevice> m_devices;

    void Reset()
    {
        for (CDevice& device : m_devices)
            device.bOpen = false;
        Release();
        m_devices.clear();
        m_nTransfers = m_nOpens = 0;
        m_nIspBytes = 0;
        m_nBusyUntilNs = 0;
        const std::string strFault = EnvironmentText("KORVEX_USB_EMUL_FAULT", "");
        m_fault = Fault::None;
        m_nVanishAfter = 0;
        if (strFault == "absent")
            m_fault = Fault::Absent;
        else if (strFault == "denied")
            m_fault = Fault::Denied;
        else if (strFault == "busy")
            m_fault = Fault::Busy;
        else if (strFault == "oldfirmware")
            m_fault = Fault::OldFirmware;
        else if (strFault.rfind("vanish:", 0) == 0)
        {
            m_fault = Fault::Vanish;
            m_nVanishAfter = std::strtoul(strFault.c_str() + 7, nullptr, 10);
        }
        else if (!strFault.empty())
            std::fprintf(stderr, "korvex usb emulation: unknown KORVEX_USB_EMUL_FAULT \"%s\"\n", strFault.c_str());
        m_bSlowJumper = EnvironmentText("KORVEX_USB_EMUL_JUMPER", "") == "slow";
        m_nTransferNs = EnvironmentNumber("KORVEX_USB_EMUL_TRANSFER_US", 1000) * 1000;
        if (m_fault != Fault::Absent)
            ParseDevices(EnvironmentText("KORVEX_USB_EMUL_DEVICES", "usbasp"));
        m_time.CatchUp();
        m_chip.KeepTime(&m_time, static_cast<unsigned>(EnvironmentNumber("KORVEXBURNER_SIM_CLOCK_KHZ", 0)));
    }

    Failure Open(std::size_t nDevice)
    {
        if (!Present(nDevice))
            return Failure::NoDevice;
        if (m_fault == Fault::Denied)
            return Failure::Access;
        m_devices[nDevice].bOpen = true;
        ++m_nOpens;
        return Failure::None;
    }

    void Close(std::size_t nDevice)
    {
        if (nDevice < m_devices.size())
            m_devices[nDevice].bOpen = false;
    }

    Failure Claim(std::size_t nDevice)
    {
        if (!Present(nDevice))
            return Failure::NoDevice;
        return m_fault == Fault::Busy ? Failure::Busy : Failure::None;
    }

    bool Present(std::size_t nDevice) const { return nDevice < m_devices.size() && m_devices[nDevice].bPresent; }

    int Control(std::size_t nDevice, std::uint8_t byType, std::uint8_t byRequest, std::uint16_t nValue,
                std::uint16_t nIndex, unsigned char* pData, std::uint16_t nLength, Failure& failure)
    {
        failure = Failure::None;
        if (!Present(nDevice) || !m_devices[nDevice].bOpen)
            return failure = Failure::NoDevice, -1;
        CDevice& device = m_devices[nDevice];
        if (m_fault == Fault::Vanish && device.bChip && m_nTransfers >= m_nVanishAfter)
        {
            // Unplugged: its lines go with it, and the chip runs again.
            device.bPresent = false;
            Release();
            return failure = Failure::NoDevice, -1;
        }
        ++m_nTransfers;
        m_time.CatchUp();
        const bool bIn = (byType & 0x80) != 0;
        int nDone = 0;
        if (device.kind == Kind::Usbtiny)
            nDone = Usbtiny(device, byRequest, nValue, nIndex, pData, nLength, bIn);
        else
            nDone = Usbasp(device, byRequest, nValue, nIndex, pData, nLength, bIn);
        m_time.WaitFor(m_nTransferNs);
        return std::min<int>(nDone, nLength);
    }

    bool String(std::size_t nDevice, int nIndex, std::string& str) const
    {
        if (!Present(nDevice))
            return false;
        const CDeviceFacts& facts = m_devices[nDevice].facts;
        str = nIndex == 1 ? facts.strManufacturer : nIndex == 2 ? facts.strProduct : nIndex == 3 ? facts.strSerial : "";
        return !str.empty();
    }

    void State(KorvexUsbEmulState& state)
    {
        state.nTransfers = m_nTransfers;
        state.nOpens = m_nOpens;
        state.bConnected = m_bDriven;
        state.nSckHz = static_cast<unsigned long>(m_nSckHz);
        state.nIspBytes = m_nIspBytes;
        state.nViolations = m_chip.ViolationCount();
        state.nShortestPhaseNs = m_chip.ShortestSckPhaseNs();
        state.nNowNs = m_time.NowNs();
    }

    void AtExit()
    {
        Release();
        FlushChip();
        if (EnvironmentNumber("KORVEX_USB_EMUL_REPORT", 0) != 0)
        {
            std::fprintf(stderr, "korvex usb emulation: %lu control transfers, SCK %lld Hz", m_nTransfers, m_nSckHz);
            ReportChipTiming(m_chip, "korvex usb emulation");
            std::fprintf(stderr, "\n");
        }
    }

private:
    void ParseDevices(const std::string& strList)
    {
        std::size_t nStart = 0;
        unsigned nNextAddress = 2;
        while (nStart <= strList.size())
        {
            std::size_t nEnd = strList.find(',', nStart);
            if (nEnd == std::string::npos)
                nEnd = strList.size();
            std::string strEntry = strList.substr(nStart, nEnd - nStart);
            nStart = nEnd + 1;
            if (strEntry.empty())
                continue;
            CDevice device;
            device.facts.nBus = 1;
            device.facts.nAddress = static_cast<std::uint8_t>(nNextAddress);
            if (const std::size_t nAt = strEntry.find('@'); nAt != std::string::npos)
            {
                unsigned nBus = 0, nAddress = 0;
                if (std::sscanf(strEntry.c_str() + nAt + 1, "%u:%u", &nBus, &nAddress) == 2)
                {
                    device.facts.nBus = static_cast<std::uint8_t>(nBus);
                    device.facts.nAddress = static_cast<std::uint8_t>(nAddress);
                }
                strEntry.resize(nAt);
            }
            if (const std::size_t nColon = strEntry.find(':'); nColon != std::string::npos)
            {
                device.facts.strSerial = strEntry.substr(nColon + 1);
                strEntry.resize(nColon);
            }
            if (strEntry == "usbasp" || strEntry == "usbasp-old")
            {
                device.kind = strEntry == "usbasp" ? Kind::Usbasp : Kind::UsbaspOld;
                device.facts.nVendor = strEntry == "usbasp" ? UsbaspFirmware::kVendor : UsbaspFirmware::kOldVendor;
                device.facts.nProduct = strEntry == "usbasp" ? UsbaspFirmware::kProduct : UsbaspFirmware::kOldProduct;
                device.facts.nRelease = 0x0104;
                device.facts.strManufacturer = UsbaspFirmware::kManufacturer;
                device.facts.strProduct = UsbaspFirmware::kProductName;
            }
            else if (strEntry == "usbtiny")
            {
                device.kind = Kind::Usbtiny;
                device.facts.nVendor = UsbtinyFirmware::kVendor;
                device.facts.nProduct = UsbtinyFirmware::kProduct;
                device.facts.nRelease = 0x0104;
                device.facts.strProduct = UsbtinyFirmware::kProductName;
            }
            else
            {
                std::fprintf(stderr, "korvex usb emulation: unknown programmer \"%s\" in KORVEX_USB_EMUL_DEVICES\n",
                             strEntry.c_str());
                continue;
            }
            device.bChip = m_devices.empty();
            nNextAddress = device.facts.nAddress + 1u;
            m_devices.push_back(device);
        }
    }

    bool OldFirmware(const CDevice& device) const { return device.bChip && m_fault == Fault::OldFirmware; }

    // The ISP lines. Released (as at power-up), the target's pull-up holds
    // RESET high and the chip runs.
    void Drive(bool bSck, bool bMosi, bool bReset)
    {
        m_bDriven = true;
        m_bSck = bSck;
        m_bMosi = bMosi;
        m_bReset = bReset;
        m_chip.SetPins(bSck, bMosi, bReset);
    }

    void Release()
    {
        m_bDriven = false;
        m_chip.SetPins(false, false, true);
    }

    bool ChipOn(const CDevice& device) const { return device.bChip && m_bDriven; }

    // One byte on the ISP lines, MSB first, each SCK phase nPhaseNs: MOSI is
    // set and MISO sampled while SCK is low, the chip takes the bit as SCK
    // rises. A device without the chip reads the line's pull-up.
    std::uint8_t Clock(const CDevice& device, std::uint8_t byOut)
    {
        const long long nPhaseNs = PhaseNs(device);
        std::uint8_t byIn = 0;
        for (int nBit = 7; nBit >= 0; --nBit)
        {
            const bool bMosi = ((byOut >> nBit) & 1) != 0;
            if (ChipOn(device))
                Drive(false, bMosi, m_bReset);
            m_time.Spend(nPhaseNs);
            const bool bMiso = ChipOn(device) ? m_chip.GetMiso() : true;
            byIn = static_cast<std::uint8_t>(byIn << 1 | (bMiso ? 1 : 0));
            if (ChipOn(device))
                Drive(true, bMosi, m_bReset);
            m_time.Spend(nPhaseNs);
        }
        if (ChipOn(device))
            Drive(false, m_bMosi, m_bReset);
        ++m_nIspBytes;
        return byIn;
    }

    void Instruction(const CDevice& device, const std::uint8_t* pbyOut, std::uint8_t* pbyIn)
    {
        for (int i = 0; i < 4; ++i)
            pbyIn[i] = Clock(device, pbyOut[i]);
    }

    std::uint8_t Instruction(const CDevice& device, std::uint8_t by0, std::uint8_t by1, std::uint8_t by2,
                             std::uint8_t by3)
    {
        const std::uint8_t abyOut[4] = {by0, by1, by2, by3};
        std::uint8_t abyIn[4] = {};
        Instruction(device, abyOut, abyIn);
        return abyIn[3];
    }

    // A read that polls a write the firmware started: silicon answers 0xFF
    // until the write is done (data polling), which the simulated chip keeps
    // to the parts that document it; the firmware's polls are answered so
    // here on every part, in the time they take.
    bool PollWhileBusy(const CDevice& device)
    {
        if (m_time.NowNs() >= m_nBusyUntilNs)
            return false;
        m_time.Spend(32 * PhaseNs(device) * 2);
        return true;
    }

    void StartWrite(unsigned nMicroseconds) { m_nBusyUntilNs = m_time.NowNs() + nMicroseconds * 1000LL; }

    long long PhaseNs(const CDevice& device)
    {
        if (device.kind == Kind::Usbtiny)
        {
            m_nSckHz = 1'000'000 / std::max(device.nSckPeriodUs, 1u);
            return std::max(device.nSckPeriodUs, 1u) * 500LL;
        }
        m_nSckHz = static_cast<long long>(UsbaspFirmware::kSckHz[device.bySckOption]);
        return 500'000'000LL / m_nSckHz;  // half a period
    }

    // ---- USBasp ----

    // The flash's 128 KB half for the instructions that follow, sent when it changes.
    void UsbaspUpdateExtended(CDevice& device, unsigned long nAddress)
    {
        const int nHi = static_cast<int>((nAddress >> 17) & 0xFF);
        if (device.nHiAddress != nHi)
        {
            device.nHiAddress = nHi;
            Instruction(device, 0x4D, 0x00, static_cast<std::uint8_t>(nHi), 0x00);
        }
    }

    std::uint8_t UsbaspReadFlash(CDevice& device, unsigned long nAddress)
    {
        UsbaspUpdateExtended(device, nAddress);
        return Instruction(device, static_cast<std::uint8_t>(0x20 | ((nAddress & 1) << 3)),
                           static_cast<std::uint8_t>(nAddress >> 9), static_cast<std::uint8_t>(nAddress >> 1), 0);
    }

    void UsbaspFlushPage(CDevice& device, unsigned long nAddress, std::uint8_t byPoll)
    {
        UsbaspUpdateExtended(device, nAddress);
        Instruction(device, 0x4C, static_cast<std::uint8_t>(nAddress >> 9), static_cast<std::uint8_t>(nAddress >> 1), 0);
        StartWrite(m_chip.Part().timing.nWritePageUs);
        if (byPoll == 0xFF)
        {
            m_time.Spend(15 * UsbaspFirmware::kClockWaitNs);
            return;
        }
        // Polls the last byte written until it reads back, for about 10 ms.
        const long long nGiveUpNs = m_time.NowNs() + 30 * UsbaspFirmware::kClockWaitNs;
        while (m_time.NowNs() < nGiveUpNs)
            if (!PollWhileBusy(device) && UsbaspReadFlash(device, nAddress) != 0xFF)
                return;
    }

    int Usbasp(CDevice& device, std::uint8_t byRequest, std::uint16_t nValue, std::uint16_t nIndex,
               unsigned char* pData, std::uint16_t nLength, bool bIn)
    {
        using namespace UsbaspFirmware;
        const bool bOld = OldFirmware(device);
        switch (byRequest)
        {
        case kConnect:
            device.bNewAddressMode = false;
            if (bOld || m_bSlowJumper)
                device.bySckOption = m_bSlowJumper ? kSck8Khz : kSckAuto;
            // A positive RESET pulse with SCK low brings the chip into step.
            if (device.bChip)
            {
                Drive(false, false, false);
                m_time.Spend(kClockWaitNs);
                Drive(false, false, true);
                m_time.Spend(kClockWaitNs);
                Drive(false, false, false);
            }
            device.nHiAddress = -1;
            PhaseNs(device);
            return 0;
        case kDisconnect:
            if (device.bChip)
                Release();
            return 0;
        case kTransmit: {
            if (!bIn || nLength < 4)
                return 0;
            const std::uint8_t abyOut[4] = {static_cast<std::uint8_t>(nValue), static_cast<std::uint8_t>(nValue >> 8),
                                            static_cast<std::uint8_t>(nIndex), static_cast<std::uint8_t>(nIndex >> 8)};
            Instruction(device, abyOut, pData);
            return 4;
        }
        case kEnableProg: {
            std::uint8_t byResult = 1;
            for (int nTry = 0; nTry < kEnableTries && byResult; ++nTry)
            {
                std::uint8_t abyIn[4] = {};
                const std::uint8_t abyOut[4] = {0xAC, 0x53, 0x00, 0x00};
                Instruction(device, abyOut, abyIn);
                if (abyIn[2] == 0x53)
                    byResult = 0;
                else if (ChipOn(device))
                {
                    // Out of step: one SCK pulse shifts the chip's bit count.
                    Drive(true, false, m_bReset);
                    m_time.Spend(PhaseNs(device));
                    Drive(false, false, m_bReset);
                    m_time.Spend(PhaseNs(device));
                }
            }
            if (nLength >= 1)
                pData[0] = byResult;
            return 1;
        }
        case kReadFlash:
        case kReadEeprom:
            if (!bIn)
                return 0;
            if (!device.bNewAddressMode)
                device.nAddress = nValue;
            for (std::uint16_t i = 0; i < nLength; ++i, ++device.nAddress)
                pData[i] = byRequest == kReadFlash
                               ? UsbaspReadFlash(device, device.nAddress)
                               : Instruction(device, 0xA0, static_cast<std::uint8_t>(device.nAddress >> 8),
                                             static_cast<std::uint8_t>(device.nAddress), 0);
            return nLength;
        case kWriteFlash:
        case kWriteEeprom:
            if (bIn)
                return 0;
            if (!device.bNewAddressMode)
                device.nAddress = nValue;
            device.nPageSize = 0;
            device.byBlockFlags = 0;
            if (byRequest == kWriteFlash)
            {
                device.nPageSize = (nIndex & 0xFFu) | (((nIndex >> 8) & 0xF0u) << 4);
                device.byBlockFlags = static_cast<unsigned char>((nIndex >> 8) & 0x0F);
                if (device.byBlockFlags & kBlockFirst)
                    device.nPageCounter = device.nPageSize;
            }
            for (std::uint16_t i = 0; i < nLength; ++i)
            {
                UsbaspWriteByte(device, byRequest, pData[i], i + 1u == nLength);
                ++device.nAddress;
            }
            return nLength;
        case kSetLongAddress:
            if (bOld)
                return 0;
            device.bNewAddressMode = true;
            device.nAddress = nValue | static_cast<unsigned long>(nIndex) << 16;
            return 0;
        case kSetIspSck:
            if (bOld)
                return 0;
            device.bySckOption = (nValue & 0xFF) < std::size(kSckHz) ? static_cast<unsigned char>(nValue) : kSckAuto;
            if (nLength >= 1)
                pData[0] = 0;
            return 1;
        case kGetCapabilities:
            if (bOld || nLength < 4)
                return 0;
            pData[0] = static_cast<unsigned char>(kCapTpi);
            pData[1] = pData[2] = pData[3] = 0;
            return 4;
        default:
            return 0;
        }
    }

    void UsbaspWriteByte(CDevice& device, std::uint8_t byRequest, std::uint8_t byData, bool bLastOfTransfer)
    {
        using namespace UsbaspFirmware;
        const unsigned long nAddress = device.nAddress;
        if (byRequest == kWriteEeprom)
        {
            Instruction(device, 0xC0, static_cast<std::uint8_t>(nAddress >> 8), static_cast<std::uint8_t>(nAddress),
                        byData);
            StartWrite(m_chip.Part().timing.nWriteEepromUs);
            m_time.Spend(30 * kClockWaitNs);
        }
        else
        {
            UsbaspUpdateExtended(device, nAddress);
            Instruction(device, static_cast<std::uint8_t>(0x40 | ((nAddress & 1) << 3)),
                        static_cast<std::uint8_t>(nAddress >> 9), static_cast<std::uint8_t>(nAddress >> 1), byData);
            if (device.nPageSize == 0)
            {
                // Byte by byte, on parts without a page: written as loaded.
                StartWrite(m_chip.Part().timing.nWritePageUs);
                m_time.Spend(15 * kClockWaitNs);
            }
            else if (--device.nPageCounter == 0)
            {
                UsbaspFlushPage(device, nAddress, byData);
                device.nPageCounter = device.nPageSize;
            }
        }
        // The last block writes the page it left part-filled.
        if (bLastOfTransfer && byRequest == kWriteFlash && (device.byBlockFlags & kBlockLast) && device.nPageSize &&
            device.nPageCounter != device.nPageSize)
            UsbaspFlushPage(device, nAddress, byData);
    }

    // ---- USBtinyISP ----

    // One byte of a block: the read or write instruction for the address,
    // which counts bytes of the flash (the word's half from bit 0) or EEPROM.
    std::uint8_t UsbtinyByte(CDevice& device, std::uint8_t byOp, unsigned& nAddress, std::uint8_t byData)
    {
        unsigned nA = nAddress++ & 0xFFFF;
        if (byOp & 0x80)
            nA <<= 1;
        const std::uint8_t by0 = static_cast<std::uint8_t>(byOp | ((nA & 1) ? 0x08 : 0));
        return Instruction(device, by0, static_cast<std::uint8_t>(nA >> 9), static_cast<std::uint8_t>(nA >> 1), byData);
    }

    int Usbtiny(CDevice& device, std::uint8_t byRequest, std::uint16_t nValue, std::uint16_t nIndex,
                unsigned char* pData, std::uint16_t nLength, bool bIn)
    {
        using namespace UsbtinyFirmware;
        switch (byRequest)
        {
        case kEcho: {
            const unsigned char abySetup[8] = {static_cast<unsigned char>(bIn ? 0xC0 : 0x40), byRequest,
                                               static_cast<unsigned char>(nValue), static_cast<unsigned char>(nValue >> 8),
                                               static_cast<unsigned char>(nIndex), static_cast<unsigned char>(nIndex >> 8),
                                               static_cast<unsigned char>(nLength),
                                               static_cast<unsigned char>(nLength >> 8)};
            const int n = std::min<int>(nLength, 8);
            std::memcpy(pData, abySetup, static_cast<std::size_t>(n));
            return n;
        }
        case kPowerUp:
            // wValue's low byte: the SCK period in microseconds (0 counts 256,
            // as the firmware's delay loop does); wIndex: the RESET level.
            device.nSckPeriodUs = (nValue & 0xFF) ? (nValue & 0xFF) : 256;
            if (device.bChip)
                Drive(false, false, (nIndex & 0xFF) != 0);
            PhaseNs(device);
            return 0;
        case kPowerDown:
            if (device.bChip)
                Release();
            return 0;
        case kSpi: {
            if (!bIn || nLength < 4)
                return 0;
            const std::uint8_t abyOut[4] = {static_cast<std::uint8_t>(nValue), static_cast<std::uint8_t>(nValue >> 8),
                                            static_cast<std::uint8_t>(nIndex), static_cast<std::uint8_t>(nIndex >> 8)};
            Instruction(device, abyOut, pData);
            return 4;
        }
        case kPollBytes:
            device.byPoll1 = static_cast<unsigned char>(nValue);
            device.byPoll2 = static_cast<unsigned char>(nValue >> 8);
            return 0;
        case kFlashRead:
        case kEepromRead: {
            if (!bIn)
                return 0;
            unsigned nAddress = nIndex;
            const std::uint8_t byOp = byRequest == kFlashRead ? 0x20 : 0xA0;
            for (std::uint16_t i = 0; i < nLength; ++i)
                pData[i] = UsbtinyByte(device, byOp, nAddress, 0);
            return nLength;
        }
        case kFlashWrite:
        case kEepromWrite: {
            if (bIn)
                return 0;
            unsigned nAddress = nIndex;
            const unsigned nTimeoutUs = nValue;
            const std::uint8_t byOp = byRequest == kFlashWrite ? 0x40 : 0xC0;
            for (std::uint16_t i = 0; i < nLength; ++i)
            {
                const unsigned nThis = nAddress;
                UsbtinyByte(device, byOp, nAddress, pData[i]);
                if (byOp == 0xC0)
                    StartWrite(m_chip.Part().timing.nWriteEepromUs);
                // With a timeout, the byte is read back until it holds its
                // value (and not one of the poll bytes), a poll 32 SCK periods.
                for (unsigned nUs = 0; nUs < nTimeoutUs; nUs += 32 * device.nSckPeriodUs)
                {
                    if (PollWhileBusy(device))
                        continue;
                    unsigned nPoll = nThis;
                    const std::uint8_t byRead = UsbtinyByte(device, byOp ^ 0x60, nPoll, 0);
                    if (byRead == pData[i] && byRead != device.byPoll1 && byRead != device.byPoll2)
                        break;
                }
            }
            return nLength;
        }
        default:
            return 0;
        }
    }

    void FlushChip()
    {
        std::string strError;
        if (!m_chip.Flush(strError))
            std::fprintf(stderr, "korvex usb emulation: %s\n", strError.c_str());
    }

    CSimulatedChip m_chip;
    CAdapterTime m_time;
    Fault m_fault = Fault::None;
    unsigned long m_nVanishAfter = 0;
    bool m_bSlowJumper = false;
    long long m_nTransferNs = 0;
    unsigned long m_nTransfers = 0;
    unsigned long m_nOpens = 0;
    unsigned long long m_nIspBytes = 0;
    long long m_nSckHz = 0;
    long long m_nBusyUntilNs = 0;
    bool m_bDriven = false;
    bool m_bSck = false;
    bool m_bMosi = false;
    bool m_bReset = true;
};

CBus* g_pBus = nullptr;
std::mutex g_initMutex;

void AtExit()
{
    std::lock_guard<std::recursive_mutex> lock(g_pBus->m_mutex);
    g_pBus->AtExit();
}

CBus& Bus()
{
    std::lock_guard<std::mutex> lock(g_initMutex);
    if (!g_pBus)
    {
        g_pBus = new CBus;
        std::atexit(AtExit);
    }
    return *g_pBus;
}
}  // namespace

std::recursive_mutex& Mutex()
{
    return Bus().m_mutex;
}

std::size_t DeviceCount()
{
    const auto& devices = Bus().m_devices;
    return static_cast<std::size_t>(
        std::count_if(devices.begin(), devices.end(), [](const CDevice& device) { return device.bPresent; }));
}

std::size_t PresentDevice(std::size_t nIndex)
{
    const auto& devices = Bus().m_devices;
    for (std::size_t i = 0; i < devices.size(); ++i)
        if (devices[i].bPresent && nIndex-- == 0)
            return i;
    return devices.size();
}

bool Present(std::size_t nDevice)
{
    return Bus().Present(nDevice);
}

const CDeviceFacts& Facts(std::size_t nDevice)
{
    return Bus().m_devices.at(nDevice).facts;
}

Failure Open(std::size_t nDevice)
{
    return Bus().Open(nDevice);
}

void Close(std::size_t nDevice)
{
    Bus().Close(nDevice);
}

Failure Claim(std::size_t nDevice)
{
    return Bus().Claim(nDevice);
}

int Control(std::size_t nDevice, std::uint8_t byRequestType, std::uint8_t byRequest, std::uint16_t nValue,
            std::uint16_t nIndex, unsigned char* pData, std::uint16_t nLength, Failure& failure)
{
    return Bus().Control(nDevice, byRequestType, byRequest, nValue, nIndex, pData, nLength, failure);
}

bool String(std::size_t nDevice, int nIndex, std::string& str)
{
    return Bus().String(nDevice, nIndex, str);
}

void State(KorvexUsbEmulState& state)
{
    Bus().State(state);
}

void Reset()
{
    Bus().Reset();
}
}  // namespace UsbEmulation
