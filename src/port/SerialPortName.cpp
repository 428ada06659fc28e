#include "SerialPortName.h"

#include "SerialDevice.h"

#include <algorithm>
#include <charconv>
#include <filesystem>

bool SerialPortName::Parse(std::string_view strPort, std::string_view strPrefix, unsigned nDefaultBaud,
                           std::string& strDevice, unsigned& nBaud)
{
    if (strPort.substr(0, strPrefix.size()) != strPrefix)
        return false;
    std::string_view strRest = strPort.substr(strPrefix.size());
    nBaud = nDefaultBaud;
    if (const std::size_t nAt = strRest.rfind('@'); nAt != std::string_view::npos)
    {
        const std::string_view strBaud = strRest.substr(nAt + 1);
        unsigned nValue = 0;
        const auto [pEnd, ec] = std::from_chars(strBaud.data(), strBaud.data() + strBaud.size(), nValue);
        if (ec != std::errc() || pEnd != strBaud.data() + strBaud.size() || !CSerialDevice::IsKnownBaud(nValue))
            return false;
        nBaud = nValue;
        strRest = strRest.substr(0, nAt);
    }
    if (strRest.empty())
        return false;
    strDevice = std::string(strRest);
    return true;
}

std::vector<std::string> SerialPortName::List(std::string_view strPrefix, const char* pszNone, std::string& strNone)
{
    std::vector<std::string> ports;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/dev", ec))
    {
        const std::string strName = entry.path().filename().string();
        if (strName.rfind("ttyACM", 0) == 0 || strName.rfind("ttyUSB", 0) == 0)
            ports.push_back(std::string(strPrefix) + entry.path().string());
    }
    std::sort(ports.begin(), ports.end());
    if (ports.empty())
        strNone = pszNone;
    return ports;
}
