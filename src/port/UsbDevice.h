#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct libusb_context;
struct libusb_device_handle;

// The USB ids a kind of programmer answers to, and what to call it.
struct CUsbId
{
    std::uint16_t nVendor;
    std::uint16_t nProduct;
    bool bOldFirmware;  // these ids belong to firmware that should be updated
};

// A programmer found on the USB.
struct CUsbDeviceInfo
{
    std::uint16_t nVendor = 0;
    std::uint16_t nProduct = 0;
    std::string strSerial;   // empty: it has none
    std::string strPath;     // "BUS:DEVICE", as lsusb shows them ("001:005")
    bool bOldFirmware = false;
};

// One USB programmer that speaks vendor control transfers, through
// libusb-1.0: found by its ids, then by serial number or bus:device path, opened
// and its interface claimed, closed when the object goes. Every failure says
// what the user can do about it; a device that went away part-way is said to
// have gone, never taken for an answer.
class CUsbDevice
{
public:
    CUsbDevice() = default;
    ~CUsbDevice();
    CUsbDevice(const CUsbDevice&) = delete;
    CUsbDevice& operator=(const CUsbDevice&) = delete;

    // The programmers with any of ids on the USB now, in bus order.
    static bool List(const std::vector<CUsbId>& ids, std::vector<CUsbDeviceInfo>& found, std::string& strError);

    // Opens the one strWhich names: empty, the only one there is; else its
    // serial number or its BUS:DEVICE path. pszName names the kind in
    // messages ("USBasp").
    bool Open(const std::vector<CUsbId>& ids, const char* pszName, const std::string& strWhich,
              std::string& strError);
    bool IsOpen() const { return m_pHandle != nullptr; }
    const CUsbDeviceInfo& Info() const { return m_info; }
    void Close();

    // A vendor control transfer to the device: IN (data from it) or OUT. The
    // bytes moved, or -1 with the reason in strError.
    static constexpr unsigned kTimeoutMs = 5000;
    int ControlIn(std::uint8_t byRequest, std::uint16_t nValue, std::uint16_t nIndex, unsigned char* pData,
                  std::uint16_t nLength, std::string& strError);
    int ControlOut(std::uint8_t byRequest, std::uint16_t nValue, std::uint16_t nIndex, const unsigned char* pData,
                   std::uint16_t nLength, std::string& strError);
    // How many control transfers were made since Open.
    unsigned long Transfers() const { return m_nTransfers; }

private:
    int Control(bool bIn, std::uint8_t byRequest, std::uint16_t nValue, std::uint16_t nIndex, unsigned char* pData,
                std::uint16_t nLength, std::string& strError);

    libusb_context* m_pContext = nullptr;
    libusb_device_handle* m_pHandle = nullptr;
    CUsbDeviceInfo m_info;
    std::string m_strName;
    bool m_bClaimed = false;
    unsigned long m_nTransfers = 0;
};
