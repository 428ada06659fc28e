// The same bus through the older libusb 0.1 interface (Debian's libusb-dev),
// as programs written for it walk it: usb_init, usb_find_busses,
// usb_find_devices, then the usb_busses list, usb_open and usb_control_msg.

#include "UsbDevices.h"

// The header declares its C functions without saying so to C++.
extern "C" {
#include <usb.h>
}

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#define KORVEX_EXPORT extern "C" __attribute__((visibility("default")))

struct usb_dev_handle
{
    std::size_t nDevice;
    struct usb_device* pDevice;
};

// The library's list of busses, which programs read directly.
extern "C" __attribute__((visibility("default"))) struct usb_bus* usb_busses;
struct usb_bus* usb_busses = nullptr;

namespace
{
// The busses and devices as last found; a device stays where it was listed
// until the next usb_find_devices, as libusb 0.1 keeps them.
struct CLegacyBus
{
    std::map<unsigned, std::unique_ptr<usb_bus>> busses;
    std::vector<std::unique_ptr<struct usb_device>> devices;
    std::map<const struct usb_device*, std::size_t> index;
    std::string strError;
};

CLegacyBus& Legacy()
{
    static CLegacyBus bus;
    return bus;
}

// libusb 0.1 answers a failure with -errno and keeps a text for usb_strerror.
int Fail(UsbEmulation::Failure failure)
{
    int nCode = EIO;
    switch (failure)
    {
    case UsbEmulation::Failure::None:
        return 0;
    case UsbEmulation::Failure::NoDevice:
        nCode = ENODEV;
        break;
    case UsbEmulation::Failure::Access:
        nCode = EACCES;
        break;
    case UsbEmulation::Failure::Busy:
        nCode = EBUSY;
        break;
    case UsbEmulation::Failure::Io:
        nCode = EIO;
        break;
    }
    Legacy().strError = std::string("error sending control message: ") + std::strerror(nCode);
    return -nCode;
}

#define LOCKED() std::lock_guard<std::recursive_mutex> lock(UsbEmulation::Mutex())
}  // namespace

KORVEX_EXPORT void usb_init(void) {}

KORVEX_EXPORT void usb_set_debug(int) {}

KORVEX_EXPORT int usb_find_busses(void)
{
    LOCKED();
    CLegacyBus& legacy = Legacy();
    int nNew = 0;
    for (std::size_t i = 0; i < UsbEmulation::DeviceCount(); ++i)
    {
        const unsigned nBus = UsbEmulation::Facts(UsbEmulation::PresentDevice(i)).nBus;
        if (legacy.busses.count(nBus))
            continue;
        auto pBus = std::make_unique<usb_bus>();
        std::memset(pBus.get(), 0, sizeof(usb_bus));
        std::snprintf(pBus->dirname, sizeof pBus->dirname, "%03u", nBus);
        pBus->location = nBus;
        legacy.busses[nBus] = std::move(pBus);
        ++nNew;
    }
    usb_bus* pPrevious = nullptr;
    usb_busses = nullptr;
    for (auto& [nBus, pBus] : legacy.busses)
    {
        pBus->prev = pPrevious;
        pBus->next = nullptr;
        if (pPrevious)
            pPrevious->next = pBus.get();
        else
            usb_busses = pBus.get();
        pPrevious = pBus.get();
    }
    return nNew;
}

