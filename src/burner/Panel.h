#pragma once

#include <string>

// What the programmer shows a user: the one narrow way from burner/ to a user.
// The Qt window, the command line and the tests each implement it. What the
// programmer needs from a user's controls (a fuse value, a lock mode, a file)
// comes as the arguments of its operations.
class CPanel
{
public:
    virtual ~CPanel() = default;

    // A message box with an OK button and the application's title as caption;
    // returns when the user has closed it.
    virtual void MessageBox(const std::string& strText) = 0;

    // A question the user must answer before something that cannot be undone:
    // the window's Yes/No box with No as the default; the command line answers
    // from its options. True: go ahead. Without a way to ask, the answer is no.
    virtual bool Confirm(const std::string& strText)
    {
        (void)strText;
        return false;
    }
    // Something the user must know that is no failure; a message box unless
    // the front end has a better place for it.
    virtual void Notice(const std::string& strText) { MessageBox(strText); }

    // The status line: a new status text; the bar stays where it stands.
    virtual void SetWindowText(const std::string& strText) = 0;

    // How far the operation under strStatus has come: nDone of nTotal steps,
    // shown as the bar. Where the operation counts aloud, nPercent follows the
    // status text ("Verify Flash 42%", ProgressText); it is the operation's
    // own figure, as the original window showed it (it counts the step under
    // way, and a verify's last is 99), so it comes beside the counts rather
    // than from them. kNoPercent: the status text alone.
    static constexpr int kNoPercent = -1;
    virtual void Progress(const std::string& strStatus, int nDone, int nTotal, int nPercent) = 0;
};

// The status line of a progress report: "Verify Flash 42%", or the status text
// alone with kNoPercent.
inline std::string ProgressText(const std::string& strStatus, int nPercent)
{
    return nPercent == CPanel::kNoPercent ? strStatus : strStatus + " " + std::to_string(nPercent) + "%";
}
