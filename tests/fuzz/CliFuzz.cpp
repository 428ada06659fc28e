// Feeds arbitrary arguments to the command line's parser: the input is split at
// its zero bytes into the arguments after the program name.
//
// A usage error, and only a usage error, says what is wrong, in one line
// (unless an argument itself holds a line break). What a run is given is in
// range: port 1 to 3, delays 1 to 10, a target clock of 1 to 20000 kHz or
// AUTO, a part and a cable from the tables, the argument a command needs. And
// the options written back as arguments, each in its canonical form, parse to
// the same options: no value is taken apart differently from how it was read.
#include "CliOptions.h"
#include "UpdiParts.h"

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
[[noreturn]] void Fail(const char* szWhat)
{
    std::fprintf(stderr, "CliFuzz: %s\n", szWhat);
    std::abort();
}

struct SCommand
{
    CliCommand command;
    const char* pszName;
    bool bArgument;
};

constexpr SCommand kCommands[] = {
    {CliCommand::Erase, "erase", false},          {CliCommand::Blank, "blank", false},
    {CliCommand::Program, "program", true},       {CliCommand::Verify, "verify", true},
    {CliCommand::Auto, "auto", true},             {CliCommand::Lock, "lock", true},
    {CliCommand::FuseLow, "fuse-low", true},      {CliCommand::FuseHigh, "fuse-high", true},
    {CliCommand::FuseExt, "fuse-ext", true},      {CliCommand::Read, "read", true},
    {CliCommand::Info, "info", false},            {CliCommand::ReadEeprom, "read-eeprom", true},
    {CliCommand::WriteEeprom, "write-eeprom", true}, {CliCommand::VerifyEeprom, "verify-eeprom", true},
    {CliCommand::Fuses, "fuses", true},           {CliCommand::BurnBootloader, "burn-bootloader", false},
    {CliCommand::Fuse, "fuse", true},             {CliCommand::ReadUserRow, "read-userrow", true},
    {CliCommand::WriteUserRow, "write-userrow", true}, {CliCommand::VerifyUserRow, "verify-userrow", true},
};

const SCommand& CommandOf(CliCommand command)
{
    for (const SCommand& entry : kCommands)
        if (entry.command == command)
            return entry;
    Fail("a command without a name");
}

bool Same(const CCliOptions& a, const CCliOptions& b)
{
    return a.command == b.command && a.strArgument == b.strArgument && a.nPort == b.nPort &&
           a.nDelayBit == b.nDelayBit && a.nDelayByte == b.nDelayByte && a.access == b.access &&
           a.strSimChip == b.strSimChip && a.strTrace == b.strTrace && a.timing == b.timing &&
           a.nTargetClockKhz == b.nTargetClockKhz && a.bForce == b.bForce && a.part == b.part && a.cable == b.cable &&
           a.updiPart == b.updiPart && a.strBoard == b.strBoard && a.strPinPort == b.strPinPort && a.strBoardsFile == b.strBoardsFile;
}

// The options as arguments, each value in the form the program itself names it.
std::vector<std::string> Canonical(const CCliOptions& options)
{
    std::vector<std::string> args;
    if (options.nPort)
        args.push_back("--port=" + std::to_string(*options.nPort));
    if (options.strPinPort)
        args.push_back("--port=" + *options.strPinPort);
    if (options.nDelayBit)
        args.push_back("--delay-bit=" + std::to_string(*options.nDelayBit));
    if (options.nDelayByte)
        args.push_back("--delay-byte=" + std::to_string(*options.nDelayByte));
    if (options.access)
        args.push_back(std::string("--access=") + PortAccessName(*options.access));
    if (options.strSimChip)
        args.push_back("--sim-chip=" + *options.strSimChip);
    if (options.strTrace)
        args.push_back("--trace=" + *options.strTrace);
    if (options.timing)
        args.push_back(std::string("--timing=") + TimingProfileName(*options.timing));
    if (options.nTargetClockKhz)
        args.push_back("--target-clock=" + (*options.nTargetClockKhz == CTimingSettings::kAutoClock
                                                ? std::string("auto")
                                                : std::to_string(*options.nTargetClockKhz)));
    if (options.bForce)
        args.push_back("--force");
    if (options.part)
        args.push_back(std::string("--part=") + (*options.part ? (*options.part)->pszName : kAutoPart));
    if (options.updiPart)
        args.push_back(std::string("--part=") + (*options.updiPart)->pszName);
    if (options.cable)
        args.push_back(std::string("--cable=") + (*options.cable)->pszName);
    if (options.strBoard)
        args.push_back("--board=" + *options.strBoard);
    if (options.strBoardsFile)
        args.push_back("--boards=" + *options.strBoardsFile);
    const SCommand& command = CommandOf(options.command);
    args.push_back(command.pszName);
    if (command.bArgument)
        args.push_back(options.strArgument);
    return args;
}

