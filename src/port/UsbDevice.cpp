#include "UsbDevice.h"

#include <libusb.h>

#include <cstdio>

namespace
{
// The texts of the USB programmers' failures.
namespace Texts
{
constexpr const char* kRule = "/usr/lib/udev/rules.d/60-korvexburner-usbisp.rules";

std::string NotFound(const std::string& strName)
{
    return "No " + strName + " found on the USB. Check that it is plugged in (lsusb lists it). The Debian package's "
           "udev rule " + kRule + " gives it to the group plugdev: without that rule, or outside that group, "
           "only root may use it.";
}

std::string NoneNamed(const std::string& strName, const std::string& strWhich, const std::string& strPresent)
{
    return "No " + strName + " with the serial number or bus:device path \"" + strWhich + "\" on the USB; present: " +
           strPresent + ".";
}

std::string Several(const std::string& strName, const std::string& strPresent)
{
    return "Several " + strName + " are on the USB: name the one to use by its serial number, or by its bus:device "
           "path where they have none: " + strPresent + ".";
}

std::string Denied(const std::string& strName, const std::string& strPath)
{
    return "Permission denied opening the " + strName + " at " + strPath + ". The udev rule " + kRule +
           " (installed by the Debian package) gives it to the group plugdev: join that group (sudo usermod -aG "
           "plugdev $USER, then log in again) and plug the programmer in again, or run as root.";
}

std::string Busy(const std::string& strName, const std::string& strPath)
{
    return "The " + strName + " at " + strPath + " is in use by another program: close it (another korvexburner "
           "or avrdude) and try again.";
}

std::string Vanished(const std::string& strName, const std::string& strPath)
{
    return "The " + strName + " at " + strPath + " is gone from the USB (unplugged, or reset by a power dip): what "
           "was being written may be incomplete. Plug it in again and repeat the whole operation.";
}

std::string Failed(const std::string& strName, const std::string& strWhat, int nCode)
{
    return "The " + strName + " failed " + strWhat + ": " + libusb_strerror(nCode) + ".";
}
}  // namespace Texts

std::string Path(libusb_device* pDevice)
{
    char szPath[16];
    std::snprintf(szPath, sizeof szPath, "%03u:%03u", libusb_get_bus_number(pDevice), libusb_get_device_address(pDevice));
    return szPath;
}

std::string Describe(const std::vector<CUsbDeviceInfo>& found)
{
    std::string str;
    for (const CUsbDeviceInfo& info : found)
    {
        if (!str.empty())
            str += ", ";
        str += info.strSerial.empty() ? info.strPath : info.strSerial + " (" + info.strPath + ")";
    }
    return str;
}

// The serial number string, read through a handle opened for it; empty when
// the device has none or cannot be opened to ask.
std::string Serial(libusb_device* pDevice, const libusb_device_descriptor& descriptor)
{
    if (descriptor.iSerialNumber == 0)
        return "";
    libusb_device_handle* pHandle = nullptr;
    if (libusb_open(pDevice, &pHandle) != LIBUSB_SUCCESS)
        return "";
    unsigned char abySerial[128] = {};
    const int n = libusb_get_string_descriptor_ascii(pHandle, descriptor.iSerialNumber, abySerial, sizeof abySerial);
    libusb_close(pHandle);
    return n > 0 ? std::string(reinterpret_cast<const char*>(abySerial), static_cast<std::size_t>(n)) : "";
}

const CUsbId* Match(const std::vector<CUsbId>& ids, const libusb_device_descriptor& descriptor)
{
    for (const CUsbId& id : ids)
        if (id.nVendor == descriptor.idVendor && id.nProduct == descriptor.idProduct)
            return &id;
    return nullptr;
}

// Walks the bus: each device with one of ids, its facts and the device itself.
template <typename Visit>
bool Walk(libusb_context* pContext, const std::vector<CUsbId>& ids, std::string& strError, Visit visit)
{
    libusb_device** ppList = nullptr;
    const ssize_t nCount = libusb_get_device_list(pContext, &ppList);
    if (nCount < 0)
    {
        strError = Texts::Failed("USB", "to list its devices", static_cast<int>(nCount));
        return false;
    }
    for (ssize_t i = 0; i < nCount; ++i)
    {
        libusb_device_descriptor descriptor{};
        if (libusb_get_device_descriptor(ppList[i], &descriptor) != LIBUSB_SUCCESS)
            continue;
        const CUsbId* pId = Match(ids, descriptor);
        if (!pId)
            continue;
        CUsbDeviceInfo info;
        info.nVendor = descriptor.idVendor;
        info.nProduct = descriptor.idProduct;
        info.bOldFirmware = pId->bOldFirmware;
        info.strPath = Path(ppList[i]);
        info.strSerial = Serial(ppList[i], descriptor);
        visit(ppList[i], info);
    }
    libusb_free_device_list(ppList, 1);
    return true;
}
}  // namespace

CUsbDevice::~CUsbDevice()
{
    Close();
}

bool CUsbDevice::List(const std::vector<CUsbId>& ids, std::vector<CUsbDeviceInfo>& found, std::string& strError)
{
    found.clear();
    libusb_context* pContext = nullptr;
    if (const int nInit = libusb_init(&pContext); nInit != LIBUSB_SUCCESS)
    {
        strError = Texts::Failed("USB", "to start", nInit);
        return false;
    }
    const bool bListed =
        Walk(pContext, ids, strError, [&](libusb_device*, const CUsbDeviceInfo& info) { found.push_back(info); });
    libusb_exit(pContext);
    return bListed;
}

