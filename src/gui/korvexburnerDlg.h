#pragma once

#include "Burner.h"
#include "BusyWindow.h"
#include "ChipReader.h"
#include "DialogTemplate.h"
#include "FuseBits.h"
#include "LptChoice.h"
#include "LptPort.h"
#include "Panel.h"
#include "Profile.h"
#include "Session.h"
#include "Sleep.h"
#include "TextProgressCtrl.h"
#include "UpdiOperations.h"

#include <QIcon>
#include <QRadioButton>

#include <functional>
#include <string>
#include <vector>

class CFlashFileWatch;
class CLogPane;
class CPartMenu;
class CTimingMenu;
class CWireMenu;
class CPortMenu;
class CFuseMenu;
class QAction;
class QLineEdit;
class QMenu;

// The About box: the program, its version and the platforms it is meant for.
class CAboutDlg : public CTemplateDialog
{
    Q_OBJECT

public:
    explicit CAboutDlg(QWidget* pParent = nullptr);

    static const CDialogTemplate& Template();
};

// What the window holds before the programmer exists: the session, whose
// start makes the programmer on the window's waits. The waits pump the
// window's events while an operation runs (CWindowSleep), on the session's
// virtual clock when it uses one.
class CBurnerSetup
{
protected:
    // Starts the session's run with the window as its panel; what the start
    // said is kept for the window's first showing (StartNotes).
    CBurner& StartSession(CPanel& panel);
    bool HasStartNote(SessionSetting setting) const;

    CSession m_session;
    CEventPump m_pump;
    CWindowSleep m_windowSleep{m_pump};
    std::vector<CSessionNote> m_startNotes;
};

// The main window: the programmer's controls laid out from dialog template 102,
// the programmer (m_burner) it drives with the values of its controls and the
// panel it shows that one's words on, the port selection and delay settings
// kept in the profile, and the progress bar that doubles as status line. The operations run synchronously inside the
// button handlers; meanwhile the controls are disabled and the window's events
// are let in at the operation's waits and progress steps (CBusyWindow), so the
// window repaints and answers the desktop while a click or key made meanwhile
// is dropped. A close asked for meanwhile waits for the operation's end.
class CKorvexburnerDlg : public CTemplateDialog, public CPanel, public CLptChoice, protected CBurnerSetup
{
    Q_OBJECT

public:
    // The About command; its low four bits are 0 and it lies below 0xF000, as
    // a system-menu command must.
    static constexpr unsigned IDM_ABOUTBOX = 0x0010;

    // Control ids of template 102.
    enum
    {
        IDC_ERASE = 1000,
        IDC_BLANK = 1001,
        IDC_PROGRAM = 1002,
        IDC_VERIFY = 1003,
        IDC_AUTO = 1004,
        IDC_LOCK1 = 1005,
        IDC_LOCK2 = 1006,
        IDC_LOCKBIT = 1007,
        IDC_LPT1 = 1008,
        IDC_LPT2 = 1009,
        IDC_LPT3 = 1010,
        IDC_OPENHEX = 1011,
        IDC_DELAYBIT = 1012,
        IDC_DELAYBYTE = 1013,
        IDC_PROGRESS = 1014,
        IDC_FUSELOWBITS = 1015,
        IDC_FUSELOW = 1016,
        IDC_FUSEHIGHBITS = 1017,
        IDC_FUSEHIGH = 1018,
        // Shown while the part has an extended fuse.
        IDC_FUSEEXTBITS = 1019,
        IDC_FUSEEXT = 1020,
        // The panes around the template's controls (korvexburnerDlgPanes.cpp).
        IDC_DETECT = 1021,
        IDC_READFLASH = 1022,
        IDC_SHOWLOG = 1023,
        IDC_ROWPART = 1024,
        IDC_ROWPORT = 1025,
        IDC_ROWCABLE = 1026,
        IDC_ROWTIMING = 1027,
        IDC_ROWFILE = 1028,
        IDC_LOGGROUP = 1029,
        IDC_LOG = 1030,
        IDC_COPYLOG = 1031,
    };

    explicit CKorvexburnerDlg(QWidget* pParent = nullptr);
    ~CKorvexburnerDlg() override;

    static const CDialogTemplate& Template();

    // Where the window meets the user in ways a test must not block on: message
    // boxes, modal dialogs (About, first run) and the file dialog. By default
    // they are the real, modal ones.
    void SetMessageBoxHook(std::function<void(const std::string&)> fnMessageBox);
    void SetModalHook(std::function<void(QDialog&)> fnRunModal);
    void SetHexFileHook(std::function<bool(std::string&)> fnChooseHexFile);
    void SetEepromFileHook(std::function<bool(bool bSave, std::string&)> fnChooseEepromFile);
    // The wire's entries: the recording and the cable finder.
    CWireMenu* WireMenu() const { return m_pWireMenu; }
    // "Fuse and lock bits...": the window hands it its UPDI hooks
    // (CFuseMenu::SetUpdiHooks) at its start.
    CFuseMenu* FuseMenu() const { return m_pFuseMenu; }
    // The port in use is a SerialUPDI adapter: the buttons and menus run the
    // UPDI operations (korvexburnerDlgUpdi.cpp).
    bool IsUpdi();
    // The part the last UPDI operation found, nullptr before.
    const CUpdiPart* UpdiPart() const { return m_pUpdiPart; }

