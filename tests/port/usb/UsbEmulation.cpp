// A user-space stand-in for libusb-1.0, loaded with LD_PRELOAD: the bus of
// UsbDevices.cpp through libusb-1.0's calls, so that any program that speaks
// to a USBasp or a USBtinyISP through it programs the simulated chip. See
// UsbEmulation.h for its knobs.

#include "UsbDevices.h"

#include <libusb.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#define KORVEX_EXPORT extern "C" __attribute__((visibility("default")))

struct libusb_context
{
    int nUsers;
};

struct libusb_device
{
    std::size_t nDevice;
    int nRefs;
};

struct libusb_device_handle
{
    libusb_device* pDevice;
};

namespace
{
libusb_context g_defaultContext{0};

int Code(UsbEmulation::Failure failure)
{
    switch (failure)
    {
    case UsbEmulation::Failure::None:
        return LIBUSB_SUCCESS;
    case UsbEmulation::Failure::NoDevice:
        return LIBUSB_ERROR_NO_DEVICE;
    case UsbEmulation::Failure::Access:
        return LIBUSB_ERROR_ACCESS;
    case UsbEmulation::Failure::Busy:
        return LIBUSB_ERROR_BUSY;
    case UsbEmulation::Failure::Io:
        return LIBUSB_ERROR_IO;
    }
    return LIBUSB_ERROR_OTHER;
}

#define LOCKED() std::lock_guard<std::recursive_mutex> lock(UsbEmulation::Mutex())
}  // namespace

KORVEX_EXPORT int libusb_init(libusb_context** ppContext)
{
    LOCKED();
    if (ppContext)
        *ppContext = new libusb_context{1};
    else
        ++g_defaultContext.nUsers;
    return LIBUSB_SUCCESS;
}

KORVEX_EXPORT void libusb_exit(libusb_context* pContext)
{
    LOCKED();
    if (pContext && pContext != &g_defaultContext)
        delete pContext;
}

KORVEX_EXPORT int libusb_set_option(libusb_context*, enum libusb_option, ...)
{
    return LIBUSB_SUCCESS;
}

KORVEX_EXPORT void libusb_set_debug(libusb_context*, int) {}

KORVEX_EXPORT ssize_t libusb_get_device_list(libusb_context*, libusb_device*** pppList)
{
    LOCKED();
    const std::size_t nCount = UsbEmulation::DeviceCount();
    auto** ppList = static_cast<libusb_device**>(std::calloc(nCount + 1, sizeof(libusb_device*)));
    if (!ppList)
        return LIBUSB_ERROR_NO_MEM;
    for (std::size_t i = 0; i < nCount; ++i)
        ppList[i] = new libusb_device{UsbEmulation::PresentDevice(i), 1};
    *pppList = ppList;
    return static_cast<ssize_t>(nCount);
}

KORVEX_EXPORT libusb_device* libusb_ref_device(libusb_device* pDevice)
{
    LOCKED();
    ++pDevice->nRefs;
    return pDevice;
}

KORVEX_EXPORT void libusb_unref_device(libusb_device* pDevice)
{
    LOCKED();
    if (pDevice && --pDevice->nRefs == 0)
        delete pDevice;
}

KORVEX_EXPORT void libusb_free_device_list(libusb_device** ppList, int bUnref)
{
    if (!ppList)
        return;
    if (bUnref)
        for (libusb_device** pp = ppList; *pp; ++pp)
            libusb_unref_device(*pp);
    std::free(ppList);
}

KORVEX_EXPORT int libusb_get_device_descriptor(libusb_device* pDevice, libusb_device_descriptor* pDescriptor)
{
    LOCKED();
    const UsbEmulation::CDeviceFacts& facts = UsbEmulation::Facts(pDevice->nDevice);
    std::memset(pDescriptor, 0, sizeof *pDescriptor);
    pDescriptor->bLength = LIBUSB_DT_DEVICE_SIZE;
    pDescriptor->bDescriptorType = LIBUSB_DT_DEVICE;
    pDescriptor->bcdUSB = 0x0110;
    pDescriptor->bDeviceClass = LIBUSB_CLASS_VENDOR_SPEC;
    pDescriptor->bMaxPacketSize0 = 8;
    pDescriptor->idVendor = facts.nVendor;
    pDescriptor->idProduct = facts.nProduct;
    pDescriptor->bcdDevice = facts.nRelease;
    pDescriptor->iManufacturer = facts.strManufacturer.empty() ? 0 : 1;
    pDescriptor->iProduct = facts.strProduct.empty() ? 0 : 2;
    pDescriptor->iSerialNumber = facts.strSerial.empty() ? 0 : 3;
    pDescriptor->bNumConfigurations = 1;
    return LIBUSB_SUCCESS;
}

