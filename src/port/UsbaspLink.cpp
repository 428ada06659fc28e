#include "UsbaspLink.h"

#include "CustomCable.h"
#include "PortKind.h"
#include "UsbFirmware.h"

#include <algorithm>
#include <iterator>

namespace Fw = UsbaspFirmware;

namespace
{
// The texts of the link.
namespace Texts
{
std::string TooSlow(long long nPhaseLimitNs)
{
    return "The chip's clock is too slow for the USBasp's slowest SCK (500 Hz): an SCK phase must last more than " +
           std::to_string(nPhaseLimitNs) + " ns.";
}

constexpr const char* kOldFirmware =
    "This USBasp's firmware refuses to set the SCK (it is older than SETISPSCK) and clocks at its own speed, "
    "375 kHz on most: too fast for a chip running below 1.5 MHz, such as a new one at 1 MHz. Set the "
    "programmer's slow-clock jumper (JP3 on most boards) or update its firmware.";
constexpr const char* kNoLongAddress =
    "This USBasp's firmware is too old to reach past 64 KB of flash: update its firmware.";
constexpr const char* kPageStart = "A USBasp flash write starts at a page of at most 4095 bytes.";

std::string Short(const char* pszWhat, std::size_t nWanted, int nGot)
{
    return std::string("The USBasp answered ") + pszWhat + " of " + std::to_string(nWanted) + " bytes with " +
           std::to_string(nGot) + ".";
}
}  // namespace Texts
}  // namespace

std::vector<CUsbId> CUsbaspLink::Ids()
{
    return {{Fw::kVendor, Fw::kProduct, false}, {Fw::kOldVendor, Fw::kOldProduct, true}};
}

