#include "ChosenParallelPort.h"
#include "PortKind.h"

#include "Names.h"

#include <cstdio>

bool CChosenParallelPort::Choose(std::string& strWhy)
{
    const int nPort = m_pChoice ? m_pChoice->StoredPort() : 0;
    if (nPort >= 1 && nPort <= 3)
        m_port.SetPort(nPort);
    if (m_pChoice)
        m_pChoice->PortSelected(nPort);
    if (nPort == 0)
        return false;
    if (m_port.HasBaseAddress())
        return true;
    // Said here, not at start-up, where selecting nothing is all that happens.
    char szText[160];
    std::snprintf(szText, sizeof szText,
                  "The stored port number %d is not 1, 2 or 3. Please choose Lpt1, Lpt2 or Lpt3.", nPort);
    strWhy = szText;
    return false;
}

std::string CChosenParallelPort::Words() const
{
    for (int i = 0; i < 3; ++i)
        if (m_port.HasBaseAddress() && m_port.GetBaseAddress() == CParallelPort::kLptBase[i])
            return "the parallel port LPT" + std::to_string(i + 1);
    return "";
}

const CPortKind kParallelPortKind{
    PortKind::Parallel,
    {"1", "2", "3"},
    "parallel port LPT1, LPT2 or LPT3 (default: the profile's LPT PORT)",
    "the parallel port",
    "the parallel port ",
    "Parallel port (Lpt1-Lpt3)",
    kParallelPortLines,
    "pin",
    "The parallel port (--port 1, 2 or 3), by DB-25 pin",
    [](std::string_view strPort) { return CChosenParallelPort::LptNumber(strPort) != 0; },
    [](std::string&) {
        return std::vector<std::string>{"1, 2, 3      the parallel ports LPT1, LPT2 and LPT3"};
    },
    nullptr,
    false,
};

int CChosenParallelPort::LptNumber(std::string_view strPort)
{
    // LPT1, LPT2 or LPT3 in any case, as --help names the ports.
    if (strPort.size() == 4 && Names::Same(strPort.substr(0, 3), "LPT"))
        strPort.remove_prefix(3);
    // Plain decimal digits only: "+3", " 3" or "3x" name no port.
    if (strPort.empty() || strPort.size() > 4)
        return 0;
    int nPort = 0;
    for (const char c : strPort)
    {
        if (c < '0' || c > '9')
            return 0;
        nPort = nPort * 10 + (c - '0');
    }
    return nPort >= 1 && nPort <= 3 ? nPort : 0;
}