KORVEX_EXPORT uint8_t libusb_get_bus_number(libusb_device* pDevice)
{
    LOCKED();
    return UsbEmulation::Facts(pDevice->nDevice).nBus;
}

KORVEX_EXPORT uint8_t libusb_get_device_address(libusb_device* pDevice)
{
    LOCKED();
    return UsbEmulation::Facts(pDevice->nDevice).nAddress;
}

// Each device on a port of its own off the root hub, numbered as its address.
KORVEX_EXPORT uint8_t libusb_get_port_number(libusb_device* pDevice)
{
    return libusb_get_device_address(pDevice);
}

KORVEX_EXPORT int libusb_get_port_numbers(libusb_device* pDevice, uint8_t* pPorts, int nPorts)
{
    if (nPorts < 1)
        return LIBUSB_ERROR_OVERFLOW;
    pPorts[0] = libusb_get_port_number(pDevice);
    return 1;
}

KORVEX_EXPORT int libusb_get_device_speed(libusb_device*)
{
    return LIBUSB_SPEED_LOW;
}

KORVEX_EXPORT int libusb_open(libusb_device* pDevice, libusb_device_handle** ppHandle)
{
    LOCKED();
    *ppHandle = nullptr;
    if (const auto failure = UsbEmulation::Open(pDevice->nDevice); failure != UsbEmulation::Failure::None)
        return Code(failure);
    *ppHandle = new libusb_device_handle{libusb_ref_device(pDevice)};
    return LIBUSB_SUCCESS;
}

KORVEX_EXPORT void libusb_close(libusb_device_handle* pHandle)
{
    LOCKED();
    if (!pHandle)
        return;
    UsbEmulation::Close(pHandle->pDevice->nDevice);
    libusb_unref_device(pHandle->pDevice);
    delete pHandle;
}

KORVEX_EXPORT libusb_device* libusb_get_device(libusb_device_handle* pHandle)
{
    return pHandle->pDevice;
}

KORVEX_EXPORT int libusb_claim_interface(libusb_device_handle* pHandle, int nInterface)
{
    LOCKED();
    if (nInterface != 0)
        return LIBUSB_ERROR_NOT_FOUND;
    return Code(UsbEmulation::Claim(pHandle->pDevice->nDevice));
}

KORVEX_EXPORT int libusb_release_interface(libusb_device_handle* pHandle, int)
{
    LOCKED();
    return UsbEmulation::Present(pHandle->pDevice->nDevice) ? LIBUSB_SUCCESS : LIBUSB_ERROR_NO_DEVICE;
}

KORVEX_EXPORT int libusb_set_configuration(libusb_device_handle*, int)
{
    return LIBUSB_SUCCESS;
}

KORVEX_EXPORT int libusb_kernel_driver_active(libusb_device_handle*, int)
{
    return 0;
}

KORVEX_EXPORT int libusb_detach_kernel_driver(libusb_device_handle*, int)
{
    return LIBUSB_ERROR_NOT_FOUND;
}

KORVEX_EXPORT int libusb_set_auto_detach_kernel_driver(libusb_device_handle*, int)
{
    return LIBUSB_SUCCESS;
}

