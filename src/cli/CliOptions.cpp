#include "CliOptions.h"

#include "ChosenParallelPort.h"
#include "PortCatalog.h"

#include "Names.h"

#include <algorithm>
#include <cctype>

namespace
{
constexpr int kDelayMin = 1;
constexpr int kDelayMax = 10;

struct CommandName
{
    const char* pszName;
    CliCommand command;
    bool bArgument;
};

constexpr CommandName kCommands[] = {
    {"erase", CliCommand::Erase, false},       {"blank", CliCommand::Blank, false},
    {"program", CliCommand::Program, true},    {"verify", CliCommand::Verify, true},
    {"auto", CliCommand::Auto, true},          {"lock", CliCommand::Lock, true},
    {"fuses", CliCommand::Fuses, true},
    {"fuse-low", CliCommand::FuseLow, true},   {"fuse-high", CliCommand::FuseHigh, true},
    {"fuse-ext", CliCommand::FuseExt, true},
    {"read", CliCommand::Read, true},          {"info", CliCommand::Info, false},
    {"read-eeprom", CliCommand::ReadEeprom, true}, {"write-eeprom", CliCommand::WriteEeprom, true},
    {"verify-eeprom", CliCommand::VerifyEeprom, true},
};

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

bool IsFuseCommand(CliCommand command)
{
    return command == CliCommand::FuseLow || command == CliCommand::FuseHigh || command == CliCommand::FuseExt;
}

std::string ArgumentName(CliCommand command)
{
    switch (command)
    {
    case CliCommand::Lock:
        return "a lock mode (1 or 2)";
    case CliCommand::FuseLow:
    case CliCommand::FuseHigh:
    case CliCommand::FuseExt:
        return "two hexadecimal digits";
    default:
        return "a file";
    }
}
}  // namespace

const char* ShortUsageText()
{
    return "usage: korvexburner-cli [OPTIONS] COMMAND [ARG]\n"
           "commands: erase, blank, program FILE, verify FILE, auto FILE, lock 1|2,\n"
           "          fuse-low HH, fuse-high HH, fuse-ext HH, read FILE, info,\n"
           "          read-eeprom FILE, write-eeprom FILE, verify-eeprom FILE, fuses FILE.elf\n"
           "try 'korvexburner-cli --help' for the options\n";
}

