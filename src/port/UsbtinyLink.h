#pragma once

#include "UsbDevice.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A USBtinyISP's firmware, request by request: it clocks each ISP
// instruction itself at an SCK period given in microseconds, reads and loads
// the flash and EEPROM a block at a time, and polls each EEPROM byte it
// writes. The flash page write itself (4C) is an instruction the host sends
// with Transmit. The link opens nothing: it speaks through an open CUsbDevice.
class CUsbtinyLink
{
public:
    static std::vector<CUsbId> Ids();
    static constexpr const char* kName = "USBtinyISP";
    // The firmware's SCK period: 1 us (a 1 MHz SCK) to 250 us.
    static constexpr unsigned kFastestPeriodUs = 1;
    static constexpr unsigned kSlowestPeriodUs = 250;
    static constexpr unsigned kDefaultPeriodUs = 10;
    // A block's SPI (32 SCK periods a byte) lasts at most about this long,
    // well inside the host's timeout at any period: 255 bytes a read (as
    // many as the firmware counts) and a page of up to 256 a load at the
    // fastest periods, 64 at 32 us, 8 at the slowest.
    static constexpr unsigned kBlockSpiUs = 65536;
    static constexpr std::size_t kFewestBlockBytes = 8;
    static constexpr std::size_t kMostLoadBytes = 256;

    // What --port usbtiny:WHICH names after the colon: a serial number, a
    // BUS:DEVICE path, or "" (the only one there is).
    static std::string Which(const std::string& strPort);

    explicit CUsbtinyLink(CUsbDevice& device) : m_device(device) {}

    // The shortest period whose phase (half of it) is longer than
    // nSckPhaseLimitNs (CChipTiming::SckPhaseLimitNs); 0: the firmware's
    // default, 10 us. False when even the slowest is too fast.
    bool ChooseSck(long long nSckPhaseLimitNs, std::string& strError);
    unsigned SckPeriodUs() const { return m_nPeriodUs; }
    unsigned long SckHz() const { return 1'000'000UL / m_nPeriodUs; }

    // Powers the ISP lines at the period chosen, RESET at the level given
    // (low: the target in reset, programming possible).
    bool PowerUp(bool bResetHigh, std::string& strError);
    bool PowerDown(std::string& strError);

    bool Transmit(const std::uint8_t abyOut[4], std::uint8_t abyIn[4], std::string& strError);

    // Byte addresses below 64 KB (the firmware counts in 16 bits).
    bool ReadFlash(std::uint32_t nAddress, std::uint8_t* pData, std::size_t nBytes, std::string& strError);
    bool ReadEeprom(std::uint32_t nAddress, std::uint8_t* pData, std::size_t nBytes, std::string& strError);
    // Loads one page's bytes into the chip's page buffer (any page: the
    // buffer takes only the address within it); the page write is the host's.
    bool LoadFlashPage(std::uint32_t nAddress, const std::uint8_t* pData, std::size_t nBytes, std::string& strError);
    // Writes EEPROM bytes; the firmware reads each back until it holds its
    // value, for up to nWriteUs (the chip's EEPROM write time), the two poll
    // bytes excepted (the values a busy chip reads as).
    bool WriteEeprom(std::uint32_t nAddress, const std::uint8_t* pData, std::size_t nBytes, unsigned nWriteUs,
                     std::uint8_t byPoll1, std::uint8_t byPoll2, std::string& strError);

    // The bytes of a FLASH_READ or EEPROM_READ at the period in use; of a
    // FLASH_WRITE or EEPROM_WRITE (the firmware takes OUT data a packet at
    // a time, uncounted).
    std::size_t ReadBlockBytes() const;
    std::size_t WriteBlockBytes() const;

private:
    std::size_t BlockBytes(std::size_t nMost) const;
    bool Read(std::uint8_t byRequest, std::uint32_t nAddress, std::uint8_t* pData, std::size_t nBytes,
              std::string& strError);
    bool Write(std::uint8_t byRequest, std::uint32_t nAddress, const std::uint8_t* pData, std::size_t nBytes,
               unsigned nTimeoutUs, std::string& strError);

    CUsbDevice& m_device;
    unsigned m_nPeriodUs = kDefaultPeriodUs;
};
