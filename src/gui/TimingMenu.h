#pragma once

#include <QDialog>
#include <QObject>

#include <functional>

#include <string>

class CBurner;
class CPanel;
class CSession;
class QAction;
class QLineEdit;
class QWidget;

// Asks for the target chip's clock in kHz. OK takes a clock the settings
// accept; any other number is refused with a message through fnRefuse, and the
// dialog stays open with the entry selected, as the window's own edits do.
class CTargetClockDlg : public QDialog
{
    Q_OBJECT

public:
    CTargetClockDlg(unsigned nKhz, std::function<void(const std::string&)> fnRefuse, QWidget* pParent = nullptr);

    // The clock accepted; valid once the dialog ended with OK.
    unsigned Khz() const { return m_nKhz; }
    QLineEdit* Entry() const { return m_pEntry; }

    void accept() override;

private:
    std::function<void(const std::string&)> m_fnRefuse;
    QLineEdit* m_pEntry = nullptr;
    unsigned m_nKhz = 0;
};

// The window's timing entries, in its context menu after About: "Datasheet
// timing", checkable, and "Target clock...", which asks for the chip's clock.
// Both go into the programmer at once and into the profile (TIMING, TARGET
// CLOCK KHZ), through the session, as the other settings do. At start the
// session's values are shown. A clock refused is said in the window's message box.
class CTimingMenu : public QObject
{
    Q_OBJECT

public:
    CTimingMenu(QWidget& window, CSession& session, CBurner& burner, CPanel& panel,
                std::function<void(QDialog&)> fnRunModal);

    QAction* DatasheetAction() const { return m_pDatasheet; }
    QAction* ClockAction() const { return m_pClock; }

    void OnDatasheetTiming(bool bChecked);
    void OnTargetClock();

private:
    CSession& m_session;
    CBurner& m_burner;
    CPanel& m_panel;
    std::function<void(QDialog&)> m_fnRunModal;
    QAction* m_pDatasheet = nullptr;
    QAction* m_pClock = nullptr;
};
