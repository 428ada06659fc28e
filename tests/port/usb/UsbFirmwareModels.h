#pragma once

// The USBasp's and the USBtinyISP's firmware as they answer their vendor
// control transfers: each request's effect on the ISP lines and what it
// returns. Their state is a programmer's own; the lines are the bus's.

#include "UsbIspLines.h"

#include <cstdint>

namespace UsbEmulation
{
struct CUsbaspState
{
    bool bOldFirmware = false;  // from before SETISPSCK: no GETCAPABILITIES, SETISPSCK, SETLONGADDRESS
    bool bSlowJumper = false;   // the slow-clock jumper: 8 kHz whatever was asked
    unsigned char bySckOption = 0;
    bool bNewAddressMode = false;
    unsigned long nAddress = 0;
    int nHiAddress = -1;  // the extended address sent last; -1: none since CONNECT
    unsigned nPageSize = 0;
    unsigned nPageCounter = 0;
    unsigned char byBlockFlags = 0;
};

struct CUsbtinyState
{
    unsigned nSckPeriodUs = 10;
    unsigned char byPoll1 = 0;
    unsigned char byPoll2 = 0;
};

// The bytes the request returns (IN) or took (OUT); 0 for a request the
// firmware does not know, as it answers one.
int UsbaspRequest(CIspLines& lines, CUsbaspState& state, std::uint8_t byRequest, std::uint16_t nValue,
                  std::uint16_t nIndex, unsigned char* pData, std::uint16_t nLength, bool bIn);
int UsbtinyRequest(CIspLines& lines, CUsbtinyState& state, std::uint8_t byRequest, std::uint16_t nValue,
                   std::uint16_t nIndex, unsigned char* pData, std::uint16_t nLength, bool bIn);
// The SCK each clocks now, in Hz.
long long UsbaspSckHz(const CUsbaspState& state);
long long UsbtinySckHz(const CUsbtinyState& state);
}  // namespace UsbEmulation
