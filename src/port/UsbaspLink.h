#pragma once

#include "UsbDevice.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A USBasp's firmware, request by request: it clocks the ISP instructions
// itself at the SCK it was set to and takes the flash and EEPROM in blocks.
// The link opens nothing: it speaks through an open CUsbDevice.
class CUsbaspLink
{
public:
    // Its ids: the current firmware's and the old firmware's.
    static std::vector<CUsbId> Ids();
    static constexpr const char* kName = "USBasp";
    // The firmware takes at most this many bytes a block, a tenth of it below 10 kHz.
    static constexpr std::size_t kBlockBytes = 200;
    static constexpr std::size_t kSlowBlockBytes = 20;
    static constexpr unsigned long kSlowSckHz = 10000;

    // What --port usbasp:WHICH names after the colon: a serial number, a
    // BUS:DEVICE path, or "" (the only one there is).
    static std::string Which(const std::string& strPort);

    explicit CUsbaspLink(CUsbDevice& device) : m_device(device) {}

    // Chooses the fastest SCK option whose phase is longer than
    // nSckPhaseLimitNs (what the chip needs at its clock,
    // CChipTiming::SckPhaseLimitNs), reads the firmware's capabilities and
    // sets it; 0: the firmware's own choice. Old firmware that refuses
    // SETISPSCK keeps its own speed: true, SckRefused() says so and
    // SckNote() tells the user what to do.
    bool SetSck(long long nSckPhaseLimitNs, std::string& strError);
    bool SckRefused() const { return m_bSckRefused; }
    // The SCK set, in Hz (0: the firmware's own, unknown).
    unsigned long SckHz() const { return m_nSckHz; }
    std::string SckNote() const;

    // Drives the ISP lines and resets the target, at the SCK set.
    bool Connect(std::string& strError);
    // Programming Enable, retried by the firmware; false in bAnswered when
    // the target never echoed it.
    bool EnableProgramming(bool& bAnswered, std::string& strError);
    // The ISP lines back to inputs: the target runs.
    bool Disconnect(std::string& strError);

    // One 4-byte ISP instruction; the 4 bytes received meanwhile.
    bool Transmit(const std::uint8_t abyOut[4], std::uint8_t abyIn[4], std::string& strError);

    // Byte addresses; blocks of the size the firmware takes.
    bool ReadFlash(std::uint32_t nAddress, std::uint8_t* pData, std::size_t nBytes, std::string& strError);
    bool ReadEeprom(std::uint32_t nAddress, std::uint8_t* pData, std::size_t nBytes, std::string& strError);
    // Whole pages from a page start (the last may be part of one): the
    // firmware loads the bytes and writes each page as it fills.
    bool WriteFlash(std::uint32_t nAddress, const std::uint8_t* pData, std::size_t nBytes, unsigned nPageBytes,
                    std::string& strError);
    // Byte by byte; the firmware waits out each write.
    bool WriteEeprom(std::uint32_t nAddress, const std::uint8_t* pData, std::size_t nBytes, std::string& strError);

    // The bytes a block at the SCK set.
    std::size_t BlockBytes() const;

private:
    // Points the firmware at nAddress for the next block where its own
    // count is not there already; old firmware takes only 16 bits.
    bool Address(std::uint32_t nAddress, std::string& strError);
    bool Read(std::uint8_t byRequest, std::uint32_t nAddress, std::uint8_t* pData, std::size_t nBytes,
              std::string& strError);

    CUsbDevice& m_device;
    unsigned long m_nSckHz = 0;
    bool m_bSckRefused = false;
    bool m_bLongAddress = false;   // SETLONGADDRESS sent since CONNECT: wValue no longer counts
    std::uint32_t m_nNextAddress = 0;  // where the firmware's address count stands then
};
