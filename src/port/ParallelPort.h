#pragma once

#include "LptPins.h"
#include "PinPort.h"
#include "PortIo.h"

#include <cstdint>
#include <string>

using BYTE = std::uint8_t;
using WORD = std::uint16_t;

// Byte access to the data, status and control registers of one PC parallel
// port, chosen by LPT number, in pin-level form: a 1 bit is a high pin; and
// the port's lines (its DB-25 pins, LptPins.h) for the programmer, each step of
// a sequence played as register accesses one by one on the backend.
class CParallelPort : public CPinPort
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
    std::string Claim() override;
    void Release() override;
    // How deep the claims go now: 1 inside the outermost only.
    int ClaimDepth() const { return m_nClaims; }

    PortIo& Io() { return m_io; }

    // Each step's lines as register accesses, in the order data, control; a
    // step's samples read the registers of the sampled pins (status, data,
    // control). A Timed edge may start its write early by the shortest time an
    // edge's write has taken here: the line changes at the end of it.
    void Play(CPinSequence& sequence, CPinClock& clock) override;

private:
    void ChangeLines(PinMask high, PinMask low, PinWrites writes);
    void ChangeRegister(Lpt::Register reg, BYTE bySet, BYTE byClear, PinWrites writes);
    PinMask Sample(PinMask lines);
    void LoadCopy();

    PortIo& m_io;
    WORD m_wBaseAddress = 0;
    bool m_bBaseSet = false;
    int m_nClaims = 0;

    // The copy of the data and control registers of PinWrites::ChangesOnly.
    BYTE m_byDataCopy = 0;
    BYTE m_byControlCopy = 0;
    bool m_bCopyValid = false;
    long long m_nLastEdgeNs = 0;
    // The shortest a Timed edge's write to the port at m_wTimedBase has taken,
    // over m_nEdgeWrites writes. Trusted only after kEdgeWritesToTrust writes,
    // as the first after a pause run slow.
    static constexpr unsigned kEdgeWritesToTrust = 64;
    long long m_nEdgeWriteNs = -1;
    unsigned m_nEdgeWrites = 0;
    WORD m_wTimedBase = 0;
};