const char* UsageText()
{
    // The option's help column, and the width the kinds' words wrap at under it.
    constexpr std::size_t kHelpIndent = 19;
    constexpr std::size_t kPortHelpWidth = 84;
    static const std::string s_strText = "usage: korvexburner-cli [OPTIONS] COMMAND [ARG]\n"
           "\n"
           "Programs an AVR ATmega or ATtiny in-system (--part help lists the parts; the\n"
           "ATmega163 by default) through a parallel port, an FTDI USB adapter, a Linux GPIO\n"
           "chip or the simulated chip, one command a run.\n"
           "\n"
           "Commands:\n"
           "  erase            chip erase\n"
           "  blank            check that the whole flash is erased\n"
           "  program FILE     write FILE into the flash: Intel HEX, S-record, ELF (its flash\n"
           "                   sections only) or raw binary (.bin)\n"
           "  verify FILE      compare the flash with FILE (Intel HEX, S-record, ELF, .bin)\n"
           "  auto FILE        erase, blank check, program and verify FILE (Intel HEX,\n"
           "                   S-record, ELF, .bin)\n"
           "  lock 1|2         lock 1: no further programming; lock 2: no reading back either\n"
           "  fuse-low HH      write the fuse low byte (two hexadecimal digits)\n"
           "  fuse-high HH     write the fuse high byte\n"
           "  fuse-ext HH      write the extended fuse byte (parts that have one)\n"
           "  fuses FILE.elf   write the fuse bytes of an ELF file's .fuse section (and the\n"
           "                   lock mode of its .lock section), after showing them\n"
           "  read FILE        read the whole flash into FILE: Intel HEX without the\n"
           "                   trailing FF bytes, S-record when FILE ends in .srec .s19 .s28\n"
           "                   or .s37, or the whole flash raw when FILE ends in .bin\n"
           "  info             signature, lock byte, fuse bytes and calibration byte;\n"
           "                   fails when the signature is not the part's (with --part auto:\n"
           "                   not any known part's)\n"
           "  read-eeprom FILE  read the whole EEPROM into FILE: Intel HEX, or S-record or raw\n"
           "                   binary by FILE's extension (.srec .s19 .s28 .s37, .bin)\n"
           "  write-eeprom FILE  write FILE (Intel HEX, S-record, raw binary .bin, or an ELF's\n"
           "                   .eeprom section) into the EEPROM: only the bytes that differ\n"
           "                   are written, then read back; a file past the EEPROM is refused\n"
           "  verify-eeprom FILE  compare the EEPROM with FILE's bytes\n"
           "\n"
           "Options (before the command):\n"
           "  --port N         " + PortCatalog::HelpText(std::string(kHelpIndent, ' '), kPortHelpWidth) +
           "  --delay-bit N    bit clock delay, 1 to 10 (default: the profile's DELAY BIT)\n"
           "  --delay-byte N   wait factor, 1 to 10 (default: the profile's DELAY BYTE)\n"
           "  --access KIND    simulated, ppdev or direct (default: $KORVEXBURNER_PORT_ACCESS,\n"
           "                   else the profile's PORT ACCESS, else ppdev)\n"
           "  --sim-chip FILE  memory file of the simulated chip (default: $KORVEXBURNER_SIM_CHIP,\n"
           "                   else korvexburner/atmega163.bin in $XDG_DATA_HOME or ~/.local/share)\n"
           "  --trace FILE     write every instruction sent and the bytes received\n"
           "  --trace-vcd FILE\n"
           "                   write the cable's lines as a Value Change Dump (PulseView,\n"
           "                   sigrok-cli), in ns of the clock the port runs on\n"
           "  --timing KIND    fixed: the bit clock and waits of the delays; datasheet: each\n"
           "                   SCK phase and wait timed to what the chip needs, plus 10 %\n"
           "                   (default: the profile's TIMING, else fixed)\n"
           "  --target-clock KHZ  the chip's clock in kHz, 1 to 20000, for the datasheet\n"
           "                   timing (default: the profile's TARGET CLOCK KHZ, else 1000);\n"
           "                   auto: read the fuses slowly, then go on at the clock they\n"
           "                   select when it is the chip's own oscillator or a 32.768 kHz\n"
           "                   crystal, else at 1000\n"
           "  --force          write a fuse value that stops the chip answering this\n"
           "                   programmer (a clock from the board, RSTDISBL, DWEN), which\n"
           "                   is refused without it\n"
           "  --part NAME      the part on the cable, or auto: the part its signature names;\n"
           "                   --part help lists them (default: the profile's PART, else\n"
           "                   ATmega163)\n"
           "  --cable NAME     the cable's pin map; --cable help lists them (default: the\n"
           "                   profile's CABLE, else korvex, our own; on an FTDI adapter\n"
           "                   ft232r, on a GPIO chip raspberrypi); custom:sck=N,mosi=N,\n"
           "                   miso=N,reset=N: your own wiring, in the port's lines; auto:\n"
           "                   try each cable's wiring with Programming Enable and the\n"
           "                   signature read, keep the one that answers in the profile\n"
           "  --help           show this text\n"
           "  --version        show the version\n"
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
           "fuse-change=low|high|ext:VV:N|lock-write-ignored|fuse-write-ignored[,...]\n"
           "makes the simulated chip fail, to show the failures without hardware.\n"
           "Exit status: 0 success, 1 the operation failed, 2 usage error.\n";
    return s_strText.c_str();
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
        if (strName == "--help" || strName == "--version")
        {
            if (strValue)
            {
                strError = strName + " takes no value";
                return ParseResult::UsageError;
            }
            return strName == "--help" ? ParseResult::Help : ParseResult::Version;
        }
        if (strName == "--force")
        {
            if (strValue)
            {
                strError = strName + " takes no value";
                return ParseResult::UsageError;
            }
            options.bForce = true;
            continue;
        }
        const bool bKnown = strName == "--port" || strName == "--delay-bit" || strName == "--delay-byte" ||
                            strName == "--access" || strName == "--sim-chip" || strName == "--trace" ||
                            strName == "--trace-vcd" ||
                            strName == "--timing" || strName == "--target-clock" || strName == "--part" ||
                            strName == "--cable";
        if (!bKnown)
        {
            strError = "unknown option " + strName;
            return ParseResult::UsageError;
        }
        if (!strValue)
        {
            if (i + 1 >= args.size())
            {
                strError = strName + " needs a value";
                return ParseResult::UsageError;
            }
            strValue = args[++i];
        }
        int nValue = 0;
        if (strName == "--port")
        {
            if (IsHelpName(*strValue))
                return ParseResult::PortList;
            const CPortKind* pKind = PortCatalog::KindOf(*strValue);
            if (!pKind)
            {
                strError = "--port takes " + PortCatalog::Forms() + " or help, not \"" + *strValue + "\"";
                return ParseResult::UsageError;
            }
            // A port of pins is named; the parallel port by its LPT number. The last --port counts.
            options.strPinPort.reset();
            options.nPort.reset();
            if (pKind->pfnBuild)
                options.strPinPort = *strValue;
            else
                options.nPort = CChosenParallelPort::LptNumber(*strValue);
        }
        else if (strName == "--delay-bit" || strName == "--delay-byte")
        {
            if (!ParseNumber(*strValue, kDelayMin, kDelayMax, nValue))
            {
                strError = strName + " takes a number from 1 to 10, not \"" + *strValue + "\"";
                return ParseResult::UsageError;
            }
            (strName == "--delay-bit" ? options.nDelayBit : options.nDelayByte) = static_cast<unsigned>(nValue);
        }
        else if (strName == "--access")
        {
            PortAccess access{};
            if (!ParsePortAccess(*strValue, access))
            {
                strError = "--access takes simulated, ppdev or direct, not \"" + *strValue + "\"";
                return ParseResult::UsageError;
            }
            options.access = access;
        }
        else if (strName == "--timing")
        {
            TimingProfile timing{};
            if (!ParseTimingProfile(*strValue, timing))
            {
                strError = "--timing takes fixed or datasheet, not \"" + *strValue + "\"";
                return ParseResult::UsageError;
            }
            options.timing = timing;
        }
        else if (strName == "--part")
        {
            if (IsHelpName(*strValue))
                return ParseResult::PartList;
            const CPart* pPart = nullptr;
            if (!ParsePartName(*strValue, pPart))
            {
                strError = "--part takes " + PartNames() + ", not \"" + *strValue + "\"";
                return ParseResult::UsageError;
            }
            options.part = pPart;
        }
        else if (strName == "--cable")
        {
            if (IsHelpName(*strValue))
                return ParseResult::CableList;
            if (Names::Same(*strValue, "auto"))
            {
                options.bCableAuto = true;
                continue;
            }
            const CCable* pCable = nullptr;
            // A cable of another kind of port, or of the user's own wiring, is
            // checked against the port once the port is known.
            if (CCustomCable::IsCustom(*strValue) || (Cable::Find(*strValue) && Cable::Find(*strValue)->kind != kOurCable.kind))
            {
                options.strCableText = *strValue;
                continue;
            }
            if (!ParseCableName(*strValue, pCable))
            {
                strError = "--cable takes " + CableNames() + ", not \"" + *strValue + "\"";
                return ParseResult::UsageError;
            }
            options.cable = pCable;
        }
        else if (strName == "--target-clock")
        {
            unsigned nKhz = 0;
            if (!ParseTargetClock(*strValue, nKhz))
            {
                strError = "--target-clock takes a clock in kHz from 1 to 20000 or auto, not \"" + *strValue + "\"";
                return ParseResult::UsageError;
            }
            options.nTargetClockKhz = nKhz;
        }
        else
        {
            if (strValue->empty())
            {
                strError = strName + " needs a file name";
                return ParseResult::UsageError;
            }
            (strName == "--sim-chip"    ? options.strSimChip
             : strName == "--trace-vcd" ? options.strTraceVcd
                                        : options.strTrace) = *strValue;
        }
    }

    if (i >= args.size())
    {
        strError = "no command given";
        return ParseResult::UsageError;
    }
    const std::string& strCommand = args[i++];
    const auto it = std::find_if(std::begin(kCommands), std::end(kCommands),
                                 [&](const CommandName& entry) { return strCommand == entry.pszName; });
    if (it == std::end(kCommands))
    {
        strError = "unknown command \"" + strCommand + "\"";
        return ParseResult::UsageError;
    }
    options.command = it->command;
    if (it->bArgument)
    {
        if (i >= args.size() || args[i].empty())
        {
            strError = strCommand + " needs " + ArgumentName(it->command);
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
    if (options.command == CliCommand::Lock && options.strArgument != "1" && options.strArgument != "2")
    {
        strError = "lock takes 1 or 2, not \"" + options.strArgument + "\"";
        return ParseResult::UsageError;
    }
    if (IsFuseCommand(options.command) && !IsFuseByte(options.strArgument))
    {
        strError = strCommand + " takes two hexadecimal digits, not \"" + options.strArgument + "\"";
        return ParseResult::UsageError;
    }
    return ParseResult::Run;
}