bool CUsbaspLink::SetSck(long long nSckPhaseLimitNs, std::string& strError)
{
    std::uint8_t abyCaps[4] = {};
    const int nCaps = m_device.ControlIn(Fw::kGetCapabilities, 0, 0, abyCaps, sizeof abyCaps, strError);
    if (nCaps < 0)
        return false;
    const std::uint32_t nCaps32 = nCaps == 4 ? (abyCaps[0] | abyCaps[1] << 8 | abyCaps[2] << 16 |
                                                static_cast<std::uint32_t>(abyCaps[3]) << 24)
                                             : 0;
    std::uint8_t byOption = Fw::kSckAuto;
    if (nSckPhaseLimitNs > 0)
    {
        // The options from the fastest down; 13 only where the firmware has it.
        const std::uint8_t abyOrder[] = {13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
        bool bFound = false;
        for (std::uint8_t byTry : abyOrder)
        {
            if (byTry == Fw::kSck3Mhz && !(nCaps32 & Fw::kCap3Mhz))
                continue;
            if (500'000'000LL / static_cast<long long>(Fw::kSckHz[byTry]) > nSckPhaseLimitNs)
            {
                byOption = byTry;
                bFound = true;
                break;
            }
        }
        if (!bFound)
        {
            strError = Texts::TooSlow(nSckPhaseLimitNs);
            return false;
        }
    }
    std::uint8_t byAnswer = 0xFF;
    const int nSet = m_device.ControlIn(Fw::kSetIspSck, byOption, 0, &byAnswer, 4, strError);
    if (nSet < 0)
        return false;
    m_bSckRefused = nSet != 1 || byAnswer != 0;
    m_nSckHz = m_bSckRefused || byOption == Fw::kSckAuto ? 0 : Fw::kSckHz[byOption];
    return true;
}

std::string CUsbaspLink::SckNote() const
{
    if (!m_bSckRefused)
        return "";
    return Texts::kOldFirmware;
}

bool CUsbaspLink::Connect(std::string& strError)
{
    std::uint8_t abyIgnored[4];
    m_bLongAddress = false;
    return m_device.ControlIn(Fw::kConnect, 0, 0, abyIgnored, sizeof abyIgnored, strError) >= 0;
}

bool CUsbaspLink::EnableProgramming(bool& bAnswered, std::string& strError)
{
    std::uint8_t abyAnswer[4] = {0xFF};
    const int n = m_device.ControlIn(Fw::kEnableProg, 0, 0, abyAnswer, sizeof abyAnswer, strError);
    if (n < 0)
        return false;
    bAnswered = n == 1 && abyAnswer[0] == 0;
    return true;
}

bool CUsbaspLink::Disconnect(std::string& strError)
{
    std::uint8_t abyIgnored[4];
    return m_device.ControlIn(Fw::kDisconnect, 0, 0, abyIgnored, sizeof abyIgnored, strError) >= 0;
}

bool CUsbaspLink::Transmit(const std::uint8_t abyOut[4], std::uint8_t abyIn[4], std::string& strError)
{
    const int n = m_device.ControlIn(Fw::kTransmit, static_cast<std::uint16_t>(abyOut[1] << 8 | abyOut[0]),
                                     static_cast<std::uint16_t>(abyOut[3] << 8 | abyOut[2]), abyIn, 4, strError);
    if (n < 0)
        return false;
    if (n != 4)
    {
        strError = Texts::Short("an instruction", 4, n);
        return false;
    }
    return true;
}

std::size_t CUsbaspLink::BlockBytes() const
{
    return m_nSckHz > 0 && m_nSckHz < kSlowSckHz ? kSlowBlockBytes : kBlockBytes;
}

bool CUsbaspLink::Address(std::uint32_t nAddress, std::string& strError)
{
    if (nAddress <= 0xFFFF && !m_bLongAddress)
        return true;
    if (m_bLongAddress && nAddress == m_nNextAddress)
        return true;
    if (m_bSckRefused)
    {
        strError = Texts::kNoLongAddress;
        return false;
    }
    std::uint8_t abyIgnored[4];
    if (m_device.ControlIn(Fw::kSetLongAddress, static_cast<std::uint16_t>(nAddress),
                           static_cast<std::uint16_t>(nAddress >> 16), abyIgnored, sizeof abyIgnored, strError) < 0)
        return false;
    m_bLongAddress = true;
    return true;
}

bool CUsbaspLink::Read(std::uint8_t byRequest, std::uint32_t nAddress, std::uint8_t* pData, std::size_t nBytes,
                       std::string& strError)
{
    while (nBytes > 0)
    {
        const std::size_t nBlock = std::min(nBytes, BlockBytes());
        if (!Address(nAddress, strError))
            return false;
        const int n = m_device.ControlIn(byRequest, static_cast<std::uint16_t>(nAddress), 0, pData,
                                         static_cast<std::uint16_t>(nBlock), strError);
        if (n < 0)
            return false;
        if (static_cast<std::size_t>(n) != nBlock)
        {
            strError = Texts::Short("a read", nBlock, n);
            return false;
        }
        nAddress += static_cast<std::uint32_t>(nBlock);
        m_nNextAddress = nAddress;
        pData += nBlock;
        nBytes -= nBlock;
    }
    return true;
}

bool CUsbaspLink::ReadFlash(std::uint32_t nAddress, std::uint8_t* pData, std::size_t nBytes, std::string& strError)
{
    return Read(Fw::kReadFlash, nAddress, pData, nBytes, strError);
}

bool CUsbaspLink::ReadEeprom(std::uint32_t nAddress, std::uint8_t* pData, std::size_t nBytes, std::string& strError)
{
    return Read(Fw::kReadEeprom, nAddress, pData, nBytes, strError);
}

bool CUsbaspLink::WriteFlash(std::uint32_t nAddress, const std::uint8_t* pData, std::size_t nBytes,
                             unsigned nPageBytes, std::string& strError)
{
    if (nPageBytes == 0 || nPageBytes > 0xFFF || nAddress % nPageBytes != 0)
    {
        strError = Texts::kPageStart;
        return false;
    }
    std::uint8_t byFlags = Fw::kBlockFirst;
    while (nBytes > 0)
    {
        const std::size_t nBlock = std::min(nBytes, BlockBytes());
        if (nBlock == nBytes)
            byFlags |= Fw::kBlockLast;
        if (!Address(nAddress, strError))
            return false;
        // wIndex: the page size's low byte, then the flags and the page size's bits 8-11.
        const auto nIndex = static_cast<std::uint16_t>((nPageBytes & 0xFF) |
                                                       (((byFlags & 0x0F) | ((nPageBytes & 0xF00) >> 4)) << 8));
        const int n = m_device.ControlOut(Fw::kWriteFlash, static_cast<std::uint16_t>(nAddress), nIndex, pData,
                                          static_cast<std::uint16_t>(nBlock), strError);
        if (n < 0)
            return false;
        if (static_cast<std::size_t>(n) != nBlock)
        {
            strError = Texts::Short("a write", nBlock, n);
            return false;
        }
        byFlags = 0;
        nAddress += static_cast<std::uint32_t>(nBlock);
        m_nNextAddress = nAddress;
        pData += nBlock;
        nBytes -= nBlock;
    }
    return true;
}

bool CUsbaspLink::WriteEeprom(std::uint32_t nAddress, const std::uint8_t* pData, std::size_t nBytes,
                              std::string& strError)
{
    while (nBytes > 0)
    {
        const std::size_t nBlock = std::min(nBytes, BlockBytes());
        if (!Address(nAddress, strError))
            return false;
        const int n = m_device.ControlOut(Fw::kWriteEeprom, static_cast<std::uint16_t>(nAddress), 0, pData,
                                          static_cast<std::uint16_t>(nBlock), strError);
        if (n < 0)
            return false;
        if (static_cast<std::size_t>(n) != nBlock)
        {
            strError = Texts::Short("a write", nBlock, n);
            return false;
        }
        nAddress += static_cast<std::uint32_t>(nBlock);
        m_nNextAddress = nAddress;
        pData += nBlock;
        nBytes -= nBlock;
    }
    return true;
}

namespace
{
// A USBasp has no lines of its own to wire: its cable is its ISP plug.
constexpr CPortLines kUsbaspLines{"the USBasp", 0, 0, PortKind::Usbasp};

constexpr std::string_view kUsbaspPrefix = "usbasp";

// A USBasp present, as --port names it: by serial number, or by its path
// where it has none (two identical ones are told apart so).
std::string UsbaspEntry(const CUsbDeviceInfo& info)
{
    const std::string strName = std::string(kUsbaspPrefix) + ":" + (info.strSerial.empty() ? info.strPath : info.strSerial);
    std::string strEntry = strName + " (USBasp, bus:device " + info.strPath;
    if (info.strSerial.empty())
        strEntry += ", no serial number";
    if (info.bOldFirmware)
        strEntry += ", old firmware with the ids 03EB:C7B4: update it";
    return strEntry + ")";
}
}  // namespace

const CPortKind kUsbaspPortKind{
    PortKind::Usbasp,
    {"usbasp", "usbasp:SERIAL", "usbasp:BUS:DEVICE"},
    "usbasp, usbasp:SERIAL or usbasp:BUS:DEVICE: a USBasp",
    "a USBasp",
    "the USBasp ",
    nullptr,
    kUsbaspLines,
    "line",
    "A USBasp (--port usbasp): its wiring is fixed, there is no cable to choose",
    [](std::string_view strPort) {
        return strPort == kUsbaspPrefix ||
               (strPort.size() > kUsbaspPrefix.size() + 1 && strPort.substr(0, kUsbaspPrefix.size()) == kUsbaspPrefix &&
                strPort[kUsbaspPrefix.size()] == ':');
    },
    [](std::string& strNone) {
        std::vector<CUsbDeviceInfo> found;
        std::vector<std::string> entries;
        if (!CUsbDevice::List(CUsbaspLink::Ids(), found, strNone))
            return entries;
        for (const CUsbDeviceInfo& info : found)
            entries.push_back(UsbaspEntry(info));
        if (entries.empty())
            strNone = "(no USBasp found)";
        return entries;
    },
    nullptr,
    true,
};

std::string CUsbaspLink::Which(const std::string& strPort)
{
    return strPort.size() > kUsbaspPrefix.size() ? strPort.substr(kUsbaspPrefix.size() + 1) : std::string();
}
