#pragma once

#include <QObject>

#include <functional>
#include <string>
#include <vector>

class CBurner;
class CSession;
struct CSessionNote;
class QAction;
class QActionGroup;
class QWidget;

// The window's part and cable entries, in its context menu beside the timing
// entries: a "Part" submenu with every part of the parts table and AUTO, and a
// "Cable" submenu with every cable, one checked in each. A choice goes into
// the programmer at once and into the profile (PART, CABLE); fnChanged then
// lets the window name the part in its caption. The session reads and
// stores the choices. At start the profile's values
// are loaded. One that names nothing is said once through fnMessage, nothing
// in its submenu is checked, the programmer refuses every operation, and the
// submenu opens by itself once the window is up and after each refusal, until
// a choice is made. The session's start has set the burner's part and cable;
// notes holds what it said of them.
class CPartMenu : public QObject
{
    Q_OBJECT

public:
    CPartMenu(QWidget& window, CSession& session, CBurner& burner, const std::vector<CSessionNote>& notes,
              std::function<void()> fnChanged, const std::function<void(const std::string&)>& fnMessage);

    QAction* PartMenuAction() const { return m_pPartMenu; }
    QAction* CableMenuAction() const { return m_pCableMenu; }
    QActionGroup* PartGroup() const { return m_pParts; }
    QActionGroup* CableGroup() const { return m_pCables; }

    // Opens the submenu of the first choice still missing, in the middle of the
    // window; nothing when none is missing.
    void OfferMissingChoice();
    // Ticks the cable in use: a parallel cable, an adapter's, or a home-made
    // one listed under its own text.
    void TickCable();

private:
    void OnPart(QAction* pAction);
    void OnCable(QAction* pAction);

    QWidget& m_window;

    CSession& m_session;
    CBurner& m_burner;
    std::function<void()> m_fnChanged;
    QAction* m_pPartMenu = nullptr;
    QAction* m_pCableMenu = nullptr;
    QActionGroup* m_pParts = nullptr;
    QActionGroup* m_pCables = nullptr;
    QAction* m_pCustom = nullptr;
};