    // The panes around the template's controls (korvexburnerDlgPanes.cpp).
    // The file a flash read goes to (a save dialog by default); false: cancelled.
    void SetFlashFileHook(std::function<bool(std::string&)> fnChooseFlashFile);
    // Which ports the machine has, asked once at start; by default the devices found.
    struct CPortSurvey
    {
        bool bParallelPort = false;
        std::vector<std::string> ports;  // the FTDI adapters and GPIO chips, as the Port menu lists them
    };
    void SetPortSurveyHook(std::function<CPortSurvey()> fnSurvey);
    CLogPane* LogPane() const { return m_pLog; }
    CFlashFileWatch* FlashFile() const { return m_pFlashFile; }
    // Detect: the signature and fuses read as "info" reads them, the part
    // named, offered and, when chosen, taken.
    void OnDetect();
    void OnReadFlash();
    // A file for "Open Hex File" without its dialog: a drop, a recent file.
    void LoadFlashFile(const std::string& strPath);
    void ShowLog(bool bShow);
    bool IsLogShown() const;
    // The rows of "Next operation uses", made again from what the programmer holds.
    void UpdatePanes();
    // The menu each row opens on a click, as it opens then.
    QMenu* RowMenu(int nId);

    // Runs once, when the window is first shown: fills the form, adds the About
    // entry, selects the stored port, loads the delays.
    bool OnInitDialog();
    void LoadDelays();
    void OnSysCommand(unsigned nID);
    // Enter outside a push button: ends the dialog when the form validates.
    void OnOK();

    void OnLpt1();
    void OnLpt2();
    void OnLpt3();
    void OnChangeDelayBit();
    void OnChangeDelayByte();
    // The buttons that give the programmer a value of the window's: the lock
    // mode of the radios, a fuse entry's byte (read after the form exchange,
    // which goes on when another entry does not validate), the chosen file.
    void OnLockBit();
    void OnFuseBits(ConfigByte which);
    void OnOpenHexFile();

    // CPanel
    void MessageBox(const std::string& strText) override;
    // A Yes/No warning box, No the default (Enter and Escape mean No).
    bool Confirm(const std::string& strText) override;
    void SetWindowText(const std::string& strText) override;
    void Progress(const std::string& strStatus, int nDone, int nTotal, int nPercent) override;

    // CLptChoice: the stored port, read at every selection; its radio checked
    // and the form filled again, after the first-run dialog when none is stored.
    int StoredPort() override;
    void PortSelected(int nPort) override;

    // Form exchange: bSaveAndValidate false fills the controls from the members,
    // true reads and validates them into the members (all or nothing).
    bool UpdateData(bool bSaveAndValidate);
    bool IsLock1Checked() const;
    bool IsLock2Checked() const;
    // The open-file dialog for a flash file; false when the user cancelled.
    bool ChooseHexFile(std::string& strPath);
    // The file dialog for an EEPROM file: a save dialog with bSave (the file
    // a read goes to), an open dialog without; false when the user cancelled.
    bool ChooseEepromFile(bool bSave, std::string& strPath);
    // The fuse entries' members, as the form exchange fills and reads them.
    std::string m_strFuseHigh;
    std::string m_strFuseLow;
    std::string m_strFuseExt;

    // The simulated chip on the cable, nullptr on a real port or when the
    // backend could not be made.
    CSimulatedChip* SimulatedChip() { return m_session.Chip(); }
    const CProfile& Profile() const { return m_session.Profile(); }
    QAction* AboutAction() const { return m_pAboutAction; }
    // The programmer the window's commands run.
    CBurner& Burner() { return m_burner; }
    CSession& Session() { return m_session; }

