#include "CliPanel.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace
{
// A stream whose text the test reads back.
class CMemoryStream
{
public:
    CMemoryStream() : m_pFile(open_memstream(&m_pBuffer, &m_nSize)) {}
    ~CMemoryStream()
    {
        std::fclose(m_pFile);
        std::free(m_pBuffer);
    }
    std::FILE* File() { return m_pFile; }
    std::string Text()
    {
        std::fflush(m_pFile);
        return std::string(m_pBuffer, m_nSize);
    }

private:
    char* m_pBuffer = nullptr;
    std::size_t m_nSize = 0;
    std::FILE* m_pFile;
};

struct PanelOutput
{
    CMemoryStream out;
    CMemoryStream err;
    std::unique_ptr<CCliPanel> pPanel;

    explicit PanelOutput(bool bProgressBar)
        : pPanel(std::make_unique<CCliPanel>(out.File(), err.File(), bProgressBar, [] { return 2; }, "no port"))
    {
    }
};

// Program's reports of a four-byte image: the status, the bar's start, each
// byte with its percentage (a repeated one among them), a jump of the bar
// under the percentage shown last, the end.
void ShowProgramming(CCliPanel& panel)
{
    panel.SetWindowText("Program Flash");
    panel.Progress("Program Flash", 0, 4, CPanel::kNoPercent);
    panel.Progress("Program Flash", 1, 4, 0);
    panel.Progress("Program Flash", 2, 4, 0);
    panel.Progress("", 3, 4, CPanel::kNoPercent);
    panel.Progress("Program Flash", 3, 4, 50);
    panel.Progress("Program Flash", 4, 4, 100);
    panel.SetWindowText("Program Flash Ok");
}

TEST(CliPanel, StatusTextsAreLinesAndPercentagesAreLeftOutWithoutATerminal)
{
    PanelOutput output(false);
    ShowProgramming(*output.pPanel);
    EXPECT_EQ(output.out.Text(), "Program Flash\nProgram Flash Ok\n");
    EXPECT_EQ(output.err.Text(), "");
    EXPECT_FALSE(output.pPanel->HasReportedFailure());
}

TEST(CliPanel, PercentagesDrawOneBarThatIsErasedBeforeTheNextLine)
{
    PanelOutput output(true);
    ShowProgramming(*output.pPanel);
    EXPECT_EQ(output.out.Text(), "Program Flash\nProgram Flash Ok\n");
    // Each new percentage redraws the line once; a repeated one draws nothing.
    EXPECT_EQ(output.err.Text(), "\rProgram Flash [..............................]   0%"
                                 "\rProgram Flash [###############...............]  50%"
                                 "\rProgram Flash [##############################] 100%"
                                 "\r\x1b[K");
}

TEST(CliPanel, BarLeftOnTheTerminalIsErasedAtTheEnd)
{
    PanelOutput output(true);
    output.pPanel->Progress("Blank Check", 1, 16384, 7);
    output.pPanel.reset();
    EXPECT_EQ(output.err.Text(), "\rBlank Check [##............................]   7%\r\x1b[K");
}

TEST(CliPanel, MessageBoxIsOneLineOnStandardError)
{
    PanelOutput output(true);
    output.pPanel->Progress("Verify Flash", 2, 64, 3);
    output.pPanel->MessageBox("File not intel hex format\n");
    output.pPanel->MessageBox("Cannot open \"x.hex\".\nCheck the file name.");
    output.pPanel->MessageBox("Verify Error!\n\nFirst difference at 0x0003.\r\n");
    EXPECT_EQ(output.err.Text(), "\rVerify Flash [..............................]   3%\r\x1b[K"
                                 "File not intel hex format\n"
                                 "Cannot open \"x.hex\". Check the file name.\n"
                                 "Verify Error! First difference at 0x0003.\n");
    EXPECT_EQ(output.out.Text(), "");
    EXPECT_TRUE(output.pPanel->HasReportedFailure());
}

// A percentage past the end (Program's last word of an even-ended image) fills
// the bar and is said as it is.
TEST(CliPanel, PercentagePastTheEndFillsTheBar)
{
    PanelOutput output(true);
    output.pPanel->Progress("Program Flash", 6, 5, 101);
    output.pPanel.reset();
    EXPECT_EQ(output.err.Text(), "\rProgram Flash [##############################] 101%\r\x1b[K");
}

TEST(CliPanel, NoPortStoredBecomesTheHintAndCountsAsFailure)
{
    PanelOutput output(false);
    EXPECT_EQ(output.pPanel->StoredPort(), 2);
    output.pPanel->PortSelected(2);
    EXPECT_EQ(output.err.Text(), "");
    EXPECT_FALSE(output.pPanel->HasReportedFailure());
    output.pPanel->PortSelected(0);
    EXPECT_EQ(output.err.Text(), "no port\n");
    EXPECT_TRUE(output.pPanel->HasReportedFailure());
}

// The status line of a report, as the window shows it.
TEST(CliPanel, ProgressText)
{
    EXPECT_EQ(ProgressText("Verify Flash", 99), "Verify Flash 99%");
    EXPECT_EQ(ProgressText("Read EEPROM", 0), "Read EEPROM 0%");
    EXPECT_EQ(ProgressText("Erase", CPanel::kNoPercent), "Erase");
}
}  // namespace
