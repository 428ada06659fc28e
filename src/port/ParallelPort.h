#pragma once

#include "PortIo.h"

#include <cstdint>
#include <string>

using BYTE = std::uint8_t;
using WORD = std::uint16_t;

// Byte access to the data, status and control registers of one PC parallel
// port, chosen by LPT number, in pin-level form: a 1 bit is a high pin.
class CParallelPort
{
public:
    // Register offsets from the base address and the bits the port hardware inverts.
    static constexpr WORD kStatusOffset = 1;
    static constexpr WORD kControlOffset = 2;
    static constexpr int kStatusInverted = 0x80;
    static constexpr int kControlInverted = 0x0B;

    // Base addresses of LPT1, LPT2 and LPT3, the three classic ISA addresses.
    static constexpr WORD kLptBase[3] = {0x378, 0x278, 0x3BC};

    explicit CParallelPort(PortIo& io);
    virtual ~CParallelPort() = default;

    CParallelPort(const CParallelPort&) = delete;
    CParallelPort& operator=(const CParallelPort&) = delete;

    // 1, 2 or 3 select LPT1..LPT3; any other number leaves the base address as it was.
    void SetPort(int nPort);

    bool HasBaseAddress() const { return m_bBaseSet; }
    WORD GetBaseAddress() const { return m_wBaseAddress; }

    int ReadData(WORD wBase);
    int WriteData(WORD wBase, int nValue);
    int ReadStatus(WORD wBase);
    int ReadControl(WORD wBase);
    int WriteControl(WORD wBase, int nValue);

    // While no base address has been set these reach no port: reads give 0xFF,
    // as an unconnected bus does, and writes go nowhere.
    int ReadData();
    int WriteData(int nValue);
    int ReadStatus();
    int ReadControl();
    int WriteControl(int nValue);

    // Claims the selected port from the backend for one device operation.
    // Nested claims (Auto runs its steps inside its own claim) reach the backend
    // once. Returns the backend's message when the port cannot be reached.
    std::string Claim();
    void Release();
    // How deep the claims go now: 1 inside the outermost only.
    int ClaimDepth() const { return m_nClaims; }

    PortIo& Io() { return m_io; }

private:
    PortIo& m_io;
    WORD m_wBaseAddress = 0;
    bool m_bBaseSet = false;
    int m_nClaims = 0;
};
