/*
 * Puts port kinds into words and refuses a cable whose kind differs from the port's, naming the
 * cables that would fit instead.
 */
#include "AdapterCables.h"

std::string Cable::KindName(PortKind kind)
{
    switch (kind)
    {
    case PortKind::Ftdi:
        return "an FTDI adapter";
    case PortKind::Gpio:
        return "a GPIO chip";
    case PortKind::Parallel:
        break;
    }
    return "the parallel port";
}

std::string Cable::FitsPort(const CCable& cable, PortKind kind)
{
    if (cable.kind == kind)
        return {};
    std::string strChoices;
    auto add = [&](const CCable& other) {
        if (other.kind == kind)
            strChoices += (strChoices.empty() ? "" : ", ") + std::string(other.pszName);
    };
    // Parallel cables and adapter cables sit in separate tables, so both are searched: a GPIO chip
    // gets "raspberrypi", an FTDI adapter "ft232r, arduino-ft232r".
    for (const CCable& other : kCables)
        add(other);
    for (const CCable& other : kAdapterCables)
        add(other);
    std::string strText = std::string("The cable ") + cable.pszName + " is wired for " + KindName(cable.kind) +
                          ", but the port is " + KindName(kind) + ". Choose a cable for " + KindName(kind) + " (";
    if (!strChoices.empty())
        strText += strChoices + ", or ";
    return strText + "custom:sck=N,mosi=N,miso=N,reset=N with its lines).";
}
