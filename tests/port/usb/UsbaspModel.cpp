// The USBasp's firmware: the ISP instructions it clocks for each request, its
// blocks and page writes, and the waits it makes.

#include "UsbFirmwareModels.h"

#include "UsbFirmware.h"

#include <iterator>

namespace UsbEmulation
{
namespace
{
using namespace UsbaspFirmware;

// The flash's 128 KB half for the instructions that follow, sent when it changes.
void UpdateExtended(CIspLines& lines, CUsbaspState& state, unsigned long nAddress)
{
    const int nHi = static_cast<int>((nAddress >> 17) & 0xFF);
    if (state.nHiAddress != nHi)
    {
        state.nHiAddress = nHi;
        lines.Instruction(0x4D, 0x00, static_cast<std::uint8_t>(nHi), 0x00);
    }
}

std::uint8_t ReadFlash(CIspLines& lines, CUsbaspState& state, unsigned long nAddress)
{
    UpdateExtended(lines, state, nAddress);
    return lines.Instruction(static_cast<std::uint8_t>(0x20 | ((nAddress & 1) << 3)),
                             static_cast<std::uint8_t>(nAddress >> 9), static_cast<std::uint8_t>(nAddress >> 1), 0);
}

void FlushPage(CIspLines& lines, CUsbaspState& state, unsigned long nAddress, std::uint8_t byPoll)
{
    UpdateExtended(lines, state, nAddress);
    lines.Instruction(0x4C, static_cast<std::uint8_t>(nAddress >> 9), static_cast<std::uint8_t>(nAddress >> 1), 0);
    lines.StartWrite(lines.Part().timing.nWritePageUs);
    if (byPoll == 0xFF)
    {
        lines.Spend(15 * kClockWaitNs);
        return;
    }
    // Polls the last byte written until it reads back, for about 10 ms.
    const long long nGiveUpNs = lines.NowNs() + 30 * kClockWaitNs;
    while (lines.NowNs() < nGiveUpNs)
        if (!lines.PollWhileBusy() && ReadFlash(lines, state, nAddress) != 0xFF)
            return;
}

void WriteByte(CIspLines& lines, CUsbaspState& state, std::uint8_t byRequest, std::uint8_t byData, bool bLast)
{
    const unsigned long nAddress = state.nAddress;
    if (byRequest == kWriteEeprom)
    {
        lines.Instruction(0xC0, static_cast<std::uint8_t>(nAddress >> 8), static_cast<std::uint8_t>(nAddress), byData);
        lines.StartWrite(lines.Part().timing.nWriteEepromUs);
        lines.Spend(30 * kClockWaitNs);
    }
    else
    {
        UpdateExtended(lines, state, nAddress);
        lines.Instruction(static_cast<std::uint8_t>(0x40 | ((nAddress & 1) << 3)),
                          static_cast<std::uint8_t>(nAddress >> 9), static_cast<std::uint8_t>(nAddress >> 1), byData);
        if (state.nPageSize == 0)
        {
            // Byte by byte, on parts without a page: written as loaded.
            lines.StartWrite(lines.Part().timing.nWritePageUs);
            lines.Spend(15 * kClockWaitNs);
        }
        else if (--state.nPageCounter == 0)
        {
            FlushPage(lines, state, nAddress, byData);
            state.nPageCounter = state.nPageSize;
        }
    }
    // The last block writes the page it left part-filled.
    if (bLast && byRequest == kWriteFlash && (state.byBlockFlags & kBlockLast) && state.nPageSize &&
        state.nPageCounter != state.nPageSize)
        FlushPage(lines, state, nAddress, byData);
}
}  // namespace

long long UsbaspSckHz(const CUsbaspState& state)
{
    return static_cast<long long>(kSckHz[state.bySckOption]);
}

int UsbaspRequest(CIspLines& lines, CUsbaspState& state, std::uint8_t byRequest, std::uint16_t nValue,
                  std::uint16_t nIndex, unsigned char* pData, std::uint16_t nLength, bool bIn)
{
    lines.SetSck(UsbaspSckHz(state), 500'000'000LL / UsbaspSckHz(state));
    switch (byRequest)
    {
    case kConnect:
        state.bNewAddressMode = false;
        if (state.bOldFirmware || state.bSlowJumper)
            state.bySckOption = state.bSlowJumper ? kSck8Khz : kSckAuto;
        lines.SetSck(UsbaspSckHz(state), 500'000'000LL / UsbaspSckHz(state));
        // A positive RESET pulse with SCK low brings the chip into step.
        lines.Drive(false, false, false);
        lines.Spend(kClockWaitNs);
        lines.Drive(false, false, true);
        lines.Spend(kClockWaitNs);
        lines.Drive(false, false, false);
        state.nHiAddress = -1;
        return 0;
    case kDisconnect:
        lines.Release();
        return 0;
    case kTransmit: {
        if (!bIn || nLength < 4)
            return 0;
        const std::uint8_t abyOut[4] = {static_cast<std::uint8_t>(nValue), static_cast<std::uint8_t>(nValue >> 8),
                                        static_cast<std::uint8_t>(nIndex), static_cast<std::uint8_t>(nIndex >> 8)};
        lines.Instruction(abyOut, pData);
        return 4;
    }
    case kEnableProg: {
        std::uint8_t byResult = 1;
        for (int nTry = 0; nTry < kEnableTries && byResult; ++nTry)
        {
            std::uint8_t abyIn[4] = {};
            const std::uint8_t abyOut[4] = {0xAC, 0x53, 0x00, 0x00};
            lines.Instruction(abyOut, abyIn);
            if (abyIn[2] == 0x53)
                byResult = 0;
            else
                lines.Pulse();  // out of step: one SCK pulse shifts the chip's bit count
        }
        if (nLength >= 1)
            pData[0] = byResult;
        return 1;
    }
    case kReadFlash:
    case kReadEeprom: {
        if (!bIn)
            return 0;
        if (!state.bNewAddressMode)
            state.nAddress = nValue;
        // V-USB without long transfers counts an answer in a byte: wLength's
        // low byte is all it sends.
        const auto nSent = static_cast<std::uint16_t>(nLength & 0xFF);
        for (std::uint16_t i = 0; i < nSent; ++i, ++state.nAddress)
            pData[i] = byRequest == kReadFlash
                           ? ReadFlash(lines, state, state.nAddress)
                           : lines.Instruction(0xA0, static_cast<std::uint8_t>(state.nAddress >> 8),
                                               static_cast<std::uint8_t>(state.nAddress), 0);
        return nSent;
    }
    case kWriteFlash:
    case kWriteEeprom:
        if (bIn)
            return 0;
        if (!state.bNewAddressMode)
            state.nAddress = nValue;
        state.nPageSize = 0;
        state.byBlockFlags = 0;
        if (byRequest == kWriteFlash)
        {
            // wIndex: the page size's low byte, then the flags and the page size's bits 8-11.
            state.nPageSize = (nIndex & 0xFFu) | (((nIndex >> 8) & 0xF0u) << 4);
            state.byBlockFlags = static_cast<unsigned char>((nIndex >> 8) & 0x0F);
            if (state.byBlockFlags & kBlockFirst)
                state.nPageCounter = state.nPageSize;
        }
        for (std::uint16_t i = 0; i < nLength; ++i)
        {
            WriteByte(lines, state, byRequest, pData[i], i + 1u == nLength);
            ++state.nAddress;
        }
        return nLength;
    case kSetLongAddress:
        if (state.bOldFirmware)
            return 0;
        state.bNewAddressMode = true;
        state.nAddress = nValue | static_cast<unsigned long>(nIndex) << 16;
        return 0;
    case kSetIspSck:
        if (state.bOldFirmware)
            return 0;
        state.bySckOption = (nValue & 0xFF) < std::size(kSckHz) ? static_cast<unsigned char>(nValue) : kSckAuto;
        if (nLength >= 1)
            pData[0] = 0;
        return 1;
    case kGetCapabilities:
        if (state.bOldFirmware || nLength < 4)
            return 0;
        pData[0] = static_cast<unsigned char>(kCapTpi);
        pData[1] = pData[2] = pData[3] = 0;
        return 4;
    default:
        return 0;
    }
}
}  // namespace UsbEmulation
