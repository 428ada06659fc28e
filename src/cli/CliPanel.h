#pragma once

#include "LptChoice.h"
#include "Panel.h"

#include <cstdio>
#include <functional>
#include <string>

// The panel of a terminal: status texts become lines on standard output, in
// order; an operation that counts aloud ("Program Flash 42%") draws one
// progress bar on standard error when that is a terminal, and nothing
// otherwise; a message box becomes one line on standard error. It never asks
// anything: the values a window reads from its controls come from the command
// line, as arguments of the operations. It is also where the LPT number comes
// from.
class CCliPanel : public CPanel, public CLptChoice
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
    // The next line for standard output is held back until another follows
    // it, and dropped if none does: with AUTO the part, and so whether the
    // file fits its flash, is known only once the operation has read the
    // signature, and a file refused there was not loaded for that part.
    void HoldNextWindowText() { m_bHoldNext = true; }
    // The terminal's bar for an operation that counts aloud; the other steps
    // of a bar show nothing here.
    void Progress(const std::string& strStatus, int nDone, int nTotal, int nPercent) override;

    // CLptChoice: with no port stored, the hint takes the first-run dialog's place.
    int StoredPort() override;
    void PortSelected(int nPort) override;

    // True once a message box or the no-port notice has been shown: in this
    // program each of them reports a failure.
    bool HasReportedFailure() const { return m_bReportedFailure; }

    // Takes the progress bar off the terminal.
    void EndProgress();

private:
    void DrawProgress(const std::string& strLabel, int nPercent);
    // A message box as one line on standard error.
    void PrintBox(const std::string& strText);

    std::FILE* m_pOut;
    std::FILE* m_pErr;
    bool m_bProgressBar;
    std::function<int()> m_pfnStoredPort;
    std::string m_strNoPortHint;

    bool m_bForce = false;
    bool m_bHoldNext = false;
    std::string m_strHeld;
    bool m_bReportedFailure = false;

    bool m_bBarShown = false;
    std::string m_strBarLabel;
    int m_nBarPercent = -1;
};
