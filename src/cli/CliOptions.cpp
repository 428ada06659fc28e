#include "CliOptions.h"

#include "ChosenParallelPort.h"
#include "PortCatalog.h"
#include "UpdiParts.h"

#include "Names.h"

#include <algorithm>
#include <cctype>

namespace
{
constexpr int kDelayMin = 1;
constexpr int kDelayMax = 10;

// --help's layout: the help column, and the width its lines keep to.
constexpr std::size_t kHelpColumn = 19;
constexpr std::size_t kHelpWidth = 84;

// Plain decimal digits only: "+3", " 3" or "3x" are not numbers here.
bool ParseNumber(const std::string& strText, int nMin, int nMax, int& nValue)
{
    if (strText.empty() || strText.size() > 4 ||
        !std::all_of(strText.begin(), strText.end(), [](unsigned char c) { return std::isdigit(c); }))
        return false;
    nValue = std::stoi(strText);
    return nValue >= nMin && nValue <= nMax;
}

// A fuse byte as the fuse edits take it: two hexadecimal digits, either case.
bool IsFuseByte(const std::string& strText)
{
    return strText.size() == 2 &&
           std::all_of(strText.begin(), strText.end(), [](unsigned char c) { return std::isxdigit(c); });
}

// boards.txt and avrdude write a fuse byte as 0xFD: the same two digits behind
// C's prefix, which the fuse edits never saw. The digits alone go on.
std::string WithoutHexPrefix(const std::string& strText)
{
    if (strText.size() == 4 && strText[0] == '0' && (strText[1] == 'x' || strText[1] == 'X') &&
        IsFuseByte(strText.substr(2)))
        return strText.substr(2);
    return strText;
}

// One entry of --help: "  NAME ARG" and its help lines, the first beside it
// in the help column (below it where bHelpBelow says so, or two spaces after
// a name too long for the column), the others under the column.
std::string HelpEntry(const std::string& strName, const char* pszArgument, const std::string& strHelp,
                      bool bHelpBelow)
{
    std::string strEntry = "  " + strName + (pszArgument ? std::string(" ") + pszArgument : "");
    if (bHelpBelow)
        strEntry += "\n" + std::string(kHelpColumn, ' ');
    else if (strEntry.size() < kHelpColumn - 1)
        strEntry += std::string(kHelpColumn - strEntry.size(), ' ');
    else
        strEntry += "  ";
    for (std::size_t nStart = 0;;)
    {
        const std::size_t nEnd = strHelp.find('\n', nStart);
        strEntry += strHelp.substr(nStart, nEnd - nStart) + "\n";
        if (nEnd == std::string::npos)
            return strEntry;
        strEntry += std::string(kHelpColumn, ' ');
        nStart = nEnd + 1;
    }
}

// A command: its name, its argument in --help (nullptr: none) and in the
// error that it is missing, and its help lines.
struct CCommandRow
{
    const char* pszName;
    CliCommand command;
    const char* pszArgument;
    const char* pszArgumentWords;
    const char* pszHelp;
};

// Every command, in the order --help lists them.
constexpr CCommandRow kCommands[] = {
    {"erase", CliCommand::Erase, nullptr, nullptr, "chip erase"},
    {"blank", CliCommand::Blank, nullptr, nullptr, "check that the whole flash is erased"},
    {"program", CliCommand::Program, "FILE", "a file",
     "write FILE into the flash: Intel HEX, S-record, ELF (its flash\nsections only) or raw binary (.bin)"},
    {"verify", CliCommand::Verify, "FILE", "a file", "compare the flash with FILE (Intel HEX, S-record, ELF, .bin)"},
    {"auto", CliCommand::Auto, "FILE", "a file",
     "erase, blank check, program and verify FILE (Intel HEX,\nS-record, ELF, .bin)"},
    {"lock", CliCommand::Lock, "1|2", "a lock mode (1 or 2) or a lock byte",
     "lock 1: no further programming; lock 2: no reading back either;\nlock HH (or 0xHH): the whole lock byte, the "
     "boot lock bits\nincluded; a programmed lock bit needs an erase"},
    {"fuse-low", CliCommand::FuseLow, "HH", "two hexadecimal digits",
     "write the fuse low byte (two hexadecimal digits)"},
    {"fuse-high", CliCommand::FuseHigh, "HH", "two hexadecimal digits", "write the fuse high byte"},
    {"fuse-ext", CliCommand::FuseExt, "HH", "two hexadecimal digits",
     "write the extended fuse byte (parts that have one)"},
    {"fuses", CliCommand::Fuses, "FILE.elf", "a file",
     "write the fuse bytes of an ELF file's .fuse section (and the\nlock mode of its .lock section), after showing "
     "them"},
    {"read", CliCommand::Read, "FILE", "a file",
     "read the whole flash into FILE: Intel HEX without the\ntrailing FF bytes, S-record when FILE ends in .srec "
     ".s19 .s28\nor .s37, or the whole flash raw when FILE ends in .bin"},
    {"info", CliCommand::Info, nullptr, nullptr,
     "signature, lock byte, fuse bytes and calibration byte;\nfails when the signature is not the part's (with "
     "--part auto:\nnot any known part's)"},
    {"read-eeprom", CliCommand::ReadEeprom, "FILE", "a file",
     "read the whole EEPROM into FILE: Intel HEX, or S-record or raw\nbinary by FILE's extension (.srec .s19 .s28 "
     ".s37, .bin)"},
    {"write-eeprom", CliCommand::WriteEeprom, "FILE", "a file",
     "write FILE (Intel HEX, S-record, raw binary .bin, or an ELF's\n.eeprom section) into the EEPROM: only the "
     "bytes that differ\nare written, then read back; a file past the EEPROM is refused"},
    {"verify-eeprom", CliCommand::VerifyEeprom, "FILE", "a file", "compare the EEPROM with FILE's bytes"},
    {"burn-bootloader", CliCommand::BurnBootloader, nullptr, nullptr,
     "--board NAME: what the Arduino IDE's Burn Bootloader does: chip\nerase, the unlock bits, the extended, high "
     "and low fuse, the\nbootloader's HEX file, the lock bits, each read back; a crystal\nfuse of a board with the "
     "crystal needs no --force"},
    {"fuse", CliCommand::Fuse, "NAME=HH", "a fuse's name or offset, = and two hexadecimal digits",
     "a UPDI part's fuse by name (WDTCFG, SYSCFG0, ...) or offset\nfrom the fuse base, read back; one that takes "
     "the UPDI pin\naway is refused without --force"},
    {"read-userrow", CliCommand::ReadUserRow, "FILE", "a file", "read a UPDI part's user row into FILE"},
    {"write-userrow", CliCommand::WriteUserRow, "FILE", "a file",
     "write FILE's bytes into a UPDI part's user row, then read back"},
    {"verify-userrow", CliCommand::VerifyUserRow, "FILE", "a file", "compare a UPDI part's user row with FILE"},
};

bool IsFuseCommand(CliCommand command)
{
    return command == CliCommand::FuseLow || command == CliCommand::FuseHigh || command == CliCommand::FuseExt;
}

// What an option's value makes of the run: Run goes on with the next argument.
using TakeValue = ParseResult (*)(const std::string& strName, const std::string& strValue, CCliOptions& options,
                                  std::string& strError);

// An option: its name, its argument in --help (nullptr: a flag, which takes
// no value), its help lines (or the function that writes them), and what it
// does with its value.
struct COptionRow
{
    const char* pszName;
    const char* pszArgument;
    const char* pszHelp;
    std::string (*pfnHelp)();
    TakeValue pfnTake;
    bool bHelpBelow = false;
};

ParseResult TakePort(const std::string&, const std::string& strValue, CCliOptions& options, std::string& strError)
{
    if (IsHelpName(strValue))
        return ParseResult::PortList;
    const CPortKind* pKind = PortCatalog::KindOf(strValue);
    if (!pKind)
    {
        strError = "--port takes " + PortCatalog::Forms() + " or help, not \"" + strValue + "\"";
        return ParseResult::UsageError;
    }
    // A port of pins is named; the parallel port by its LPT number. The last --port counts.
    options.strPinPort.reset();
    options.nPort.reset();
    if (pKind->Named())
        options.strPinPort = strValue;
    else
        options.nPort = CChosenParallelPort::LptNumber(strValue);
    return ParseResult::Run;
}

ParseResult TakeDelay(const std::string& strName, const std::string& strValue, CCliOptions& options,
                      std::string& strError)
{
    int nValue = 0;
    if (!ParseNumber(strValue, kDelayMin, kDelayMax, nValue))
    {
        strError = strName + " takes a number from 1 to 10, not \"" + strValue + "\"";
        return ParseResult::UsageError;
    }
    (strName == "--delay-bit" ? options.nDelayBit : options.nDelayByte) = static_cast<unsigned>(nValue);
    return ParseResult::Run;
}

ParseResult TakeAccess(const std::string&, const std::string& strValue, CCliOptions& options, std::string& strError)
{
    PortAccess access{};
    if (!ParsePortAccess(strValue, access))
    {
        strError = "--access takes simulated, ppdev or direct, not \"" + strValue + "\"";
        return ParseResult::UsageError;
    }
    options.access = access;
    return ParseResult::Run;
}

// --sim-chip, --trace and --trace-vcd: a file name.
ParseResult TakeFile(const std::string& strName, const std::string& strValue, CCliOptions& options,
                     std::string& strError)
{
    if (strValue.empty())
    {
        strError = strName + " needs a file name";
        return ParseResult::UsageError;
    }
    (strName == "--sim-chip"    ? options.strSimChip
     : strName == "--trace-vcd" ? options.strTraceVcd
                                : options.strTrace) = strValue;
    return ParseResult::Run;
}

ParseResult TakeTiming(const std::string&, const std::string& strValue, CCliOptions& options, std::string& strError)
{
    TimingProfile timing{};
    if (!ParseTimingProfile(strValue, timing))
    {
        strError = "--timing takes fixed or datasheet, not \"" + strValue + "\"";
        return ParseResult::UsageError;
    }
    options.timing = timing;
    return ParseResult::Run;
}

ParseResult TakeTargetClock(const std::string&, const std::string& strValue, CCliOptions& options,
                            std::string& strError)
{
    unsigned nKhz = 0;
    if (!ParseTargetClock(strValue, nKhz))
    {
        strError = "--target-clock takes a clock in kHz from 1 to 20000 or auto, not \"" + strValue + "\"";
        return ParseResult::UsageError;
    }
    options.nTargetClockKhz = nKhz;
    return ParseResult::Run;
}

ParseResult TakeForce(const std::string&, const std::string&, CCliOptions& options, std::string&)
{
    options.bForce = true;
    return ParseResult::Run;
}

ParseResult TakePart(const std::string&, const std::string& strValue, CCliOptions& options, std::string& strError)
{
    if (IsHelpName(strValue))
        return ParseResult::PartList;
    const CPart* pPart = nullptr;
    options.updiPart.reset();
    if (const CUpdiPart* pUpdiPart = FindUpdiPart(strValue))
    {
        // A UPDI part leaves the ISP part to the profile; the port must be a UPDI one.
        options.part.reset();
        options.updiPart = pUpdiPart;
        return ParseResult::Run;
    }
    if (!ParsePartName(strValue, pPart))
    {
        strError = "--part takes " + PartNames() + ", not \"" + strValue + "\"";
        return ParseResult::UsageError;
    }
    options.part = pPart;
    return ParseResult::Run;
}

ParseResult TakeCable(const std::string&, const std::string& strValue, CCliOptions& options, std::string& strError)
{
    if (IsHelpName(strValue))
        return ParseResult::CableList;
    if (Names::Same(strValue, "auto"))
    {
        options.bCableAuto = true;
        return ParseResult::Run;
    }
    // A cable of another kind of port, or of the user's own wiring, is
    // checked against the port once the port is known.
    const CCable* pCable = Cable::Find(strValue);
    if (CCustomCable::IsCustom(strValue) || (pCable && pCable->kind != kOurCable.kind))
    {
        options.strCableText = strValue;
        return ParseResult::Run;
    }
    if (!ParseCableName(strValue, pCable))
    {
        strError = "--cable takes " + CableNames() + ", not \"" + strValue + "\"";
        return ParseResult::UsageError;
    }
    options.cable = pCable;
    return ParseResult::Run;
}

// burn-bootloader's board, a boards.txt beside the installed cores', and
// what of the IDE's burn to change.
ParseResult TakeBoard(const std::string& strName, const std::string& strValue, CCliOptions& options,
                      std::string& strError)
{
    if (strValue.empty())
    {
        strError = strName + (strName == "--board" ? " needs a board's id" : " needs a file name");
        return ParseResult::UsageError;
    }
    (strName == "--board" ? options.strBoard : options.strBoardsFile) = strValue;
    return ParseResult::Run;
}

ParseResult TakeBurnFlag(const std::string& strName, const std::string&, CCliOptions& options, std::string&)
{
    (strName == "--keep-eeprom" ? options.bKeepEeprom : options.bFusesOnly) = true;
    return ParseResult::Run;
}

ParseResult TakeHelp(const std::string&, const std::string&, CCliOptions&, std::string&)
{
    return ParseResult::Help;
}

ParseResult TakeVersion(const std::string&, const std::string&, CCliOptions&, std::string&)
{
    return ParseResult::Version;
}

std::string PortHelp()
{
    return PortCatalog::HelpText(kHelpWidth - kHelpColumn);
}

// Every option, in the order --help lists them.
const COptionRow kOptions[] = {
    {"--port", "N", nullptr, PortHelp, TakePort},
    {"--delay-bit", "N", "bit clock delay, 1 to 10 (default: the profile's DELAY BIT)", nullptr, TakeDelay},
    {"--delay-byte", "N", "wait factor, 1 to 10 (default: the profile's DELAY BYTE)", nullptr, TakeDelay},
    {"--access", "KIND",
     "simulated, ppdev or direct (default: $KORVEXBURNER_PORT_ACCESS,\nelse the profile's PORT ACCESS, else ppdev)",
     nullptr, TakeAccess},
    {"--sim-chip", "FILE",
     "memory file of the simulated chip (default: $KORVEXBURNER_SIM_CHIP,\nelse korvexburner/atmega163.bin in "
     "$XDG_DATA_HOME or ~/.local/share)",
     nullptr, TakeFile},
    {"--trace", "FILE", "write every instruction sent and the bytes received", nullptr, TakeFile},
    {"--trace-vcd", "FILE",
     "write the cable's lines as a Value Change Dump (PulseView,\nsigrok-cli), in ns of the clock the port runs on",
     nullptr, TakeFile, true},
    {"--timing", "KIND",
     "fixed: the bit clock and waits of the delays; datasheet: each\nSCK phase and wait timed to what the chip "
     "needs, plus 10 %\n(default: the profile's TIMING, else fixed)",
     nullptr, TakeTiming},
    {"--target-clock", "KHZ",
     "the chip's clock in kHz, 1 to 20000, for the datasheet\ntiming (default: the profile's TARGET CLOCK KHZ, "
     "else 1000);\nauto: read the fuses slowly, then go on at the clock they\nselect when it is the chip's own "
     "oscillator or a 32.768 kHz\ncrystal, else at 1000",
     nullptr, TakeTargetClock},
    {"--force", nullptr,
     "write a fuse value that stops the chip answering this\nprogrammer (a clock from the board, RSTDISBL, DWEN), "
     "which\nis refused without it",
     nullptr, TakeForce},
    {"--part", "NAME",
     "the part on the cable, or auto: the part its signature names;\n--part help lists them (default: the "
     "profile's PART, else\nATmega163); a UPDI part (ATtiny1614, ATmega4809, ...) goes with\n--port updi:DEVICE, "
     "which otherwise takes the signature's",
     nullptr, TakePart},
    {"--cable", "NAME",
     "the cable's pin map; --cable help lists them (default: the\nprofile's CABLE, else korvex, our own; on an "
     "FTDI adapter\nft232r, on a GPIO chip raspberrypi); custom:sck=N,mosi=N,\nmiso=N,reset=N: your own wiring, "
     "in the port's lines; auto:\ntry each cable's wiring with Programming Enable and the\nsignature read, and "
     "use the one that answers (the run says\nhow to keep it)",
     nullptr, TakeCable},
    {"--board", "NAME",
     "the board of an Arduino core's boards.txt, for burn-bootloader,\nand for an upload through the board's "
     "bootloader (its part and\nits baud): uno, or a menu's option as nano:cpu=atmega328old;\n--board help lists "
     "them",
     nullptr, TakeBoard},
    {"--boards", "FILE", "a third-party core's boards.txt, beside the installed cores'", nullptr, TakeBoard},
    {"--keep-eeprom", nullptr,
     "burn-bootloader keeps the EEPROM: through EESAVE where the part\nhas it, else read before the erase and "
     "written back",
     nullptr, TakeBurnFlag},
    {"--fuses-only", nullptr, "burn-bootloader writes the board's fuses only", nullptr, TakeBurnFlag},
    {"--help", nullptr, "show this text", nullptr, TakeHelp},
    {"--version", nullptr, "show the version", nullptr, TakeVersion},
};

}  // namespace

