#include "CliOptions.h"
#include "TestNames.h"

#include <gtest/gtest.h>

#include <sstream>

namespace
{
std::vector<std::string> Split(const std::string& strLine)
{
    std::istringstream stream(strLine);
    std::vector<std::string> args;
    for (std::string strWord; stream >> strWord;)
        args.push_back(strWord);
    return args;
}

struct ValidCase
{
    const char* pszLine;
    CliCommand command;
    const char* pszArgument;
    int nPort;  // 0: not given
    unsigned nDelayBit;
    unsigned nDelayByte;
};

class ValidCommandLine : public testing::TestWithParam<ValidCase>
{
};

TEST_P(ValidCommandLine, Parses)
{
    const ValidCase& c = GetParam();
    CCliOptions options;
    std::string strError;
    ASSERT_EQ(ParseCommandLine(Split(c.pszLine), options, strError), ParseResult::Run) << strError;
    EXPECT_EQ(options.command, c.command);
    EXPECT_EQ(options.strArgument, c.pszArgument);
    EXPECT_EQ(options.nPort.value_or(0), c.nPort);
    EXPECT_EQ(options.nDelayBit.value_or(0), c.nDelayBit);
    EXPECT_EQ(options.nDelayByte.value_or(0), c.nDelayByte);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, ValidCommandLine,
    testing::Values(ValidCase{"erase", CliCommand::Erase, "", 0, 0, 0},
                    ValidCase{"--port 3 blank", CliCommand::Blank, "", 3, 0, 0},
                    ValidCase{"--port=2 --delay-bit 10 --delay-byte=1 program a.hex", CliCommand::Program, "a.hex", 2,
                              10, 1},
                    ValidCase{"verify a.hex", CliCommand::Verify, "a.hex", 0, 0, 0},
                    ValidCase{"auto a.hex", CliCommand::Auto, "a.hex", 0, 0, 0},
                    ValidCase{"lock 2", CliCommand::Lock, "2", 0, 0, 0},
                    ValidCase{"lock 0xCF", CliCommand::Lock, "CF", 0, 0, 0},
                    ValidCase{"lock 3f", CliCommand::Lock, "3f", 0, 0, 0},
                    ValidCase{"fuse-low 0A", CliCommand::FuseLow, "0A", 0, 0, 0},
                    ValidCase{"fuse-high e4", CliCommand::FuseHigh, "e4", 0, 0, 0},
                    ValidCase{"fuse-ext fF", CliCommand::FuseExt, "fF", 0, 0, 0},
                    // boards.txt's and avrdude's form: the digits go on alone.
                    ValidCase{"fuse-high 0xDE", CliCommand::FuseHigh, "DE", 0, 0, 0},
                    ValidCase{"fuse-low 0Xfd", CliCommand::FuseLow, "fd", 0, 0, 0},
                    // The names --help gives the parallel ports, in any case.
                    ValidCase{"--port LPT1 erase", CliCommand::Erase, "", 1, 0, 0},
                    ValidCase{"--port=lpt3 erase", CliCommand::Erase, "", 3, 0, 0},
                    ValidCase{"--port Lpt2 erase", CliCommand::Erase, "", 2, 0, 0},
                    ValidCase{"read out.bin", CliCommand::Read, "out.bin", 0, 0, 0},
                    ValidCase{"fuses app.elf", CliCommand::Fuses, "app.elf", 0, 0, 0},
                    ValidCase{"--delay-bit 1 info", CliCommand::Info, "", 0, 1, 0}),
    [](const auto& info) { return NamePart(info.param.pszLine); });

TEST(CommandLine, OtherOptionsAreKept)
{
    CCliOptions options;
    std::string strError;
    ASSERT_EQ(ParseCommandLine(Split("--access SIMULATED --sim-chip c.bin --trace t.txt info"), options, strError),
              ParseResult::Run);
    EXPECT_EQ(options.access, PortAccess::Simulated);
    EXPECT_EQ(options.strSimChip, "c.bin");
    EXPECT_EQ(options.strTrace, "t.txt");
}

// An empty word, as a shell passes "" or an unset variable in quotes.
TEST(CommandLine, EmptyFuseEntryIsAUsageError)
{
    CCliOptions options;
    std::string strError;
    EXPECT_EQ(ParseCommandLine({"fuse-ext", ""}, options, strError), ParseResult::UsageError);
    EXPECT_EQ(strError, "fuse-ext needs two hexadecimal digits");
}

// burn-bootloader takes its board, and its options go with it alone;
// --board help lists the boards once every option, --boards FILE too, is read.
TEST(CommandLine, BurnBootloaderTakesItsBoardAndItsOptions)
{
    CCliOptions options;
    std::string strError;
    ASSERT_EQ(ParseCommandLine(Split("--port 1 --board nano:cpu=atmega328old --keep-eeprom burn-bootloader"), options,
                               strError),
              ParseResult::Run)
        << strError;
    EXPECT_EQ(options.command, CliCommand::BurnBootloader);
    EXPECT_EQ(options.strBoard, "nano:cpu=atmega328old");
    EXPECT_TRUE(options.bKeepEeprom);
    EXPECT_FALSE(options.bFusesOnly);
    // Beside a board's own bootloader the board gives the part and the baud of an upload.
    for (const char* pszLine : {"--port arduino:/dev/ttyUSB0 --board nano:cpu=atmega328old program a.hex",
                                "--port wiring:/dev/ttyACM0 --board mega:cpu=atmega2560 --boards b.txt verify a.hex"})
    {
        CCliOptions upload;
        EXPECT_EQ(ParseCommandLine(Split(pszLine), upload, strError), ParseResult::Run) << pszLine << ": " << strError;
    }
    CCliOptions listing;
    EXPECT_EQ(ParseCommandLine(Split("--board help --boards my/boards.txt"), listing, strError), ParseResult::BoardList);
    EXPECT_EQ(listing.strBoardsFile, "my/boards.txt");
    const std::pair<const char*, const char*> refused[] = {
        {"--port 1 burn-bootloader", "burn-bootloader needs --board NAME"},
        {"--board uno erase", "--board is for burn-bootloader"},
        {"--port usbasp --board uno program a.hex", "or for a board's own bootloader (--port arduino:DEVICE[@BAUD]"},
        {"--port arduino:/dev/ttyUSB0 --board uno --keep-eeprom program a.hex", "--keep-eeprom is for burn-bootloader"},
        {"--keep-eeprom erase", "--keep-eeprom is for burn-bootloader"},
        {"--boards b.txt info", "--boards is for burn-bootloader"},
        {"--board uno --keep-eeprom --fuses-only burn-bootloader", "do not go together"},
        {"--board= burn-bootloader", "--board needs a board's id"},
        {"--board uno burn-bootloader now", "unexpected argument \"now\""},
    };
    for (const auto& [pszLine, pszError] : refused)
    {
        CCliOptions refusedOptions;
        EXPECT_EQ(ParseCommandLine(Split(pszLine), refusedOptions, strError), ParseResult::UsageError) << pszLine;
        EXPECT_NE(strError.find(pszError), std::string::npos) << pszLine << ": " << strError;
    }
}

TEST(CommandLine, HelpAndVersionWinOverTheRest)
{
    CCliOptions options;
    std::string strError;
    EXPECT_EQ(ParseCommandLine(Split("--help"), options, strError), ParseResult::Help);
    EXPECT_EQ(ParseCommandLine(Split("--port 1 --version erase"), options, strError), ParseResult::Version);
}

struct InvalidCase
{
    const char* pszLine;
    const char* pszError;  // part of the message
};

class InvalidCommandLine : public testing::TestWithParam<InvalidCase>
{
};

TEST_P(InvalidCommandLine, IsAUsageError)
{
    const InvalidCase& c = GetParam();
    CCliOptions options;
    std::string strError;
    ASSERT_EQ(ParseCommandLine(Split(c.pszLine), options, strError), ParseResult::UsageError);
    EXPECT_NE(strError.find(c.pszError), std::string::npos) << strError;
}

INSTANTIATE_TEST_SUITE_P(
    Errors, InvalidCommandLine,
    testing::Values(InvalidCase{"", "no command"}, InvalidCase{"--port 2", "no command"},
                    InvalidCase{"burn", "unknown command \"burn\""}, InvalidCase{"--forced erase", "unknown option --forced"},
                    InvalidCase{"--port", "--port needs a value"}, InvalidCase{"--port 0 erase", "takes 1, 2, 3, ftdi"},
                    InvalidCase{"--port 4 erase", "takes 1, 2, 3, ftdi"}, InvalidCase{"--port +1 erase", "takes 1, 2, 3, ftdi"},
                    InvalidCase{"--port 1x erase", "takes 1, 2, 3, ftdi"}, InvalidCase{"--port ftdi: erase", "takes 1, 2, 3, ftdi"},
                    InvalidCase{"--port gpiochip erase", "takes 1, 2, 3, ftdi"}, InvalidCase{"--delay-bit 0 erase", "1 to 10"},
                    InvalidCase{"--delay-byte 11 erase", "1 to 10"},
                    InvalidCase{"--delay-byte 00010 erase", "1 to 10"},
                    InvalidCase{"--access lpt erase", "simulated, ppdev or direct"},
                    InvalidCase{"--help=yes", "takes no value"}, InvalidCase{"--trace= erase", "needs a file name"},
                    InvalidCase{"program", "program needs a file"}, InvalidCase{"lock", "lock mode"},
                    InvalidCase{"lock 3", "lock takes 1, 2 or a lock byte"}, InvalidCase{"lock 0x1", "lock takes 1, 2 or a lock byte"},
                    InvalidCase{"lock 0xCF0", "lock takes 1, 2 or a lock byte"},
                    InvalidCase{"erase now", "unexpected argument \"now\""},
                    InvalidCase{"info --port 1", "options come before the command"},
                    InvalidCase{"--timing fast erase", "fixed or datasheet, not \"fast\""},
                    InvalidCase{"--target-clock 0 erase", "from 1 to 20000"},
                    InvalidCase{"--target-clock 20001 erase", "from 1 to 20000"},
                    InvalidCase{"--target-clock 1MHz erase", "from 1 to 20000"},
                    InvalidCase{"fuse-low", "fuse-low needs two hexadecimal digits"},
                    InvalidCase{"fuse-high 1", "fuse-high takes two hexadecimal digits, not \"1\""},
                    InvalidCase{"fuse-low 123", "fuse-low takes two hexadecimal digits, not \"123\""},
                    InvalidCase{"fuse-ext G1", "fuse-ext takes two hexadecimal digits, not \"G1\""},
                    InvalidCase{"fuse-low ?F", "fuse-low takes two hexadecimal digits, not \"?F\""},
                    InvalidCase{"fuse-high 0x", "fuse-high takes two hexadecimal digits, not \"0x\""},
                    InvalidCase{"fuse-high 0xF", "fuse-high takes two hexadecimal digits, not \"0xF\""},
                    InvalidCase{"fuse-high 0xFFF", "fuse-high takes two hexadecimal digits, not \"0xFFF\""},
                    InvalidCase{"fuse-high 0x0x", "fuse-high takes two hexadecimal digits, not \"0x0x\""},
                    InvalidCase{"--port LPT4 erase", "takes 1, 2, 3, ftdi"},
                    InvalidCase{"--port LPT erase", "takes 1, 2, 3, ftdi"},
                    InvalidCase{"--port LPT01 erase", "takes 1, 2, 3, ftdi"}),
    [](const auto& info) { return NamePart(info.param.pszLine); });

TEST(CommandLine, TimingOptions)
{
    CCliOptions options;
    std::string strError;
    ASSERT_EQ(ParseCommandLine(Split("--timing Datasheet --target-clock=8000 erase"), options, strError),
              ParseResult::Run);
    EXPECT_EQ(options.timing, TimingProfile::Datasheet);
    EXPECT_EQ(options.nTargetClockKhz, 8000u);
    CCliOptions defaults;
    ASSERT_EQ(ParseCommandLine(Split("--timing fixed erase"), defaults, strError), ParseResult::Run);
    EXPECT_EQ(defaults.timing, TimingProfile::Fixed);
    EXPECT_FALSE(defaults.nTargetClockKhz);
}
}  // namespace

