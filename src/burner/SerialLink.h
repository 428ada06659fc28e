#pragma once

#include "ParallelPort.h"

#include <array>

class CPanel;
class CSleep;

// Sees every instruction the link exchanges, for a trace of the cable.
class CExchangeObserver
{
public:
    virtual ~CExchangeObserver() = default;
    virtual void OnExchange(const BYTE* pSent, const BYTE* pReceived) = 0;
};

// AVR serial programming instructions and the waits around them (in units of
// m_nDelayByte milliseconds).
namespace Isp
{
using Instruction = std::array<BYTE, 4>;

inline constexpr Instruction ProgrammingEnable{0xAC, 0x53, 0x00, 0x00};
inline constexpr int kEchoIndex = 2;  // 0x53 comes back while the third byte goes out
inline constexpr BYTE kEcho = 0x53;
inline constexpr int kReadIndex = 3;  // a read instruction's data arrives with the fourth byte

inline constexpr Instruction ChipErase{0xAC, 0x80, 0x00, 0x00};
inline constexpr BYTE kReadLow = 0x20;
inline constexpr BYTE kReadHigh = 0x28;
inline constexpr BYTE kLoadLow = 0x40;
inline constexpr BYTE kLoadHigh = 0x48;
inline constexpr BYTE kWritePage = 0x4C;
inline constexpr Instruction WriteLock1{0xAC, 0xE0, 0x00, 0xFE};  // LB1 programmed
inline constexpr Instruction WriteLock2{0xAC, 0xE0, 0x00, 0xFC};  // LB1 and LB2 programmed
inline constexpr BYTE kWriteFuseLow = 0xA0;
inline constexpr BYTE kWriteFuseHigh = 0xA8;

inline constexpr unsigned kResetStepMs = 200;
inline constexpr unsigned kEraseMs = 30;
inline constexpr unsigned kLoadByteMs = 2;
inline constexpr unsigned kWritePageMs = 20;
inline constexpr unsigned kLockMs = 100;
inline constexpr unsigned kFuseMs = 20;

inline constexpr int kBitDelaySteps = 5500;

inline constexpr const char* kNoAnswer = "Error! Please check your CPU, power supply and printer port.";
}  // namespace Isp

// The bit-banged serial programming link on the four cable lines (Cable.h):
// line operations, the SCK clock with its busy-wait delay, the four-byte
// instruction exchange and the reset, enable and release sequences.
class CSerialLink
{
public:
    CSerialLink(PortIo& io, CSleep& sleep, CPanel& panel);
    virtual ~CSerialLink() = default;

    void SetSckLow();
    void SetSckHigh();
    void SetResetHigh();
    void SetSckResetLow();
    void SetMosiHigh();

    void BitDelay();
    void ClockPulse();
    int ExchangeInstruction(const BYTE* pSend, BYTE* pReceive);
    void ResetTarget();
    int ProgrammingEnable();
    void ReleaseTarget();

    void SetExchangeObserver(CExchangeObserver* pObserver) { m_pObserver = pObserver; }

    CParallelPort m_port;
    unsigned m_nDelayBit = 0;
    unsigned m_nDelayByte = 0;

protected:
    // m_nDelayByte x nUnits milliseconds.
    void Wait(unsigned nUnits);

    CSleep& m_sleep;
    CPanel& m_panel;
    CExchangeObserver* m_pObserver = nullptr;
};