const char* ShortUsageText()
{
    return "usage: korvexburner-cli [OPTIONS] COMMAND [ARG]\n"
           "commands: erase, blank, program FILE, verify FILE, auto FILE, lock 1|2,\n"
           "          fuse-low HH, fuse-high HH, fuse-ext HH, read FILE, info,\n"
           "          read-eeprom FILE, write-eeprom FILE, verify-eeprom FILE, fuses FILE.elf\n"
           "try 'korvexburner-cli --help' for the options\n";
}

std::string UsageText()
{
    std::string strText = "usage: korvexburner-cli [OPTIONS] COMMAND [ARG]\n"
                          "\n"
                          "Programs an AVR ATmega or ATtiny in-system (--part help lists the parts; the\n"
                          "ATmega163 by default) through a parallel port, an FTDI USB adapter, a Linux GPIO\n"
                          "chip or the simulated chip, one command a run.\n"
                          "\n"
                          "Commands:\n";
    for (const CCommandRow& row : kCommands)
        strText += HelpEntry(row.pszName, row.pszArgument, row.pszHelp, false);
    strText += "\nOptions (before the command):\n";
    for (const COptionRow& row : kOptions)
        strText += HelpEntry(row.pszName, row.pszArgument, row.pfnHelp ? row.pfnHelp() : row.pszHelp, row.bHelpBelow);
    return strText +
           "\n"
           "The profile is $KORVEXBURNER_PROFILE, else korvexburner.ini in $XDG_CONFIG_HOME or\n"
           "~/.config; the command line only reads it.\n"
           "KORVEXBURNER_VIRTUAL_CLOCK=1 makes the waits and the bit clock take no time\n"
           "(simulated chip only).\n"
           "KORVEXBURNER_SIM_CLOCK_KHZ=N makes the simulated chip check the timing at a clock\n"
           "of N kHz and say what it missed; KORVEXBURNER_SIM_ACCESS_NS=N makes each access\n"
           "to its port take N ns.\n"
           "KORVEXBURNER_SIM_PART=NAME and KORVEXBURNER_SIM_CABLE=NAME make the simulated\n"
           "chip that part, on that cable (default ATmega163 on korvex).\n"
           "KORVEXBURNER_SIM_XTAL_KHZ=N puts a clock of N kHz on the simulated chip's board,\n"
           "for fuses that take the clock from outside the chip.\n"
           "KORVEXBURNER_SIM_FAULT=miso-high|miso-low|stop-after=N|stuck-flash=AAAA:VV|\n"
           "fuse-change=low|high|ext:VV:[exit]N|lock-write-ignored|fuse-write-ignored[,...]\n"
           "makes the simulated chip fail, to show the failures without hardware.\n"
           "Exit status: 0 success, 1 the operation failed, 2 usage error.\n";
}