// Two hexadecimal digits, with or without 0x: the lock byte's form.
bool IsLockByte(std::string strValue)
{
    if (strValue.size() == 4 && strValue[0] == '0' && (strValue[1] == 'x' || strValue[1] == 'X'))
        strValue.erase(0, 2);
    return strValue.size() == 2 && std::isxdigit(static_cast<unsigned char>(strValue[0])) &&
           std::isxdigit(static_cast<unsigned char>(strValue[1]));
}

void CheckRun(const CCliOptions& options)
{
    if (options.nPort && (*options.nPort < 1 || *options.nPort > 3))
        Fail("a port outside 1 to 3");
    for (const std::optional<unsigned>& delay : {options.nDelayBit, options.nDelayByte})
        if (delay && (*delay < 1 || *delay > 10))
            Fail("a delay outside 1 to 10");
    if (options.nTargetClockKhz && *options.nTargetClockKhz != CTimingSettings::kAutoClock &&
        (*options.nTargetClockKhz < CTimingSettings::kMinClockKhz ||
         *options.nTargetClockKhz > CTimingSettings::kMaxClockKhz))
        Fail("a target clock out of range");
    if ((options.strSimChip && options.strSimChip->empty()) || (options.strTrace && options.strTrace->empty()))
        Fail("an empty file name taken");
    const CPart* pPart = nullptr;
    if (options.part && *options.part && (!ParsePartName((*options.part)->pszName, pPart) || pPart != *options.part))
        Fail("a part that its own name does not find");
    const CCable* pCable = nullptr;
    if (options.cable && (!*options.cable || !ParseCableName((*options.cable)->pszName, pCable) ||
                          pCable != *options.cable))
        Fail("a cable that its own name does not find");
    const SCommand& command = CommandOf(options.command);
    if (command.bArgument == options.strArgument.empty())
        Fail("an argument missing, or given to a command that takes none");
    if (options.command == CliCommand::Lock && options.strArgument != "1" && options.strArgument != "2" &&
        !IsLockByte(options.strArgument))
        Fail("a lock argument that is neither mode 1 or 2 nor a byte");
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    std::vector<std::string> args(1);
    for (std::size_t i = 0; i < nSize && args.size() <= 32; ++i)
    {
        if (pData[i] == 0)
            args.emplace_back();
        else
            args.back() += static_cast<char>(pData[i]);
    }
    if (nSize == 0)
        args.clear();
    bool bLineBreak = false;
    for (const std::string& strArg : args)
        bLineBreak = bLineBreak || strArg.find('\n') != std::string::npos;

    CCliOptions options;
    std::string strError;
    const ParseResult result = ParseCommandLine(args, options, strError);
    if ((result == ParseResult::UsageError) == strError.empty())
        Fail("a usage error must say what is wrong, and nothing else an error");
    if (!bLineBreak && strError.find('\n') != std::string::npos)
        Fail("a usage error of more than one line");
    if (result != ParseResult::Run)
        return 0;
    CheckRun(options);

    CCliOptions again;
    std::string strAgain;
    if (ParseCommandLine(Canonical(options), again, strAgain) != ParseResult::Run || !Same(options, again))
        Fail("the options written back as arguments parse to other options");
    return 0;
}
