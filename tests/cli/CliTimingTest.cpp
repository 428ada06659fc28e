#include "CliApp.h"
#include "ScopedEnvironment.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

// The command line with a simulated chip that keeps time
// ($KORVEXBURNER_SIM_CLOCK_KHZ), on the virtual clock: what it says, and how
// --trace marks the instructions during which the chip's timing was violated.
namespace
{
namespace fs = std::filesystem;

class CliTimingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_environment.Set("KORVEXBURNER_PROFILE", (m_dir / "profile.ini").c_str());
        m_environment.Set("KORVEXBURNER_SIM_CHIP", (m_dir / "chip.bin").c_str());
        m_environment.Set("KORVEXBURNER_PORT_ACCESS", "simulated");
        m_environment.Set("KORVEXBURNER_VIRTUAL_CLOCK", "1");
        m_environment.Set("KORVEXBURNER_SIM_CLOCK_KHZ", "1000");
        m_environment.Set("KORVEXBURNER_SIM_ACCESS_NS", "1000");
    }

    // Runs one command line; returns the exit status, with standard error in m_strErr.
    int Run(const std::string& strArguments)
    {
        CCliOptions options;
        std::string strError;
        std::istringstream words(strArguments);
        std::vector<std::string> args;
        for (std::string strWord; words >> strWord;)
            args.push_back(strWord);
        EXPECT_EQ(ParseCommandLine(args, options, strError), ParseResult::Run) << strError;
        std::FILE* pOut = std::tmpfile();
        std::FILE* pErr = std::tmpfile();
        const int nStatus = RunCli(options, pOut, pErr);
        m_strErr = Text(pErr);
        std::fclose(pOut);
        std::fclose(pErr);
        return nStatus;
    }
    static std::string Text(std::FILE* pFile)
    {
        std::rewind(pFile);
        std::string strText;
        for (int c; (c = std::fgetc(pFile)) != EOF;)
            strText += static_cast<char>(c);
        return strText;
    }
    std::string Trace() const
    {
        std::ifstream file(m_dir / "trace.txt");
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    CTempFolder m_dir{"korvex-cli-timing"};
    CScopedEnvironment m_environment;
    std::string m_strErr;
};

// The virtual clock gives the fixed timing's bit clock no time at all, so an
// SCK high phase is the read and the write of SetSckLow: 2 us on a port of
// 1 us an access, one chip clock too short. The chip misses every pulse, and
// the trace and standard error say so.
TEST_F(CliTimingTest, ViolationsAreMarkedInTheTraceAndSaid)
{
    EXPECT_EQ(Run("--port 1 --trace " + (m_dir / "trace.txt").string() + " erase"), 1);
    EXPECT_NE(m_strErr.find("Error! Please check your CPU, power supply and printer port."), std::string::npos);
    EXPECT_NE(m_strErr.find("The simulated chip at 1000 kHz saw 33 timing violations; shortest SCK phase 2000 ns."),
              std::string::npos)
        << m_strErr;
    EXPECT_NE(m_strErr.find("SCK high phase of 2000 ns, needs more than 2000 ns"), std::string::npos) << m_strErr;
    EXPECT_EQ(Trace(), "AC 53 00 00 -> FF FF FF FF  ! timing: SCK high phase x32\n");
}

TEST_F(CliTimingTest, DatasheetTimingLeavesNothingToMark)
{
    EXPECT_EQ(Run("--port 1 --timing datasheet --trace " + (m_dir / "trace.txt").string() + " auto " +
                  KORVEX_FIXTURES_DIR + "/blink.hex"),
              0);
    EXPECT_EQ(m_strErr, "The simulated chip at 1000 kHz saw no timing violations; shortest SCK phase 2200 ns.\n");
    EXPECT_EQ(Trace().find('!'), std::string::npos);
}

TEST_F(CliTimingTest, UnusableChipClockIsRefused)
{
    m_environment.Set("KORVEXBURNER_SIM_CLOCK_KHZ", "fast");
    EXPECT_EQ(Run("--port 1 erase"), 1);
    EXPECT_EQ(m_strErr, "KORVEXBURNER_SIM_CLOCK_KHZ=fast is not a number from 1 to 20000.\n");
}
}  // namespace