ParseResult ParseCommandLine(const std::vector<std::string>& args, CCliOptions& options, std::string& strError)
{
    std::size_t i = 0;
    for (; i < args.size() && args[i].starts_with("--"); ++i)
    {
        std::string strName = args[i];
        std::optional<std::string> strValue;
        if (const std::size_t nEq = strName.find('='); nEq != std::string::npos)
        {
            strValue = strName.substr(nEq + 1);
            strName.erase(nEq);
        }
        const auto it = std::find_if(std::begin(kOptions), std::end(kOptions),
                                     [&](const COptionRow& row) { return strName == row.pszName; });
        if (it == std::end(kOptions))
        {
            strError = "unknown option " + strName;
            return ParseResult::UsageError;
        }
        if (!it->pszArgument && strValue)
        {
            strError = strName + " takes no value";
            return ParseResult::UsageError;
        }
        if (it->pszArgument && !strValue)
        {
            if (i + 1 >= args.size())
            {
                strError = strName + " needs a value";
                return ParseResult::UsageError;
            }
            strValue = args[++i];
        }
        if (const ParseResult result = it->pfnTake(strName, strValue.value_or(""), options, strError);
            result != ParseResult::Run)
            return result;
    }

    // After every option: --boards FILE adds to the list.
    if (options.strBoard && IsHelpName(*options.strBoard))
        return ParseResult::BoardList;
    if (i >= args.size())
    {
        strError = "no command given";
        return ParseResult::UsageError;
    }
    const std::string& strCommand = args[i++];
    const auto it = std::find_if(std::begin(kCommands), std::end(kCommands),
                                 [&](const CCommandRow& row) { return strCommand == row.pszName; });
    if (it == std::end(kCommands))
    {
        strError = "unknown command \"" + strCommand + "\"";
        return ParseResult::UsageError;
    }
    options.command = it->command;
    if (it->pszArgument)
    {
        if (i >= args.size() || args[i].empty())
        {
            strError = strCommand + " needs " + it->pszArgumentWords;
            return ParseResult::UsageError;
        }
        options.strArgument = args[i++];
    }
    if (i < args.size())
    {
        strError = args[i].starts_with("--") ? "options come before the command: " + args[i]
                                               : "unexpected argument \"" + args[i] + "\" after " + strCommand;
        return ParseResult::UsageError;
    }
    // A lock mode, or the whole lock byte as a fuse command takes its byte.
    if (options.command == CliCommand::Lock && options.strArgument != "1" && options.strArgument != "2" &&
        !IsFuseByte(WithoutHexPrefix(options.strArgument)))
    {
        strError = "lock takes 1, 2 or a lock byte (two hexadecimal digits or 0xHH), not \"" + options.strArgument + "\"";
        return ParseResult::UsageError;
    }
    // A board named beside a board's own bootloader gives its part and its baud.
    const CPortKind* pBoardPort = options.strPinPort ? PortCatalog::KindOf(*options.strPinPort) : nullptr;
    const bool bUploadBoard = options.strBoard && options.command != CliCommand::BurnBootloader && pBoardPort &&
                              pBoardPort->pszUploadProtocol;
    if (!bUploadBoard && (options.command == CliCommand::BurnBootloader) != options.strBoard.has_value())
    {
        std::string strForms;
        for (const CPortKind* pKind : PortCatalog::kKinds)
            if (pKind->pszUploadProtocol)
                strForms += (strForms.empty() ? "" : ", ") + pKind->Forms();
        strError = options.strBoard ? "--board is for burn-bootloader, or for a board's own bootloader (--port " +
                                          strForms + ")"
                                    : "burn-bootloader needs --board NAME (--board help lists them)";
        return ParseResult::UsageError;
    }
    if ((options.bKeepEeprom || options.bFusesOnly || (options.strBoardsFile && !bUploadBoard)) &&
        options.command != CliCommand::BurnBootloader)
    {
        strError = std::string(options.bKeepEeprom  ? "--keep-eeprom"
                               : options.bFusesOnly ? "--fuses-only"
                                                    : "--boards") +
                   " is for burn-bootloader";
        return ParseResult::UsageError;
    }
    if (options.bKeepEeprom && options.bFusesOnly)
    {
        strError = "--keep-eeprom and --fuses-only do not go together: --fuses-only erases nothing";
        return ParseResult::UsageError;
    }
    if (IsFuseCommand(options.command) || options.command == CliCommand::Lock)
        options.strArgument = WithoutHexPrefix(options.strArgument);
    if (options.command == CliCommand::Fuse)
    {
        const std::size_t nEq = options.strArgument.find('=');
        const std::string strValue =
            nEq == std::string::npos ? "" : WithoutHexPrefix(options.strArgument.substr(nEq + 1));
        if (nEq == 0 || !IsFuseByte(strValue))
        {
            strError = "fuse takes NAME=HH (a fuse's name or offset and two hexadecimal digits), not \"" +
                       options.strArgument + "\"";
            return ParseResult::UsageError;
        }
        options.strArgument = options.strArgument.substr(0, nEq) + "=" + strValue;
    }
    if (IsFuseCommand(options.command) && !IsFuseByte(options.strArgument))
    {
        strError = strCommand + " takes two hexadecimal digits, not \"" + options.strArgument + "\"";
        return ParseResult::UsageError;
    }
    return ParseResult::Run;
}
