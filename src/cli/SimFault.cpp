#include "SimFault.h"

#include "SimulatedChip.h"

#include <cctype>
#include <cstdlib>
#include <sstream>

namespace
{
// All of strText as a number in nBase, at most nMax.
bool ParseWhole(const std::string& strText, int nBase, long nMax, long& nValue)
{
    if (strText.empty() || !std::isxdigit(static_cast<unsigned char>(strText[0])))
        return false;
    char* pEnd = nullptr;
    nValue = std::strtol(strText.c_str(), &pEnd, nBase);
    return *pEnd == '\0' && nValue >= 0 && nValue <= nMax;
}

bool ApplyOne(const std::string& strFault, CSimulatedChip& chip)
{
    if (strFault == "miso-high")
    {
        chip.SetMisoFault(CSimulatedChip::MisoFault::StuckHigh);
        return true;
    }
    if (strFault == "miso-low")
    {
        chip.SetMisoFault(CSimulatedChip::MisoFault::StuckLow);
        return true;
    }
    if (strFault == "lock-write-ignored")
    {
        chip.SetLockWritesIgnored(true);
        return true;
    }
    if (strFault == "fuse-write-ignored")
    {
        chip.SetFuseWritesIgnored(true);
        return true;
    }
    const std::size_t nEq = strFault.find('=');
    if (nEq == std::string::npos)
        return false;
    const std::string strName = strFault.substr(0, nEq);
    const std::string strValue = strFault.substr(nEq + 1);
    long nValue = 0;
    if (strName == "stop-after")
    {
        if (!ParseWhole(strValue, 10, 1'000'000'000L, nValue))
            return false;
        chip.StopAnsweringAfter(static_cast<int>(nValue));
        return true;
    }
    if (strName == "stuck-flash")
    {
        const std::size_t nColon = strValue.find(':');
        long nByte = 0;
        if (nColon == std::string::npos ||
            !ParseWhole(strValue.substr(0, nColon), 16, static_cast<long>(chip.Part().nFlashBytes) - 1, nValue) ||
            !ParseWhole(strValue.substr(nColon + 1), 16, 0xFF, nByte))
            return false;
        chip.SetStuckFlashByte(static_cast<int>(nValue), static_cast<std::uint8_t>(nByte));
        return true;
    }
    if (strName == "fuse-change")
    {
        // low|high|ext:VV:[exit]N
        const std::size_t nFirst = strValue.find(':');
        const std::size_t nSecond = nFirst == std::string::npos ? nFirst : strValue.find(':', nFirst + 1);
        if (nSecond == std::string::npos)
            return false;
        // N: after N instructions; exitN: as the chip leaves programming mode
        // the Nth time, between operations or their steps.
        const std::string strByte = strValue.substr(0, nFirst);
        const int nByte = strByte == "low" ? 0 : strByte == "high" ? 1 : strByte == "ext" ? 2 : -1;
        std::string strWhen = strValue.substr(nSecond + 1);
        const bool bAtExit = strWhen.starts_with("exit");
        if (bAtExit)
            strWhen.erase(0, 4);
        long nByteValue = 0;
        if (nByte < 0 || (nByte == 2 && !chip.Part().bExtendedFuse) ||
            !ParseWhole(strValue.substr(nFirst + 1, nSecond - nFirst - 1), 16, 0xFF, nByteValue) ||
            !ParseWhole(strWhen, 10, 1'000'000'000L, nValue) || (bAtExit && nValue == 0))
            return false;
        if (bAtExit)
            chip.ChangeFuseAtExit(static_cast<int>(nValue), nByte, static_cast<std::uint8_t>(nByteValue));
        else
            chip.ChangeFuseAfter(static_cast<int>(nValue), nByte, static_cast<std::uint8_t>(nByteValue));
        return true;
    }
    return false;
}
}  // namespace

bool ApplySimFaults(const std::string& strFaults, CSimulatedChip& chip, std::string& strError)
{
    std::istringstream stream(strFaults);
    std::string strFault;
    while (std::getline(stream, strFault, ','))
    {
        if (!ApplyOne(strFault, chip))
        {
            strError = "Unknown fault \"" + strFault +
                       "\" in KORVEXBURNER_SIM_FAULT: use miso-high, miso-low, stop-after=N, "
                       "stuck-flash=AAAA:VV, fuse-change=low|high|ext:VV:[exit]N, lock-write-ignored or "
                       "fuse-write-ignored, separated by commas.";
            return false;
        }
    }
    return true;
}
