#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <string>

class CBurner;
class CSession;
class QAction;
class QMenu;
class QWidget;

// The window's "Port" submenu, in its context menu: the parallel port (the
// Lpt radios choose which) and the FTDI adapters and GPIO chips found when
// the menu opens, the chosen one checked. A choice goes through the session
// into the programmer at once and into the profile's PIN PORT (empty for the
// parallel port); fnChanged then lets the window name the port in its
// caption. At start the port the session started on is checked. A CABLE of
// the profile that is a custom: wiring is read again in the new port's lines;
// one that does not fit is said through fnMessage, and nothing is done to the
// chip until a cable is chosen.
class CPortMenu : public QObject
{
    Q_OBJECT

public:
    CPortMenu(QWidget& window, CSession& session, CBurner& burner, std::function<void()> fnChanged,
              std::function<void(const std::string&)> fnMessage = {});

    QAction* MenuAction() const;
    // "ftdi:A50285BI" or "gpiochip0"; empty on the parallel port.
    const QString& PortName() const { return m_strPort; }

private:
    void Fill();
    void Choose(const QString& strPort);

    CSession& m_session;
    CBurner& m_burner;
    std::function<void()> m_fnChanged;
    std::function<void(const std::string&)> m_fnMessage;
    QMenu* m_pMenu = nullptr;
    QString m_strPort;
};
