// The USBtinyISP's firmware: one ISP instruction per SPI request, the flash
// and EEPROM a byte's instruction at a time within a block, and its polls of
// each EEPROM byte written.

#include "UsbFirmwareModels.h"

#include "UsbFirmware.h"

#include <algorithm>
#include <cstring>

namespace UsbEmulation
{
namespace
{
using namespace UsbtinyFirmware;

// One byte of a block: the read or write instruction for the address, which
// counts bytes of the flash (the word's half from bit 0) or of the EEPROM.
std::uint8_t BlockByte(CIspLines& lines, std::uint8_t byOp, unsigned& nAddress, std::uint8_t byData)
{
    unsigned nA = nAddress++ & 0xFFFF;
    if (byOp & 0x80)
        nA <<= 1;
    const std::uint8_t by0 = static_cast<std::uint8_t>(byOp | ((nA & 1) ? 0x08 : 0));
    return lines.Instruction(by0, static_cast<std::uint8_t>(nA >> 9), static_cast<std::uint8_t>(nA >> 1), byData);
}
}  // namespace

long long UsbtinySckHz(const CUsbtinyState& state)
{
    return 1'000'000LL / state.nSckPeriodUs;
}

int UsbtinyRequest(CIspLines& lines, CUsbtinyState& state, std::uint8_t byRequest, std::uint16_t nValue,
                   std::uint16_t nIndex, unsigned char* pData, std::uint16_t nLength, bool bIn)
{
    lines.SetSck(UsbtinySckHz(state), state.nSckPeriodUs * 500LL);
    switch (byRequest)
    {
    case kEcho: {
        const unsigned char abySetup[8] = {static_cast<unsigned char>(bIn ? 0xC0 : 0x40), byRequest,
                                           static_cast<unsigned char>(nValue), static_cast<unsigned char>(nValue >> 8),
                                           static_cast<unsigned char>(nIndex), static_cast<unsigned char>(nIndex >> 8),
                                           static_cast<unsigned char>(nLength), static_cast<unsigned char>(nLength >> 8)};
        const int n = std::min<int>(nLength, 8);
        std::memcpy(pData, abySetup, static_cast<std::size_t>(n));
        return n;
    }
    case kPowerUp:
        // wValue's low byte: the SCK period in microseconds (0 counts 256, as
        // the firmware's delay loop does); wIndex: the RESET level.
        state.nSckPeriodUs = (nValue & 0xFF) ? (nValue & 0xFF) : 256;
        lines.SetSck(UsbtinySckHz(state), state.nSckPeriodUs * 500LL);
        lines.Drive(false, false, (nIndex & 0xFF) != 0);
        return 0;
    case kPowerDown:
        lines.Release();
        return 0;
    case kSpi: {
        if (!bIn || nLength < 4)
            return 0;
        const std::uint8_t abyOut[4] = {static_cast<std::uint8_t>(nValue), static_cast<std::uint8_t>(nValue >> 8),
                                        static_cast<std::uint8_t>(nIndex), static_cast<std::uint8_t>(nIndex >> 8)};
        lines.Instruction(abyOut, pData);
        return 4;
    }
    case kPollBytes:
        state.byPoll1 = static_cast<unsigned char>(nValue);
        state.byPoll2 = static_cast<unsigned char>(nValue >> 8);
        return 0;
    case kFlashRead:
    case kEepromRead: {
        if (!bIn)
            return 0;
        // The firmware counts what it sends in a byte: a longer wLength gets 255.
        const std::uint16_t nSent = std::min<std::uint16_t>(nLength, kMaxInBytes);
        unsigned nAddress = nIndex;
        const std::uint8_t byOp = byRequest == kFlashRead ? 0x20 : 0xA0;
        for (std::uint16_t i = 0; i < nSent; ++i)
            pData[i] = BlockByte(lines, byOp, nAddress, 0);
        return nSent;
    }
    case kFlashWrite:
    case kEepromWrite: {
        if (bIn)
            return 0;
        unsigned nAddress = nIndex;
        const unsigned nTimeoutUs = nValue;
        const std::uint8_t byOp = byRequest == kFlashWrite ? 0x40 : 0xC0;
        for (std::uint16_t i = 0; i < nLength; ++i)
        {
            const unsigned nThis = nAddress;
            BlockByte(lines, byOp, nAddress, pData[i]);
            if (byOp == 0xC0)
                lines.StartWrite(lines.Part().timing.nWriteEepromUs);
            // With a timeout, the byte is read back until it holds its value
            // (and not one of the poll bytes), a poll 32 SCK periods.
            for (unsigned nUs = 0; nUs < nTimeoutUs; nUs += 32 * state.nSckPeriodUs)
            {
                if (lines.PollWhileBusy())
                    continue;
                unsigned nPoll = nThis;
                const std::uint8_t byRead = BlockByte(lines, byOp ^ 0x60, nPoll, 0);
                if (byRead == pData[i] && byRead != state.byPoll1 && byRead != state.byPoll2)
                    break;
            }
        }
        return nLength;
    }
    default:
        return 0;
    }
}
}  // namespace UsbEmulation
