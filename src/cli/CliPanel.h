#pragma once

#include "Panel.h"

#include <cstdio>
#include <functional>
#include <string>

// The panel of a terminal: status texts become lines on standard output, in
// order; the percentage texts ("Program Flash 42%") become one progress bar on
// standard error when that is a terminal and are left out otherwise; a message
// box becomes one line on standard error. It never asks anything: the answers
// a window would get from its controls come from the command line.
class CCliPanel : public CPanel
{
public:
    // pfnStoredPort answers "which port is stored" at every port selection, as
    // the window reads its profile again; strNoPortHint is said where the window
    // would show the first-run dialog.
    CCliPanel(std::FILE* pOut, std::FILE* pErr, bool bProgressBar, std::function<int()> pfnStoredPort,
              std::string strNoPortHint);
    ~CCliPanel() override;

    CCliPanel(const CCliPanel&) = delete;
    CCliPanel& operator=(const CCliPanel&) = delete;

    void MessageBox(const std::string& strText) override;
    // --force answers yes; without it the question is a refusal, a failure.
    bool Confirm(const std::string& strText) override;
    // A line on standard error, no failure.
    void Notice(const std::string& strText) override;
    void SetForce(bool bForce) { m_bForce = bForce; }
    void SetWindowText(const std::string& strText) override;
    // The bar is drawn from the percentage texts, so the bar operations need nothing.
    void SetRange(int, int) override {}
    void SetPos(int) override {}
    void SetStep(int) override {}
    void StepIt() override {}

    int GetStoredPort() override;
    void ShowFirstRunDialog() override;
    void CheckPortRadio(int) override {}
    bool UpdateData(bool) override { return true; }

    bool IsLock1Checked() override { return m_nLockMode == 1; }
    bool IsLock2Checked() override { return m_nLockMode == 2; }
    bool ChooseHexFile(std::string& strPath) override;
    // The command line's file, as for the HEX file.
    bool ChooseEepromFile(bool, std::string& strPath) override { return ChooseHexFile(strPath); }

    // What the command line put into the window's controls.
    void SetLockMode(int nMode) { m_nLockMode = nMode; }
    void SetHexFile(const std::string& strPath) { m_strHexFile = strPath; }

    // True once a message box or the no-port notice has been shown: in this
    // program each of them reports a failure.
    bool HasReportedFailure() const { return m_bReportedFailure; }

    // Takes the progress bar off the terminal.
    void EndProgress();

    // "Verify Flash 42%" -> label "Verify Flash" and 42; false for other texts.
    static bool SplitPercentage(const std::string& strText, std::string& strLabel, int& nPercent);

private:
    void DrawProgress(const std::string& strLabel, int nPercent);
    // A message box as one line on standard error.
    void PrintBox(const std::string& strText);

    std::FILE* m_pOut;
    std::FILE* m_pErr;
    bool m_bProgressBar;
    std::function<int()> m_pfnStoredPort;
    std::string m_strNoPortHint;

    int m_nLockMode = 0;
    bool m_bForce = false;
    std::string m_strHexFile;
    bool m_bReportedFailure = false;

    bool m_bBarShown = false;
    std::string m_strBarLabel;
    int m_nBarPercent = -1;
};
