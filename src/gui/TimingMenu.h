#pragma once

#include <QDialog>
#include <QObject>

#include <functional>

class CProfile;
class CSerialLink;
class QAction;
class QSpinBox;
class QWidget;

// Asks for the target chip's clock in kHz.
class CTargetClockDlg : public QDialog
{
    Q_OBJECT

public:
    CTargetClockDlg(unsigned nKhz, QWidget* pParent = nullptr);

    unsigned Khz() const;
    QSpinBox* SpinBox() const { return m_pSpin; }

private:
    QSpinBox* m_pSpin = nullptr;
};

// The window's timing entries, in its context menu after About: "Datasheet
// timing", checkable, and "Target clock...", which asks for the chip's clock.
// Both go into the link at once and into the profile (TIMING, TARGET CLOCK KHZ)
// as the other settings do. At start the profile's values are loaded; one that
// is not understood is said on standard error and the default used.
class CTimingMenu : public QObject
{
    Q_OBJECT

public:
    CTimingMenu(QWidget& window, CProfile& profile, CSerialLink& link, std::function<void(QDialog&)> fnRunModal);

    QAction* DatasheetAction() const { return m_pDatasheet; }
    QAction* ClockAction() const { return m_pClock; }

    void OnDatasheetTiming(bool bChecked);
    void OnTargetClock();

private:
    CProfile& m_profile;
    CSerialLink& m_link;
    std::function<void(QDialog&)> m_fnRunModal;
    QAction* m_pDatasheet = nullptr;
    QAction* m_pClock = nullptr;
};