// --help and the parser are one table: every option --help lists is known to
// the parser, takes a value exactly when --help shows an argument, and says
// so when it is missing or given where none is taken.
TEST(CliOptionsTableTest, EveryOptionInTheHelpParsesAsItSays)
{
    const std::string strHelp = UsageText();
    std::size_t nStart = strHelp.find("Options (before the command):\n");
    ASSERT_NE(nStart, std::string::npos);
    int nOptions = 0;
    for (nStart = strHelp.find('\n', nStart) + 1; strHelp.compare(nStart, 4, "  --") == 0;)
    {
        const std::size_t nEnd = strHelp.find('\n', nStart);
        std::string strLine = strHelp.substr(nStart, nEnd - nStart);
        nStart = nEnd + 1;
        while (strHelp.compare(nStart, 5, "     ") == 0)
            nStart = strHelp.find('\n', nStart) + 1;
        strLine = strLine.substr(2);
        const std::string strName = strLine.substr(0, strLine.find(' '));
        const bool bArgument = strLine.size() > strName.size() + 1 && strLine[strName.size() + 1] != ' ';
        SCOPED_TRACE(strName);
        ++nOptions;
        CCliOptions options;
        std::string strError;
        if (bArgument)
        {
            EXPECT_EQ(ParseCommandLine({strName}, options, strError), ParseResult::UsageError);
            EXPECT_EQ(strError, strName + " needs a value");
        }
        else
        {
            EXPECT_EQ(ParseCommandLine({strName + "=1"}, options, strError), ParseResult::UsageError);
            EXPECT_EQ(strError, strName + " takes no value");
            strError.clear();
            // burn-bootloader's flags go with it alone.
            const bool bBurnFlag = strName == "--keep-eeprom" || strName == "--fuses-only";
            EXPECT_NE(ParseCommandLine(bBurnFlag ? std::vector<std::string>{strName, "--board", "uno", "burn-bootloader"}
                                                 : std::vector<std::string>{strName, "info"},
                                       options, strError),
                      ParseResult::UsageError)
                << strError;
        }
    }
    EXPECT_EQ(nOptions, 18);
}
