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

void ShowProgramming(CCliPanel& panel)
{
    for (const char* psz : {"Program Flash", "Program Flash 0%", "Program Flash 0%", "Program Flash 50%",
                            "Program Flash 100%", "Program Flash Ok"})
        panel.SetWindowText(psz);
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
    output.pPanel->SetWindowText("Blank Check 7%");
    output.pPanel.reset();
    EXPECT_EQ(output.err.Text(), "\rBlank Check [##............................]   7%\r\x1b[K");
}

TEST(CliPanel, MessageBoxIsOneLineOnStandardError)
{
    PanelOutput output(true);
    output.pPanel->SetWindowText("Verify Flash 3%");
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

TEST(CliPanel, FirstRunDialogBecomesTheHintAndCountsAsFailure)
{
    PanelOutput output(false);
    EXPECT_EQ(output.pPanel->GetStoredPort(), 2);
    output.pPanel->ShowFirstRunDialog();
    EXPECT_EQ(output.err.Text(), "no port\n");
    EXPECT_TRUE(output.pPanel->HasReportedFailure());
}

TEST(CliPanel, ControlsAnswerFromTheCommandLine)
{
    PanelOutput output(false);
    CCliPanel& panel = *output.pPanel;
    std::string strPath;
    EXPECT_FALSE(panel.IsLock1Checked());
    EXPECT_FALSE(panel.IsLock2Checked());
    EXPECT_FALSE(panel.ChooseHexFile(strPath));
    panel.SetLockMode(2);
    panel.SetHexFile("a.hex");
    EXPECT_FALSE(panel.IsLock1Checked());
    EXPECT_TRUE(panel.IsLock2Checked());
    ASSERT_TRUE(panel.ChooseHexFile(strPath));
    EXPECT_EQ(strPath, "a.hex");
}

TEST(CliPanel, SplitPercentage)
{
    struct Case
    {
        const char* pszText;
        bool bPercentage;
        const char* pszLabel;
        int nPercent;
    };
    const Case cases[] = {
        {"Blank Check 99%", true, "Blank Check", 99}, {"Verify Flash 0%", true, "Verify Flash", 0},
        {"Program Flash 101%", true, "Program Flash", 101}, {"42%", true, "", 42},
        {"Verfify Ok", false, "", 0}, {"Erase", false, "", 0},
        {"%", false, "", 0}, {"Blank Check %", false, "", 0},
    };
    for (const Case& c : cases)
    {
        std::string strLabel;
        int nPercent = -1;
        ASSERT_EQ(CCliPanel::SplitPercentage(c.pszText, strLabel, nPercent), c.bPercentage) << c.pszText;
        if (c.bPercentage)
        {
            EXPECT_EQ(strLabel, c.pszLabel) << c.pszText;
            EXPECT_EQ(nPercent, c.nPercent) << c.pszText;
        }
    }
}
}  // namespace
