#include "UsbIsp.h"

#include "IspInstructions.h"

#include <cstdio>

bool UsbIsp::ReadsOnly(const BYTE* pSend)
{
    if (pSend[0] == Isp::kAccess && pSend[1] == Isp::kEcho)
        return true;
    for (const BYTE byRead : {Isp::kReadLow, Isp::kReadHigh, Isp::kReadEeprom, Isp::kReadSignature,
                              Isp::kReadCalibration, Isp::PollReady[0], Isp::ReadLock[0], Isp::ReadFuseLow[0],
                              Isp::ReadFuseHigh[0], Isp::ReadFuseExt[0]})
        if (pSend[0] == byRead)
            return true;
    return false;
}

std::string UsbIsp::SckWords(unsigned long nHz, const char* pszUnknown)
{
    if (nHz == 0)
        return pszUnknown;
    char szSck[32];
    if (nHz >= 1000)
        std::snprintf(szSck, sizeof szSck, "%g kHz", static_cast<double>(nHz) / 1000.0);
    else
        std::snprintf(szSck, sizeof szSck, "%lu Hz", nHz);
    return szSck;
}

std::string UsbIsp::NoAnswer(const char* pszName, const std::string& strSck, unsigned nClockKhz)
{
    return std::string("The target does not answer the ") + pszName +
           ": check the ISP cable (its 10-pin plug the right way round), the target's power (the " + pszName +
           " powers it only with its jumper set) and the target's clock. The SCK in use is " + strSck +
           ", chosen for a target clock of " + std::to_string(nClockKhz) +
           " kHz: a chip clocked slower (a new one runs at 1 MHz, some at 128 kHz) misses the bits; give its "
           "clock with --target-clock.";
}
