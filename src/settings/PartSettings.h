#pragma once

#include "Cable.h"
#include "DefaultPart.h"
#include "Parts.h"

#include <memory>
#include <string>

class CCustomCable;
class CProfile;
struct CPortLines;

// Which part the programmer expects and which cable it drives: the profile's
// PART (a part name in any case, or AUTO: the part the chip's signature names)
// and the cable of the kind of port in use (a cable name in any case).
//
// Each kind of port keeps a cable of its own, so that one chosen for an FTDI
// adapter never stands in the way of the parallel port: CABLE is the parallel
// port's (as it always was), FTDI CABLE and GPIO CABLE the adapters'. A CABLE
// that names an adapter's cable, as profiles written before the adapters had
// keys of their own hold, is that adapter's when its own key is empty. A
// custom: wiring in CABLE is read in the lines of whichever port is in use.
struct CPartSettings
{
    const CPart* pPart;  // nullptr: AUTO
    const CCable* pCable;
    bool bPartStored = false;  // the profile named the part (else it is the default)
    bool bCableStored = false;
    // A value the profile holds that names nothing: what is wrong, where, and
    // the values it takes. The part or cable above is then the default, to be
    // used by nobody: the front end refuses or asks.
    std::string strPartError;
    std::string strCableError;
};

inline constexpr const char* kAutoPart = "AUTO";
// What the programmer uses when nothing is chosen: the default part
// (DefaultPart.h) on our own cable. The front ends keep the original window's
// words for the default part: its caption, its "info" report and the
// simulated chip's file messages do not name it.
inline constexpr const CCable* kDefaultCable = &kOurCable;

// A part name or AUTO (any case): pPart nullptr for AUTO. False for a name not in the table.
bool ParsePartName(const std::string& strText, const CPart*& pPart);
bool ParseCableName(const std::string& strText, const CCable*& pCable);
// What --part help and --cable help print, one a line.
std::string PartList();
// The word --part help and the Part menu give a part that does not speak ISP
// ("bootloader only"): only the bootloader on it reaches it. "" for the others.
const char* PartReachWord(const CPart& part);
std::string CableList();
// "ATmega8 ... or AUTO" and "korvex, stk200, ...", for messages.
std::string PartNames();
std::string CableNames();
// Every part's or cable's name, in the tables' order, strSeparator between two.
std::string JoinPartNames(const std::string& strSeparator);
std::string JoinCableNames(const std::string& strSeparator);

// HELP in any case: what --part and --cable take to list their values.
bool IsHelpName(const std::string& strText);
// The stored settings: missing or empty keys give the default part and our own
// cable; a value that names nothing fills strPartError or strCableError. A
// custom: cable is left to the port (ReadCustomCable): the default stands here.
CPartSettings ReadPartSettings(const CProfile& profile, PortKind kind = PortKind::Parallel);
// The key that keeps the cable of a kind of port: CABLE, FTDI CABLE, GPIO CABLE.
const char* CableKeyOf(PortKind kind);
// The profile's cable for the port with `lines` when it is a custom: cable:
// true with the cable; false when it is not a custom cable, or with a message
// in strError that names the key when it does not fit.
bool ReadCustomCable(const CProfile& profile, const CPortLines& lines, std::unique_ptr<CCustomCable>& pCable,
                     std::string& strError);
// As the profile stores them: the part's name or AUTO, the cable's name under
// the key of its kind of port.
bool WritePart(CProfile& profile, const CPart* pPart);
bool WriteCable(CProfile& profile, const CCable& cable);
