#pragma once

#include <string>

// What the programmer needs from the window that drives it: the one narrow way
// from burner/ to a user. The Qt window, the command line and the tests each
// implement it.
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

    // The status line and the bar: the progress control's five operations.
    virtual void SetWindowText(const std::string& strText) = 0;
    virtual void SetRange(int nLower, int nUpper) = 0;
    virtual void SetPos(int nPos) = 0;
    virtual void SetStep(int nStep) = 0;
    virtual void StepIt() = 0;

    // Port selection: the stored port number (0 = none chosen yet), the first-run
    // dialog, and checking the radio button of the selected port (1..3).
    virtual int GetStoredPort() = 0;
    virtual void ShowFirstRunDialog() = 0;
    virtual void CheckPortRadio(int nPort) = 0;

    // Form exchange: bSaveAndValidate false fills the controls from the members,
    // true reads and validates them into the members.
    virtual bool UpdateData(bool bSaveAndValidate) = 0;

    // The two lock-mode radio buttons, read when "Lock Bit" is clicked.
    virtual bool IsLock1Checked() = 0;
    virtual bool IsLock2Checked() = 0;

    // The open-file dialog for a HEX file; false when the user cancelled.
    virtual bool ChooseHexFile(std::string& strPath) = 0;

    // The file dialog for an EEPROM file: a save dialog with bSave (the file
    // a read goes to), an open dialog without; false when the user cancelled.
    // A front end without EEPROM commands offers none.
    virtual bool ChooseEepromFile(bool /*bSave*/, std::string& /*strPath*/) { return false; }
};
