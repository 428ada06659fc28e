#include "UsbtinyLink.h"

#include "CustomCable.h"
#include "PortKind.h"
#include "UsbFirmware.h"

#include <algorithm>

namespace Fw = UsbtinyFirmware;

namespace
{
// The texts of the link.
constexpr const char* kBelow64K = "The USBtinyISP reads blocks only below 64 KB.";

std::string TooSlow(long long nPhaseLimitNs)
{
    return "The chip's clock is too slow for the USBtinyISP's slowest SCK (4 kHz): an SCK phase must last more "
           "than " + std::to_string(nPhaseLimitNs) + " ns.";
}

std::string ShortAnswer(const char* pszWhat, std::size_t nWanted, int nGot)
{
    return std::string("The USBtinyISP answered ") + pszWhat + " of " + std::to_string(nWanted) + " bytes with " +
           std::to_string(nGot) + ".";
}
}  // namespace

std::vector<CUsbId> CUsbtinyLink::Ids()
{
    return {{Fw::kVendor, Fw::kProduct, false}};
}

bool CUsbtinyLink::ChooseSck(long long nSckPhaseLimitNs, std::string& strError)
{
    if (nSckPhaseLimitNs <= 0)
    {
        m_nPeriodUs = kDefaultPeriodUs;
        return true;
    }
    // A phase of P/2 us must be longer than the limit.
    const long long nPeriod = nSckPhaseLimitNs * 2 / 1000 + 1;
    if (nPeriod > kSlowestPeriodUs)
    {
        strError = TooSlow(nSckPhaseLimitNs);
        return false;
    }
    m_nPeriodUs = std::max(static_cast<unsigned>(nPeriod), kFastestPeriodUs);
    return true;
}

bool CUsbtinyLink::PowerUp(bool bResetHigh, std::string& strError)
{
    std::uint8_t abyIgnored[4];
    return m_device.ControlIn(Fw::kPowerUp, static_cast<std::uint16_t>(m_nPeriodUs), bResetHigh ? 1 : 0, abyIgnored, 0,
                              strError) >= 0;
}

bool CUsbtinyLink::PowerDown(std::string& strError)
{
    std::uint8_t abyIgnored[4];
    return m_device.ControlIn(Fw::kPowerDown, 0, 0, abyIgnored, 0, strError) >= 0;
}

bool CUsbtinyLink::Transmit(const std::uint8_t abyOut[4], std::uint8_t abyIn[4], std::string& strError)
{
    const int n = m_device.ControlIn(Fw::kSpi, static_cast<std::uint16_t>(abyOut[1] << 8 | abyOut[0]),
                                     static_cast<std::uint16_t>(abyOut[3] << 8 | abyOut[2]), abyIn, 4, strError);
    if (n < 0)
        return false;
    if (n != 4)
        return strError = ShortAnswer("an instruction", 4, n), false;
    return true;
}

std::size_t CUsbtinyLink::BlockBytes(std::size_t nMost) const
{
    return std::clamp<std::size_t>(kBlockSpiUs / (32 * m_nPeriodUs), kFewestBlockBytes, nMost);
}

std::size_t CUsbtinyLink::ReadBlockBytes() const
{
    return BlockBytes(Fw::kMaxInBytes);
}

std::size_t CUsbtinyLink::WriteBlockBytes() const
{
    return BlockBytes(kMostLoadBytes);
}

bool CUsbtinyLink::Read(std::uint8_t byRequest, std::uint32_t nAddress, std::uint8_t* pData, std::size_t nBytes,
                        std::string& strError)
{
    if (nAddress + nBytes > 0x10000)
        return strError = kBelow64K, false;
    while (nBytes > 0)
    {
        const std::size_t nBlock = std::min(nBytes, ReadBlockBytes());
        const int n = m_device.ControlIn(byRequest, 0, static_cast<std::uint16_t>(nAddress), pData,
                                         static_cast<std::uint16_t>(nBlock), strError);
        if (n < 0)
            return false;
        if (static_cast<std::size_t>(n) != nBlock)
            return strError = ShortAnswer("a read", nBlock, n), false;
        nAddress += static_cast<std::uint32_t>(nBlock);
        pData += nBlock;
        nBytes -= nBlock;
    }
    return true;
}

