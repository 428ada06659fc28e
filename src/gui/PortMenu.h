#pragma once

#include <QObject>
#include <QString>

#include "Cable.h"

#include <functional>
#include <memory>
#include <string>

class CBurner;
class CCustomCable;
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
// its caption. At start the profile's PIN PORT is taken. A CABLE of the
// profile that is a custom: cable is read for the port's lines at start and at
// each choice; one that does not fit is said through fnMessage, and nothing is
// done to the chip until a cable is chosen.
class CPortMenu : public QObject
{
    Q_OBJECT

public:
    CPortMenu(QWidget& window, CProfile& profile, CBurner& burner, std::function<void()> fnChanged,
              std::function<void(const std::string&)> fnMessage = {});
    ~CPortMenu() override;

    QAction* MenuAction() const;
    // "ftdi:A50285BI" or "gpiochip0"; empty on the parallel port.
    const QString& PortName() const { return m_strPort; }

private:
    void Fill();
    void Choose(const QString& strPort);
    void TakeCustomCable(PortKind kind);

    CProfile& m_profile;
    CBurner& m_burner;
    std::function<void()> m_fnChanged;
    std::function<void(const std::string&)> m_fnMessage;
    QMenu* m_pMenu = nullptr;
    QString m_strPort;
    std::unique_ptr<CPinPort> m_pPort;
    std::unique_ptr<CCustomCable> m_pCustomCable;
};
