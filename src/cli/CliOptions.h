#pragma once

#include "PortBackend.h"
#include "PartSettings.h"
#include "TimingSettings.h"

#include <optional>

struct CUpdiPart;
#include <string>
#include <vector>

enum class CliCommand { Erase, Blank, Program, Verify, Auto, Lock, FuseLow, FuseHigh, FuseExt, Read, Info,
                        ReadEeprom, WriteEeprom, VerifyEeprom, Fuses, BurnBootloader, Fuse, ReadUserRow,
                        WriteUserRow, VerifyUserRow };

// One invocation: options first, then one command with its argument.
// Unset options fall back to the profile and the environment.
struct CCliOptions
{
    CliCommand command = CliCommand::Info;
    std::string strArgument;  // FILE (an ELF for fuses), lock mode "1"/"2" or a fuse entry

    std::optional<int> nPort;
    std::optional<unsigned> nDelayBit;
    std::optional<unsigned> nDelayByte;
    std::optional<PortAccess> access;
    std::optional<std::string> strSimChip;
    std::optional<std::string> strTrace;
    std::optional<std::string> strTraceVcd;  // a Value Change Dump of the cable's lines
    std::optional<TimingProfile> timing;
    std::optional<unsigned> nTargetClockKhz;  // CTimingSettings::kAutoClock: from the fuses
    bool bForce = false;  // write a fuse value that stops the chip answering
    std::optional<const CPart*> part;  // nullptr: AUTO
    std::optional<const CUpdiPart*> updiPart;  // --part named a UPDI part
    std::optional<const CCable*> cable;
    bool bCableAuto = false;  // find the cable on the port first
    // A port that is not a parallel port ("ftdi:SERIAL", "gpiochip0"), and a
    // cable for it or of the user's own wiring, as given.
    std::optional<std::string> strPinPort;
    std::optional<std::string> strCableText;
    // burn-bootloader: the board, a boards.txt beside the installed cores',
    // and what of the IDE's burn to change.
    std::optional<std::string> strBoard;
    std::optional<std::string> strBoardsFile;
    bool bKeepEeprom = false;
    bool bFusesOnly = false;
};

// PartList, CableList and PortList: --part help, --cable help and --port help.
// BoardList: --board help.
enum class ParseResult { Run, Help, Version, UsageError, PartList, CableList, PortList, BoardList };

// Parses the arguments after the program name. On UsageError strError says
// what is wrong, in one line.
ParseResult ParseCommandLine(const std::vector<std::string>& args, CCliOptions& options, std::string& strError);

// The full usage for --help (each command and option from its row, the
// manual page made from it), and the short reminder after a usage error.
std::string UsageText();
const char* ShortUsageText();

