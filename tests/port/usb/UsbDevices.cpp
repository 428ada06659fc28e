// The programmers on the emulated bus: a USBasp or a USBtinyISP each, the
// simulated chip on the ISP lines of the first, the faults, and the time each
// control transfer takes. Their firmware is UsbaspModel.cpp and UsbtinyModel.cpp.

#include "UsbDevices.h"

#include "ChipTimingReport.h"
#include "EmulatedWiring.h"
#include "PortBackend.h"
#include "SimulatedChip.h"
#include "UsbFirmware.h"
#include "UsbFirmwareModels.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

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

enum class Kind { Usbasp, UsbaspOld, Usbtiny };
enum class Fault { None, Absent, Denied, Busy, Vanish, OldFirmware };

struct CDevice
{
    Kind kind = Kind::Usbasp;
    CDeviceFacts facts;
    bool bPresent = true;
    bool bOpen = false;
    bool bChip = false;  // the simulated chip hangs on its ISP lines

    CUsbaspState usbasp;
    CUsbtinyState usbtiny;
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
        m_nTransfers = m_nOpens = m_nAfterGone = 0;
        m_requests.clear();
        m_lines.ClearCounts();
        m_lines.ClearWrite();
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
        if (m_requests.size() < kMaxRequests)
            m_requests.push_back({byRequest, (byType & 0x80) != 0, nValue, nIndex, nLength});
        if (nDevice < m_devices.size() && !m_devices[nDevice].bPresent)
            ++m_nAfterGone;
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
        m_lines.Attach(device.bChip);
        const int nDone = device.kind == Kind::Usbtiny
                              ? UsbtinyRequest(m_lines, device.usbtiny, byRequest, nValue, nIndex, pData, nLength, bIn)
                              : UsbaspRequest(m_lines, device.usbasp, byRequest, nValue, nIndex, pData, nLength, bIn);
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
        state.bConnected = m_lines.Driven();
        state.nSckHz = static_cast<unsigned long>(m_lines.SckHz());
        state.nIspBytes = m_lines.Bytes();
        state.nViolations = m_chip.ViolationCount();
        state.nShortestPhaseNs = m_chip.ShortestSckPhaseNs();
        state.nNowNs = m_time.NowNs();
        state.nAfterGone = m_nAfterGone;
    }

    unsigned long Requests(KorvexUsbEmulRequest* pRequests, unsigned long nMax) const
    {
        for (unsigned long i = 0; i < nMax && i < m_requests.size(); ++i)
            pRequests[i] = m_requests[i];
        return static_cast<unsigned long>(m_requests.size());
    }

    void AtExit()
    {
        Release();
        FlushChip();
        if (EnvironmentNumber("KORVEX_USB_EMUL_REPORT", 0) != 0)
        {
            std::fprintf(stderr, "korvex usb emulation: %lu control transfers, SCK %lld Hz", m_nTransfers,
                         m_lines.SckHz());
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
            device.usbasp.bOldFirmware = device.bChip && m_fault == Fault::OldFirmware;
            device.usbasp.bSlowJumper = m_bSlowJumper;
            nNextAddress = device.facts.nAddress + 1u;
            m_devices.push_back(device);
        }
    }

    void Release()
    {
        for (const CDevice& device : m_devices)
            if (device.bChip)
            {
                m_lines.Attach(true);
                m_lines.Release();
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
    CIspLines m_lines{m_chip, m_time};
    Fault m_fault = Fault::None;
    unsigned long m_nVanishAfter = 0;
    bool m_bSlowJumper = false;
    long long m_nTransferNs = 0;
    unsigned long m_nTransfers = 0;
    unsigned long m_nOpens = 0;
    unsigned long m_nAfterGone = 0;
    // The requests asked, for the tests; a long run keeps its first ones.
    static constexpr std::size_t kMaxRequests = 1 << 20;
    std::vector<KorvexUsbEmulRequest> m_requests;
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

unsigned long Requests(KorvexUsbEmulRequest* pRequests, unsigned long nMax)
{
    return Bus().Requests(pRequests, nMax);
}

void Reset()
{
    Bus().Reset();
}
}  // namespace UsbEmulation
