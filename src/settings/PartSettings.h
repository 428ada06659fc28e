#pragma once

#include <string>

class CProfile;
struct CCable;
struct CPart;

// Which part the programmer expects and which cable it drives: the profile's
// PART (a part name in any case, or AUTO: the part the chip's signature names)
// and CABLE (a cable name in any case).
struct CPartSettings
{
    const CPart* pPart;  // nullptr: AUTO
    const CCable* pCable;
};

inline constexpr const char* kAutoPart = "AUTO";

// A part name or AUTO: pPart nullptr for AUTO. False for a name not in the table.
bool ParsePartName(const std::string& strText, const CPart*& pPart);
bool ParseCableName(const std::string& strText, const CCable*& pCable);
// What --part help and --cable help print, one a line.
std::string PartList();
std::string CableList();
// "ATmega8 ... or AUTO" and "korvex, stk200, ...", for messages.
std::string PartNames();
std::string CableNames();

// The stored settings: missing keys give the ATmega163 and our own cable; a
// value not understood gives the default too, and strWarning says so.
CPartSettings ReadPartSettings(const CProfile& profile, std::string& strWarning);
// As the profile stores them: the part's name or AUTO, the cable's name.
bool WritePart(CProfile& profile, const CPart* pPart);
bool WriteCable(CProfile& profile, const CCable& cable);
