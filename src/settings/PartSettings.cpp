#include "PartSettings.h"

#include "Cable.h"
#include "CustomCable.h"
#include "Names.h"
#include "Parts.h"
#include "PortCatalog.h"
#include "Profile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

bool ParsePartName(const std::string& strText, const CPart*& pPart)
{
    if (Names::Same(strText, kAutoPart))
    {
        pPart = nullptr;
        return true;
    }
    const CPart* pFound = FindPart(strText);
    if (!pFound)
        return false;
    pPart = pFound;
    return true;
}

bool ParseCableName(const std::string& strText, const CCable*& pCable)
{
    // An adapter's cable too: whether it fits the port is the port's business.
    const CCable* pFound = Cable::Find(strText);
    if (!pFound)
        return false;
    pCable = pFound;
    return true;
}

const char* PartReachWord(const CPart& part)
{
    return part.bSpeaksIsp ? "" : "bootloader only";
}

std::string PartList()
{
    // A family's parts follow each other in the table: a heading before its first.
    std::string strList;
    const char* pszFamily = nullptr;
    // The names in a column as wide as the longest.
    int nWidth = 0;
    for (const CPart& part : kParts)
        nWidth = std::max(nWidth, static_cast<int>(std::strlen(part.pszName)));
    for (const CPart& part : kParts)
    {
        if (!pszFamily || std::strcmp(pszFamily, part.pszFamily) != 0)
        {
            pszFamily = part.pszFamily;
            strList += std::string(strList.empty() ? "" : "\n") + pszFamily + ":\n";
        }
        // The parts that answer with the same signature (a clone), which
        // AUTO cannot tell from this one through a bootloader.
        std::vector<const CPart*> shared = PartsWithSignature(part.abySignature);
        std::erase(shared, &part);
        const std::string strShared = shared.empty() ? "" : ", the signature of the " + PartNames(shared) + " too";
        const std::string strReach = part.bSpeaksIsp ? "" : std::string(", ") + PartReachWord(part);
        char szLine[256];
        std::snprintf(szLine, sizeof szLine, "  %-*s signature %02X %02X %02X, %3u KB flash, %3u-byte pages%s%s%s%s%s%s\n",
                      nWidth, part.pszName, part.abySignature[0], part.abySignature[1], part.abySignature[2],
                      part.nFlashBytes / 1024, part.nPageBytes, part.bExtendedFuse ? ", extended fuse" : "",
                      part.pszAliases[0] ? ", also " : "", part.pszAliases, strShared.c_str(), strReach.c_str(),
                      &part == kDefaultPart ? " (default)" : "");
        strList += szLine;
    }
    return strList + "\nauto        the part the chip's signature names (parts that share it: over ISP the one "
                     "that speaks ISP, through a bootloader none: name one)\n";
}

std::string CableList()
{
    // A heading per kind of port, in the catalog's order, then its cables; a
    // port takes the first of its kind when nothing chose one.
    std::string strList;
    for (const CPortKind* pKind : PortCatalog::kKinds)
    {
        bool bFirst = true;
        for (const CCable& cable : kCables)
        {
            if (cable.kind != pKind->kind)
                continue;
            if (bFirst)
                strList += std::string(strList.empty() ? "" : "\n") + pKind->pszCableHeading + ":\n";
            char szLine[200];
            std::snprintf(szLine, sizeof szLine, "  %-15s %s: SCK %s %d, MOSI %d, MISO %d, RESET %d%s\n",
                          cable.pszName, cable.pszTitle, pKind->pszLineWord, cable.sck.nPin, cable.mosi.nPin,
                          cable.miso.nPin, cable.reset.nPin, bFirst ? " (default)" : "");
            strList += szLine;
            bFirst = false;
        }
    }
    return strList + "\ncustom:sck=N,mosi=N,miso=N,reset=N  your own wiring, in the port's lines\n"
                     "auto            the cable whose wiring the chip answers on\n";
}

std::string JoinPartNames(const std::string& strSeparator)
{
    std::string strNames;
    for (const CPart& part : kParts)
        strNames += (strNames.empty() ? "" : strSeparator) + part.pszName;
    return strNames;
}

std::string JoinCableNames(const std::string& strSeparator)
{
    std::string strNames;
    for (const CCable& cable : kCables)
        strNames += (strNames.empty() ? "" : strSeparator) + cable.pszName;
    return strNames;
}

std::string PartNames()
{
    return JoinPartNames(", ") + ", or AUTO";
}

