#include "Cable.h"

#include "PortCatalog.h"

std::string Cable::FitsPort(const CCable& cable, PortKind kind)
{
    if (cable.kind == kind)
        return {};
    std::string strChoices;
    for (const CCable& other : kCables)
        if (other.kind == kind)
            strChoices += (strChoices.empty() ? "" : ", ") + std::string(other.pszName);
    const std::string strKind = PortCatalog::Row(kind).pszKindWords;
    std::string strText = std::string("The cable ") + cable.pszName + " is wired for " +
                          PortCatalog::Row(cable.kind).pszKindWords + ", but the port is " + strKind +
                          ". Choose a cable for " + strKind + " (";
    if (!strChoices.empty())
        strText += strChoices + ", or ";
    return strText + "custom:sck=N,mosi=N,miso=N,reset=N with its lines).";
}