KORVEX_EXPORT int usb_find_devices(void)
{
    LOCKED();
    CLegacyBus& legacy = Legacy();
    usb_find_busses();
    for (auto& [nBus, pBus] : legacy.busses)
        pBus->devices = nullptr;
    legacy.devices.clear();
    legacy.index.clear();
    for (std::size_t i = 0; i < UsbEmulation::DeviceCount(); ++i)
    {
        const std::size_t nDevice = UsbEmulation::PresentDevice(i);
        const UsbEmulation::CDeviceFacts& facts = UsbEmulation::Facts(nDevice);
        auto pDevice = std::make_unique<struct usb_device>();
        std::memset(pDevice.get(), 0, sizeof(struct usb_device));
        std::snprintf(pDevice->filename, sizeof pDevice->filename, "%03u", facts.nAddress);
        usb_bus* pBus = legacy.busses[facts.nBus].get();
        pDevice->bus = pBus;
        pDevice->devnum = facts.nAddress;
        usb_device_descriptor& descriptor = pDevice->descriptor;
        descriptor.bLength = USB_DT_DEVICE_SIZE;
        descriptor.bDescriptorType = USB_DT_DEVICE;
        descriptor.bcdUSB = 0x0110;
        descriptor.bDeviceClass = USB_CLASS_VENDOR_SPEC;
        descriptor.bMaxPacketSize0 = 8;
        descriptor.idVendor = facts.nVendor;
        descriptor.idProduct = facts.nProduct;
        descriptor.bcdDevice = facts.nRelease;
        descriptor.iManufacturer = facts.strManufacturer.empty() ? 0 : 1;
        descriptor.iProduct = facts.strProduct.empty() ? 0 : 2;
        descriptor.iSerialNumber = facts.strSerial.empty() ? 0 : 3;
        descriptor.bNumConfigurations = 1;
        // Appended in address order, as the bus lists them.
        struct usb_device** ppLink = &pBus->devices;
        struct usb_device* pPrevious = nullptr;
        while (*ppLink)
        {
            pPrevious = *ppLink;
            ppLink = &(*ppLink)->next;
        }
        pDevice->prev = pPrevious;
        *ppLink = pDevice.get();
        legacy.index[pDevice.get()] = nDevice;
        legacy.devices.push_back(std::move(pDevice));
    }
    return static_cast<int>(legacy.devices.size());
}

KORVEX_EXPORT struct usb_bus* usb_get_busses(void)
{
    return usb_busses;
}

KORVEX_EXPORT usb_dev_handle* usb_open(struct usb_device* pDevice)
{
    LOCKED();
    CLegacyBus& legacy = Legacy();
    const auto it = legacy.index.find(pDevice);
    if (it == legacy.index.end())
    {
        Fail(UsbEmulation::Failure::NoDevice);
        return nullptr;
    }
    if (const auto failure = UsbEmulation::Open(it->second); failure != UsbEmulation::Failure::None)
    {
        const int nCode = -Fail(failure);
        legacy.strError = std::string("could not open device: ") + std::strerror(nCode);
        return nullptr;
    }
    return new usb_dev_handle{it->second, pDevice};
}

KORVEX_EXPORT int usb_close(usb_dev_handle* pHandle)
{
    LOCKED();
    if (!pHandle)
        return -EINVAL;
    UsbEmulation::Close(pHandle->nDevice);
    delete pHandle;
    return 0;
}

KORVEX_EXPORT struct usb_device* usb_device(usb_dev_handle* pHandle)
{
    return pHandle->pDevice;
}

KORVEX_EXPORT int usb_claim_interface(usb_dev_handle* pHandle, int nInterface)
{
    LOCKED();
    if (nInterface != 0)
        return Fail(UsbEmulation::Failure::Io);
    return Fail(UsbEmulation::Claim(pHandle->nDevice));
}

KORVEX_EXPORT int usb_release_interface(usb_dev_handle*, int)
{
    return 0;
}

KORVEX_EXPORT int usb_set_configuration(usb_dev_handle*, int)
{
    return 0;
}

KORVEX_EXPORT int usb_control_msg(usb_dev_handle* pHandle, int nRequestType, int nRequest, int nValue, int nIndex,
                                  char* pBytes, int nSize, int)
{
    LOCKED();
    UsbEmulation::Failure failure = UsbEmulation::Failure::None;
    const int nDone = UsbEmulation::Control(pHandle->nDevice, static_cast<std::uint8_t>(nRequestType),
                                            static_cast<std::uint8_t>(nRequest), static_cast<std::uint16_t>(nValue),
                                            static_cast<std::uint16_t>(nIndex), reinterpret_cast<unsigned char*>(pBytes),
                                            static_cast<std::uint16_t>(nSize), failure);
    return failure == UsbEmulation::Failure::None ? nDone : Fail(failure);
}

KORVEX_EXPORT int usb_get_string_simple(usb_dev_handle* pHandle, int nIndex, char* pBuffer, size_t nLength)
{
    LOCKED();
    std::string str;
    if (!UsbEmulation::Present(pHandle->nDevice))
        return Fail(UsbEmulation::Failure::NoDevice);
    if (!UsbEmulation::String(pHandle->nDevice, nIndex, str) || nLength == 0)
        return Fail(UsbEmulation::Failure::Io);
    const std::size_t nCopy = str.size() < nLength - 1 ? str.size() : nLength - 1;
    std::memcpy(pBuffer, str.data(), nCopy);
    pBuffer[nCopy] = 0;
    return static_cast<int>(nCopy);
}

KORVEX_EXPORT char* usb_strerror(void)
{
    return const_cast<char*>(Legacy().strError.c_str());
}