bool CUsbtinyLink::Write(std::uint8_t byRequest, std::uint32_t nAddress, const std::uint8_t* pData, std::size_t nBytes,
                         unsigned nTimeoutUs, std::string& strError)
{
    while (nBytes > 0)
    {
        const std::size_t nBlock = std::min(nBytes, WriteBlockBytes());
        const int n = m_device.ControlOut(byRequest, static_cast<std::uint16_t>(std::min(nTimeoutUs, 0xFFFFu)),
                                          static_cast<std::uint16_t>(nAddress), pData,
                                          static_cast<std::uint16_t>(nBlock), strError);
        if (n < 0)
            return false;
        if (static_cast<std::size_t>(n) != nBlock)
            return strError = ShortAnswer("a write", nBlock, n), false;
        nAddress += static_cast<std::uint32_t>(nBlock);
        pData += nBlock;
        nBytes -= nBlock;
    }
    return true;
}

bool CUsbtinyLink::ReadFlash(std::uint32_t nAddress, std::uint8_t* pData, std::size_t nBytes, std::string& strError)
{
    return Read(Fw::kFlashRead, nAddress, pData, nBytes, strError);
}

bool CUsbtinyLink::ReadEeprom(std::uint32_t nAddress, std::uint8_t* pData, std::size_t nBytes, std::string& strError)
{
    return Read(Fw::kEepromRead, nAddress, pData, nBytes, strError);
}

bool CUsbtinyLink::LoadFlashPage(std::uint32_t nAddress, const std::uint8_t* pData, std::size_t nBytes,
                                 std::string& strError)
{
    // Only the address within the page reaches the page buffer.
    return Write(Fw::kFlashWrite, nAddress & 0xFFFF, pData, nBytes, 0, strError);
}

bool CUsbtinyLink::WriteEeprom(std::uint32_t nAddress, const std::uint8_t* pData, std::size_t nBytes, unsigned nWriteUs,
                               std::uint8_t byPoll1, std::uint8_t byPoll2, std::string& strError)
{
    std::uint8_t abyIgnored[4];
    if (m_device.ControlIn(Fw::kPollBytes, static_cast<std::uint16_t>(byPoll2 << 8 | byPoll1), 0, abyIgnored, 0,
                           strError) < 0)
        return false;
    return Write(Fw::kEepromWrite, nAddress, pData, nBytes, nWriteUs, strError);
}

namespace
{
// A USBtinyISP has no lines of its own to wire: its cable is its ISP plug.
constexpr CPortLines kUsbtinyLines{"the USBtinyISP", 0, 0, PortKind::Usbtiny};

constexpr std::string_view kUsbtinyPrefix = "usbtiny";

// A USBtinyISP present, as --port names it: by serial number, or by its path
// where it has none (the common firmware gives none).
std::string UsbtinyEntry(const CUsbDeviceInfo& info)
{
    const std::string strName =
        std::string(kUsbtinyPrefix) + ":" + (info.strSerial.empty() ? info.strPath : info.strSerial);
    std::string strEntry = strName + " (USBtinyISP, bus:device " + info.strPath;
    if (info.strSerial.empty())
        strEntry += ", no serial number";
    return strEntry + ")";
}
}  // namespace

const CPortKind kUsbtinyPortKind{
    PortKind::Usbtiny,
    {"usbtiny", "usbtiny:SERIAL", "usbtiny:BUS:DEVICE"},
    "usbtiny, usbtiny:SERIAL or usbtiny:BUS:DEVICE: a USBtinyISP",
    "a USBtinyISP",
    "the USBtinyISP ",
    nullptr,
    kUsbtinyLines,
    "line",
    "A USBtinyISP (--port usbtiny): its wiring is fixed, there is no cable to choose",
    [](std::string_view strPort) {
        return strPort == kUsbtinyPrefix ||
               (strPort.size() > kUsbtinyPrefix.size() + 1 &&
                strPort.substr(0, kUsbtinyPrefix.size()) == kUsbtinyPrefix && strPort[kUsbtinyPrefix.size()] == ':');
    },
    [](std::string& strNone) {
        std::vector<CUsbDeviceInfo> found;
        std::vector<std::string> entries;
        if (!CUsbDevice::List(CUsbtinyLink::Ids(), found, strNone))
            return entries;
        for (const CUsbDeviceInfo& info : found)
            entries.push_back(UsbtinyEntry(info));
        if (entries.empty())
            strNone = "(no USBtinyISP found)";
        return entries;
    },
    nullptr,
    true,
};

std::string CUsbtinyLink::Which(const std::string& strPort)
{
    return strPort.size() > kUsbtinyPrefix.size() ? strPort.substr(kUsbtinyPrefix.size() + 1) : std::string();
}
