#include "CliApp.h"
#include "BoardChoice.h"
#include "PortCatalog.h"
#include "UpdiCommands.h"

#include <cstdio>
#include <string>
#include <vector>

#ifndef KORVEXBURNER_VERSION
#error "KORVEXBURNER_VERSION must be defined by the build"
#endif

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    CCliOptions options;
    std::string strError;
    switch (ParseCommandLine(args, options, strError))
    {
    case ParseResult::Help:
        std::fputs(UsageText().c_str(), stdout);
        return kExitSuccess;
    case ParseResult::PartList:
        std::fputs((PartList() + UpdiPartList()).c_str(), stdout);
        return kExitSuccess;
    case ParseResult::CableList:
        std::fputs(CableList().c_str(), stdout);
        return kExitSuccess;
    case ParseResult::PortList:
        std::fputs(PortCatalog::List().c_str(), stdout);
        return kExitSuccess;
    case ParseResult::BoardList: {
        CBoardChoice boards;
        if (!boards.Load(options.strBoardsFile, strError))
        {
            std::fprintf(stderr, "korvexburner-cli: %s\n", strError.c_str());
            return kExitFailure;
        }
        std::fputs(boards.List().c_str(), stdout);
        return kExitSuccess;
    }
    case ParseResult::Version:
        std::puts("korvexburner-cli " KORVEXBURNER_VERSION);
        return kExitSuccess;
    case ParseResult::UsageError:
        std::fprintf(stderr, "korvexburner-cli: %s\n", strError.c_str());
        std::fputs(ShortUsageText(), stderr);
        return kExitUsage;
    case ParseResult::Run:
        break;
    }
    return RunCli(options, stdout, stderr);
}
