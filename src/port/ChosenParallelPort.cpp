#include "ChosenParallelPort.h"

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
