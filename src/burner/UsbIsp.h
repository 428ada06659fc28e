#pragma once

#include "Programmer.h"

#include <string>

// What the USB programmers that clock the ISP instructions themselves (the
// USBasp, the USBtinyISP) share on the host's side.
namespace UsbIsp
{
// Programming Enable and the read instructions: they change no memory, so
// the blocks read ahead stay good across them.
bool ReadsOnly(const BYTE* pSend);

// An SCK in words ("187.5 kHz", "500 Hz"); pszUnknown for 0 (not known).
std::string SckWords(unsigned long nHz, const char* pszUnknown);

// The target did not echo Programming Enable through the programmer pszName
// at the SCK strSck, chosen for a target clock of nClockKhz.
std::string NoAnswer(const char* pszName, const std::string& strSck, unsigned nClockKhz);
}  // namespace UsbIsp
