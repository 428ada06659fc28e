#pragma once

#include "SimulatedChip.h"

#include <array>
#include <cstdint>

using Bytes4 = std::array<std::uint8_t, 4>;

// Drives the chip's pins directly, the way a serial programmer does: MOSI set
// and MISO read while SCK is low, then one SCK pulse per bit.
class CPinDriver
{
public:
    explicit CPinDriver(CSimulatedChip& chip) : m_chip(chip) {}
    virtual ~CPinDriver() = default;

    // RESET high, then low while SCK stays low: the chip counts edges from here.
    void ResetPulse()
    {
        Set(false, m_bMosi, true);
        Pause(EPhase::ResetHigh);
        Set(false, m_bMosi, false);
    }

    void Release() { Set(true, true, true); }

    std::uint8_t ExchangeByte(std::uint8_t bySend)
    {
        int nIn = 0;
        for (int nBit = 7; nBit >= 0; --nBit)
        {
            const bool bMosi = ((bySend >> nBit) & 1) != 0;
            Set(false, bMosi, m_bReset);
            nIn = (nIn << 1) | (m_chip.GetMiso() ? 1 : 0);
            Pause(EPhase::SckLow);
            Set(true, bMosi, m_bReset);
            Pause(EPhase::SckHigh);
            Set(false, bMosi, m_bReset);
        }
        return static_cast<std::uint8_t>(nIn);
    }

    Bytes4 Exchange(const Bytes4& send)
    {
        Bytes4 received{};
        for (int k = 0; k < 4; ++k)
            received[k] = ExchangeByte(send[k]);
        return received;
    }

    // A reset pulse and Programming Enable; true when the chip echoed 0x53.
    bool Enable()
    {
        ResetPulse();
        return Exchange({0xAC, 0x53, 0x00, 0x00})[2] == 0x53;
    }

    // The data byte of a read instruction.
    std::uint8_t Read(std::uint8_t byOp, std::uint8_t byB1, std::uint8_t byB2)
    {
        return Exchange({byOp, byB1, byB2, 0x00})[3];
    }

    // Exchanges keep RESET where this last left it.
    void Set(bool bSck, bool bMosi, bool bReset)
    {
        m_bMosi = bMosi;
        m_bReset = bReset;
        m_chip.SetPins(bSck, bMosi, bReset);
    }

protected:
    // The time a driver with a clock lets pass while a line holds its level;
    // this one has no clock and lets none pass.
    enum class EPhase
    {
        ResetHigh,
        SckLow,
        SckHigh,
    };
    virtual void Pause(EPhase /*phase*/) {}

private:
    CSimulatedChip& m_chip;
    bool m_bMosi = false;
    bool m_bReset = false;
};

// Instruction builders, by word or byte address.
inline Bytes4 ReadFlash(int nByteAddress)
{
    const int nWord = nByteAddress / 2;
    return {static_cast<std::uint8_t>(nByteAddress % 2 ? 0x28 : 0x20), static_cast<std::uint8_t>(nWord >> 8),
            static_cast<std::uint8_t>(nWord & 0xFF), 0x00};
}
inline Bytes4 LoadPage(int nByteAddress, std::uint8_t byValue)
{
    const int nWord = nByteAddress / 2;
    return {static_cast<std::uint8_t>(nByteAddress % 2 ? 0x48 : 0x40), static_cast<std::uint8_t>(nWord >> 8),
            static_cast<std::uint8_t>(nWord & 0xFF), byValue};
}
inline Bytes4 WritePage(int nWord)
{
    return {0x4C, static_cast<std::uint8_t>(nWord >> 8), static_cast<std::uint8_t>(nWord & 0xFF), 0x00};
}
inline Bytes4 ReadEeprom(int nAddress)
{
    return {0xA0, static_cast<std::uint8_t>(nAddress >> 8), static_cast<std::uint8_t>(nAddress & 0xFF), 0x00};
}
inline Bytes4 WriteEeprom(int nAddress, std::uint8_t byValue)
{
    return {0xC0, static_cast<std::uint8_t>(nAddress >> 8), static_cast<std::uint8_t>(nAddress & 0xFF), byValue};
}
inline constexpr Bytes4 kChipErase{0xAC, 0x80, 0x00, 0x00};
inline constexpr Bytes4 kReadLock{0x58, 0x00, 0x00, 0x00};
inline constexpr Bytes4 kReadFuseLow{0x50, 0x00, 0x00, 0x00};
inline constexpr Bytes4 kReadFuseHigh{0x58, 0x08, 0x00, 0x00};
inline Bytes4 WriteLock(std::uint8_t byValue) { return {0xAC, 0xE0, 0x00, byValue}; }
inline Bytes4 WriteFuseLow(std::uint8_t byValue) { return {0xAC, 0xA0, 0x00, byValue}; }
inline Bytes4 WriteFuseHigh(std::uint8_t byValue) { return {0xAC, 0xA8, 0x00, byValue}; }