std::string CableNames()
{
    return JoinCableNames(", ");
}

bool IsHelpName(const std::string& strText)
{
    return Names::Same(strText, "HELP");
}

namespace
{
// The text that holds the cable of a kind of port, and the key it is under
// (strKey): the kind's own key, else CABLE unless it names another kind's cable.
std::string StoredCableText(const CProfile& profile, PortKind kind, std::string& strKey)
{
    strKey = CableKeyOf(kind);
    if (kind != PortKind::Parallel)
    {
        if (std::string strOwn = profile.GetProfileString(CProfile::kSection, strKey.c_str(), ""); !strOwn.empty())
            return strOwn;
        strKey = CProfile::kCable;
    }
    std::string strCable = profile.GetProfileString(CProfile::kSection, CProfile::kCable, "");
    const CCable* pNamed = nullptr;
    if (!CCustomCable::IsCustom(strCable) && ParseCableName(strCable, pNamed) && pNamed->kind != kind)
        return "";  // another kind's, from before each kind had its key
    return strCable;
}
}  // namespace

const char* CableKeyOf(PortKind kind)
{
    switch (kind)
    {
    case PortKind::Ftdi:
        return CProfile::kFtdiCable;
    case PortKind::Gpio:
        return CProfile::kGpioCable;
    case PortKind::Parallel:
    case PortKind::Usbasp:  // its wiring is fixed: it takes no cable
    case PortKind::Usbtiny:
    case PortKind::Arduino:
    case PortKind::ArduinoIsp:
    case PortKind::Wiring:
    case PortKind::Avr109:
    case PortKind::Updi:
        break;
    }
    return CProfile::kCable;
}

CPartSettings ReadPartSettings(const CProfile& profile, PortKind kind)
{
    CPartSettings settings{kDefaultPart, kDefaultCable, false, false, {}, {}};
    const std::string strWhere = " in the [" + std::string(CProfile::kSection) + "] section of " + profile.Path();
    const std::string strPart = profile.GetProfileString(CProfile::kSection, CProfile::kPart, "");
    if (!strPart.empty())
    {
        settings.bPartStored = ParsePartName(strPart, settings.pPart);
        if (!settings.bPartStored)
            settings.strPartError = std::string(CProfile::kPart) + " \"" + strPart + "\"" + strWhere +
                                    " names no part: it takes " + PartNames() + ".";
    }
    std::string strKey;
    const std::string strCable = StoredCableText(profile, kind, strKey);
    if (!strCable.empty() && !CCustomCable::IsCustom(strCable))
    {
        settings.bCableStored = ParseCableName(strCable, settings.pCable);
        if (!settings.bCableStored)
            settings.strCableError = strKey + " \"" + strCable + "\"" + strWhere +
                                     " names no cable: it takes " + CableNames() + ".";
    }
    return settings;
}

bool ReadCustomCable(const CProfile& profile, const CPortLines& lines, std::unique_ptr<CCustomCable>& pCable,
                     std::string& strError)
{
    std::string strKey;
    const std::string strCable = StoredCableText(profile, lines.kind, strKey);
    if (!CCustomCable::IsCustom(strCable))
        return false;
    if (CCustomCable::Parse(strCable, lines, pCable, strError))
        return true;
    strError = strKey + " \"" + strCable + "\" in the [" + CProfile::kSection + "] section of " + profile.Path() +
               ": " + strError;
    return false;
}

bool WritePart(CProfile& profile, const CPart* pPart)
{
    return profile.WriteProfileString(CProfile::kSection, CProfile::kPart, pPart ? pPart->pszName : kAutoPart);
}

bool WriteCable(CProfile& profile, const CCable& cable)
{
    // An adapter's cable that CABLE held from before the adapters had keys of
    // their own moves to its key, so that the parallel port's takes CABLE.
    if (cable.kind == PortKind::Parallel)
    {
        const std::string strOld = profile.GetProfileString(CProfile::kSection, CProfile::kCable, "");
        const CCable* pOld = nullptr;
        if (!CCustomCable::IsCustom(strOld) && ParseCableName(strOld, pOld) && pOld->kind != PortKind::Parallel &&
            profile.GetProfileString(CProfile::kSection, CableKeyOf(pOld->kind), "").empty() &&
            !profile.WriteProfileString(CProfile::kSection, CableKeyOf(pOld->kind), pOld->pszName))
            return false;
    }
    return profile.WriteProfileString(CProfile::kSection, CableKeyOf(cable.kind), cable.pszName);
}