bool CUsbDevice::Open(const std::vector<CUsbId>& ids, const char* pszName, const std::string& strWhich,
                      std::string& strError)
{
    Close();
    m_strName = pszName;
    if (const int nInit = libusb_init(&m_pContext); nInit != LIBUSB_SUCCESS)
    {
        m_pContext = nullptr;
        strError = Texts::Failed("USB", "to start", nInit);
        return false;
    }
    std::vector<CUsbDeviceInfo> found;
    std::vector<CUsbDeviceInfo> chosen;
    libusb_device* pChosen = nullptr;
    const bool bWalked = Walk(m_pContext, ids, strError, [&](libusb_device* pDevice, const CUsbDeviceInfo& info) {
        found.push_back(info);
        if (strWhich.empty() || strWhich == info.strSerial || strWhich == info.strPath)
        {
            chosen.push_back(info);
            if (!pChosen)
                pChosen = libusb_ref_device(pDevice);
        }
    });
    std::string strProblem;
    if (!bWalked)
        strProblem = strError;
    else if (found.empty())
        strProblem = Texts::NotFound(m_strName);
    else if (chosen.empty())
        strProblem = Texts::NoneNamed(m_strName, strWhich, Describe(found));
    else if (chosen.size() > 1)
        strProblem = Texts::Several(m_strName, Describe(chosen));
    else
    {
        m_info = chosen.front();
        const int nOpen = libusb_open(pChosen, &m_pHandle);
        if (nOpen != LIBUSB_SUCCESS)
        {
            m_pHandle = nullptr;
            strProblem = nOpen == LIBUSB_ERROR_ACCESS   ? Texts::Denied(m_strName, m_info.strPath)
                         : nOpen == LIBUSB_ERROR_BUSY   ? Texts::Busy(m_strName, m_info.strPath)
                         : nOpen == LIBUSB_ERROR_NO_DEVICE ? Texts::Vanished(m_strName, m_info.strPath)
                                                        : Texts::Failed(m_strName, "to open", nOpen);
        }
        else if (const int nClaim = libusb_claim_interface(m_pHandle, 0); nClaim != LIBUSB_SUCCESS)
            strProblem = nClaim == LIBUSB_ERROR_BUSY     ? Texts::Busy(m_strName, m_info.strPath)
                         : nClaim == LIBUSB_ERROR_ACCESS ? Texts::Denied(m_strName, m_info.strPath)
                         : nClaim == LIBUSB_ERROR_NO_DEVICE ? Texts::Vanished(m_strName, m_info.strPath)
                                                          : Texts::Failed(m_strName, "to be claimed", nClaim);
        else
            m_bClaimed = true;
    }
    if (pChosen)
        libusb_unref_device(pChosen);
    if (!strProblem.empty())
    {
        strError = strProblem;
        Close();
        return false;
    }
    m_nTransfers = 0;
    return true;
}

void CUsbDevice::Close()
{
    if (m_pHandle)
    {
        if (m_bClaimed)
            libusb_release_interface(m_pHandle, 0);
        libusb_close(m_pHandle);
    }
    m_pHandle = nullptr;
    m_bClaimed = false;
    if (m_pContext)
        libusb_exit(m_pContext);
    m_pContext = nullptr;
}

int CUsbDevice::ControlIn(std::uint8_t byRequest, std::uint16_t nValue, std::uint16_t nIndex, unsigned char* pData,
                          std::uint16_t nLength, std::string& strError)
{
    return Control(true, byRequest, nValue, nIndex, pData, nLength, strError);
}

int CUsbDevice::ControlOut(std::uint8_t byRequest, std::uint16_t nValue, std::uint16_t nIndex,
                           const unsigned char* pData, std::uint16_t nLength, std::string& strError)
{
    // libusb takes one buffer for both directions; an OUT transfer only reads it.
    return Control(false, byRequest, nValue, nIndex, const_cast<unsigned char*>(pData), nLength, strError);
}

int CUsbDevice::Control(bool bIn, std::uint8_t byRequest, std::uint16_t nValue, std::uint16_t nIndex,
                        unsigned char* pData, std::uint16_t nLength, std::string& strError)
{
    if (!m_pHandle)
    {
        strError = Texts::Vanished(m_strName.empty() ? "programmer" : m_strName, m_info.strPath);
        return -1;
    }
    const unsigned nType = static_cast<unsigned>(LIBUSB_REQUEST_TYPE_VENDOR) |
                           static_cast<unsigned>(LIBUSB_RECIPIENT_DEVICE) |
                           static_cast<unsigned>(bIn ? LIBUSB_ENDPOINT_IN : LIBUSB_ENDPOINT_OUT);
    const auto byType = static_cast<std::uint8_t>(nType);
    ++m_nTransfers;
    const int nDone = libusb_control_transfer(m_pHandle, byType, byRequest, nValue, nIndex, pData, nLength, kTimeoutMs);
    if (nDone >= 0)
        return nDone;
    strError = nDone == LIBUSB_ERROR_NO_DEVICE ? Texts::Vanished(m_strName, m_info.strPath)
                                               : Texts::Failed(m_strName, "a transfer", nDone);
    return -1;
}