    void setVisible(bool bVisible) override;
    // While an operation runs, ending the window (close, Esc) is put off until
    // the operation has returned; the user is told once.
    void done(int nResult) override;
    bool IsBusy() const { return m_busy.IsBusy(); }

private:
    CBurner& m_burner;  // the session's

public:
    QRadioButton m_btnLpt1;
    QRadioButton m_btnLpt2;
    QRadioButton m_btnLpt3;
    CTextProgressCtrl m_progress;
    CLptPort m_dlgLptPort;
    QIcon m_hIcon;

protected:
    void keyPressEvent(QKeyEvent* pEvent) override;
#ifdef Q_OS_WIN
    bool nativeEvent(const QByteArray& eventType, void* pMessage, qintptr* pResult) override;
#endif

private:
    // The fuse entries take two hex digits.
    static constexpr int kFuseMaxChars = 2;
    QLineEdit* Edit(int nId) const;
    bool IsChecked(int nId) const;
    // Reads one delay edit; on failure the user is told and the edit gets the
    // focus with its text selected.
    bool ReadDelay(int nId, unsigned& nValue);
    bool ReadFuse(int nId, std::string& strValue);
    void FailExchange(int nId, const QString& strMessage, bool bWarning);
    void ShowMessage(const QString& strText, bool bWarning);
    void RunModal(QDialog& dialog);
    void ConnectHandlers();
    // Runs one handler as an operation: the window held still around it, the
    // simulated chip saved after it, then a close asked for meanwhile.
    void RunOperation(const std::function<void()>& fnHandler, const QString& strName = QString());
    void ShowCloseNotice();
    void SaveSimulatedChip();
    // Stores a setting in the profile; the first failure of the run is told,
    // and the window goes on with the values it holds.
    bool StoreSetting(const char* pszKey, int nValue);
    void ReportStoreFault();
    void StorePort(int nPort);
    void ReportProfileFault(const std::string& strText);
    void AddAboutEntry();
    // The caption names the part (unless it is the ATmega163) and the simulated chip's part.
    void UpdateCaption();
    // The extended fuse's row in the Write Fuse group, shown while the part
    // has that fuse (or is learnt from the chip); the ATmega163's group stays
    // as its template lays it out.
    void ShowExtendedFuse();
    void MakeExtendedFuseRow();
    void OnPartChanged();
    // The fuse entry's tooltip: what its value means for the part, field by field.
    void ShowFuseMeaning(int nId);
    void ShowFuseMeanings();
    // For the fuse and lock dialog: the chip read as an operation of the window,
    // and one fuse byte written through its entry and button.
    bool ReadChipInfo(CChipInfo& info, const CPart*& pPart);
    bool WriteFuseByte(ConfigByte which, std::uint8_t byValue);
    QString m_strBaseCaption;
    void CenterWindow();
    // The panes (korvexburnerDlgPanes.cpp): made once the menus are.
    void AddPanes();
    void ConnectPanes();
    void AddReadFlashEntry();
    // Before Program, Verify and Auto: a file loaded that changed on disk
    // since is read again, and the user told. False when it did not load.
    bool ReloadIfChanged();
    // After the first-run dialog: a machine without a parallel port is told
    // which ports it has instead, or what to plug in.
    void AdviseOnPorts();
    void PopupRowMenu(int nId);
    // The UPDI operations (korvexburnerDlgUpdi.cpp), each inside RunOperation
    // as the ISP ones: a CUpdiBurner on the window's programmer and panel
    // that asks before it erases a locked chip; the part it found kept.
    void RunUpdi(const std::function<void(CUpdiBurner&)>& fnOperation, bool bForce = false);
    void OnUpdiButton(int nId);
    bool LoadUpdiFlashFile(const std::string& strPath);
    void RunUpdiEepromFile(bool bSave, void (CBurner::*operation)(const std::string&));
    void OnUpdiDetect();
    void HandUpdiHooks();
    QString UpdiCaption() const;
    const CUpdiPart* m_pUpdiPart = nullptr;
    unsigned m_nUpdiOperations = 0;
    bool m_bUpdiFailed = false;
    CUpdiChipInfo m_updiFuseInfo;  // what the fuse dialog opens on
    std::function<bool(std::string&)> m_fnChooseFlashFile;
    std::function<CPortSurvey()> m_fnPortSurvey;
    CLogPane* m_pLog = nullptr;
    CFlashFileWatch* m_pFlashFile = nullptr;
    CTimingMenu* m_pTimingMenu = nullptr;
    QMenu* m_pTimingRowMenu = nullptr;
    QMenu* m_pFileRowMenu = nullptr;
    const CPart* m_pDetectedPart = nullptr;
    std::size_t m_nExtFuseFirst = 0;  // the first of the extended fuse's items, 0 while there are none

    std::function<void(const std::string&)> m_fnMessageBox;
    std::function<void(QDialog&)> m_fnRunModal;
    std::function<bool(std::string&)> m_fnChooseHexFile;
    std::function<bool(bool, std::string&)> m_fnChooseEepromFile;
    // The context menu's "EEPROM" entry: read, write and verify, each asking for a file.
    void AddEepromMenu();
    void RunWithEepromFile(bool bSave, void (CBurner::*operation)(const std::string&));
    QAction* m_pAboutAction = nullptr;
    CPartMenu* m_pPartMenu = nullptr;
    CWireMenu* m_pWireMenu = nullptr;
    CPortMenu* m_pPortMenu = nullptr;
    CFuseMenu* m_pFuseMenu = nullptr;
    CBusyWindow m_busy{*this, m_pump};
    bool m_bCloseWhenDone = false;
    int m_nCloseResult = Rejected;
    QPointer<QWidget> m_pCloseNotice;
    bool m_bExchanging = false;  // the form is being filled or read: change handlers keep out
    bool m_bInitialised = false;
    bool m_bProfileFaultShown = false;
};
