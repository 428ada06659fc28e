#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class CBurner;
class CProfile;
class CPinPort;
class QAction;
class QMenu;
class QWidget;

// The window's "Port" submenu, in its context menu: the parallel port (the
// Lpt radios choose which) and the FTDI adapters and GPIO chips found when
// the menu opens, the chosen one checked. A choice goes into the programmer
// at once and into the profile's PIN PORT (empty for the parallel port); a
// cable for another kind of port gives way to the new kind's first cable
// unless the user chose it. fnChanged then lets the window name the port in
// its caption. At start the profile's PIN PORT is taken.
class CPortMenu : public QObject
{
    Q_OBJECT

public:
    CPortMenu(QWidget& window, CProfile& profile, CBurner& burner, std::function<void()> fnChanged);
    ~CPortMenu() override;

    QAction* MenuAction() const;
    // "ftdi:A50285BI" or "gpiochip0"; empty on the parallel port.
    const QString& PortName() const { return m_strPort; }

private:
    void Fill();
    void Choose(const QString& strPort);

    CProfile& m_profile;
    CBurner& m_burner;
    std::function<void()> m_fnChanged;
    QMenu* m_pMenu = nullptr;
    QString m_strPort;
    std::unique_ptr<CPinPort> m_pPort;
};