KORVEX_EXPORT int libusb_control_transfer(libusb_device_handle* pHandle, uint8_t byRequestType, uint8_t byRequest,
                                          uint16_t nValue, uint16_t nIndex, unsigned char* pData, uint16_t nLength,
                                          unsigned int)
{
    LOCKED();
    // A standard request for a string descriptor, as libusb's helpers make it.
    if (byRequestType == LIBUSB_ENDPOINT_IN && byRequest == LIBUSB_REQUEST_GET_DESCRIPTOR &&
        (nValue >> 8) == LIBUSB_DT_STRING)
    {
        if (!UsbEmulation::Present(pHandle->pDevice->nDevice))
            return LIBUSB_ERROR_NO_DEVICE;
        const int nString = nValue & 0xFF;
        std::string str;
        if (nString == 0)
        {
            const unsigned char abyLanguages[4] = {4, LIBUSB_DT_STRING, 0x09, 0x04};
            std::memcpy(pData, abyLanguages, nLength < 4 ? nLength : 4);
            return nLength < 4 ? nLength : 4;
        }
        if (!UsbEmulation::String(pHandle->pDevice->nDevice, nString, str))
            return LIBUSB_ERROR_PIPE;
        int nLong = 2 + 2 * static_cast<int>(str.size());
        if (nLong > nLength)
            nLong = nLength & ~1;
        for (int i = 2; i + 1 < nLong; i += 2)
        {
            pData[i] = static_cast<unsigned char>(str[static_cast<std::size_t>(i / 2 - 1)]);
            pData[i + 1] = 0;
        }
        if (nLong >= 2)
        {
            pData[0] = static_cast<unsigned char>(2 + 2 * str.size());
            pData[1] = LIBUSB_DT_STRING;
        }
        return nLong;
    }
    if ((byRequestType & LIBUSB_REQUEST_TYPE_VENDOR) == 0)
        return LIBUSB_ERROR_PIPE;
    UsbEmulation::Failure failure = UsbEmulation::Failure::None;
    const int nDone = UsbEmulation::Control(pHandle->pDevice->nDevice, byRequestType, byRequest, nValue, nIndex, pData,
                                            nLength, failure);
    return failure == UsbEmulation::Failure::None ? nDone : Code(failure);
}

KORVEX_EXPORT int libusb_get_string_descriptor_ascii(libusb_device_handle* pHandle, uint8_t nIndex,
                                                     unsigned char* pData, int nLength)
{
    LOCKED();
    if (!UsbEmulation::Present(pHandle->pDevice->nDevice))
        return LIBUSB_ERROR_NO_DEVICE;
    std::string str;
    if (nIndex == 0 || !UsbEmulation::String(pHandle->pDevice->nDevice, nIndex, str))
        return LIBUSB_ERROR_PIPE;
    if (nLength <= 0)
        return LIBUSB_ERROR_INVALID_PARAM;
    const std::size_t nCopy = str.size() < static_cast<std::size_t>(nLength - 1) ? str.size()
                                                                                : static_cast<std::size_t>(nLength - 1);
    std::memcpy(pData, str.data(), nCopy);
    pData[nCopy] = 0;
    return static_cast<int>(nCopy);
}

KORVEX_EXPORT const char* libusb_error_name(int nCode)
{
    switch (nCode)
    {
    case LIBUSB_SUCCESS:
        return "LIBUSB_SUCCESS";
    case LIBUSB_ERROR_IO:
        return "LIBUSB_ERROR_IO";
    case LIBUSB_ERROR_ACCESS:
        return "LIBUSB_ERROR_ACCESS";
    case LIBUSB_ERROR_NO_DEVICE:
        return "LIBUSB_ERROR_NO_DEVICE";
    case LIBUSB_ERROR_NOT_FOUND:
        return "LIBUSB_ERROR_NOT_FOUND";
    case LIBUSB_ERROR_BUSY:
        return "LIBUSB_ERROR_BUSY";
    case LIBUSB_ERROR_PIPE:
        return "LIBUSB_ERROR_PIPE";
    default:
        return "LIBUSB_ERROR_OTHER";
    }
}

// libusb's own English texts.
KORVEX_EXPORT const char* libusb_strerror(int nCode)
{
    switch (nCode)
    {
    case LIBUSB_SUCCESS:
        return "Success";
    case LIBUSB_ERROR_IO:
        return "Input/Output Error";
    case LIBUSB_ERROR_ACCESS:
        return "Access denied (insufficient permissions)";
    case LIBUSB_ERROR_NO_DEVICE:
        return "No such device (it may have been disconnected)";
    case LIBUSB_ERROR_NOT_FOUND:
        return "Entity not found";
    case LIBUSB_ERROR_BUSY:
        return "Resource busy";
    case LIBUSB_ERROR_PIPE:
        return "Pipe error";
    default:
        return "Other error";
    }
}

KORVEX_EXPORT void korvex_usb_emul_state(KorvexUsbEmulState* pState)
{
    LOCKED();
    UsbEmulation::State(*pState);
}

KORVEX_EXPORT unsigned long korvex_usb_emul_requests(KorvexUsbEmulRequest* pRequests, unsigned long nMax)
{
    LOCKED();
    return UsbEmulation::Requests(pRequests, nMax);
}

KORVEX_EXPORT void korvex_usb_emul_reset(void)
{
    LOCKED();
    UsbEmulation::Reset();
}
