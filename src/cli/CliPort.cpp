#include "CliPort.h"

#include "FtdiPort.h"
#include "GpioPort.h"

#include <vector>

std::string PortList()
{
    std::string strList = "1, 2, 3      the parallel ports LPT1, LPT2 and LPT3\n";
    std::string strError;
    const std::vector<std::string> adapters = CFtdiPort::List(strError);
    for (const std::string& strAdapter : adapters)
        strList += strAdapter + "\n";
    if (adapters.empty())
        strList += strError.empty() ? "(no FTDI adapter found)\n" : strError + "\n";
    const std::vector<std::string> chips = CGpioPort::List();
    for (const std::string& strChip : chips)
        strList += strChip + "\n";
    if (chips.empty())
        strList += "(no GPIO chip found)\n";
    return strList;
}
