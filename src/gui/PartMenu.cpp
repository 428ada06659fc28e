#include "PartMenu.h"

#include "Burner.h"
#include "Cable.h"
#include "PartSettings.h"
#include "Parts.h"
#include "PortCatalog.h"
#include "Session.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QTimer>
#include <QWidget>

#include <cstring>
#include <iterator>

namespace
{
constexpr const char* kPartText = "&Part";
constexpr const char* kCableText = "&Cable";
constexpr const char* kAutoText = "AUTO (from the signature)";
constexpr int kAutoIndex = -1;
// The Cable menu's entries: the cables by their index in the table, and a
// home-made one's.
constexpr int kCustomIndex = -1;

const CCable* CableAt(int nIndex)
{
    return nIndex >= 0 && nIndex < static_cast<int>(std::size(kCables)) ? &kCables[nIndex] : nullptr;
}
}  // namespace

CPartMenu::CPartMenu(QWidget& window, CSession& session, CBurner& burner, const std::vector<CSessionNote>& notes,
                     std::function<void()> fnChanged, const std::function<void(const std::string&)>& fnMessage)
    : QObject(&window), m_window(window), m_session(session), m_burner(burner), m_fnChanged(std::move(fnChanged))
{
    const bool bPartMissing = m_burner.m_partSource == ChoiceSource::None;
    const bool bCableMissing = m_burner.Link().m_cableSource == ChoiceSource::None;

    auto* pPartMenu = new QMenu(&window);
    m_pParts = new QActionGroup(pPartMenu);
    // A submenu per family, in the table's order, under the family's name:
    // a hundred names would not fit a screen in one column, and a family has
    // a dozen at most.
    const char* pszFamily = nullptr;
    QMenu* pFamilyMenu = nullptr;
    for (int i = 0; i < static_cast<int>(std::size(kParts)); ++i)
    {
        if (!pszFamily || std::strcmp(pszFamily, kParts[i].pszFamily) != 0)
        {
            pszFamily = kParts[i].pszFamily;
            pFamilyMenu = pPartMenu->addMenu(QString::fromLatin1(pszFamily));
        }
        // A part that does not speak ISP says so: only its bootloader reaches it.
        const char* pszReach = PartReachWord(kParts[i]);
        QAction* pAction = pFamilyMenu->addAction(
            QString::fromLatin1(kParts[i].pszName) +
            (pszReach[0] ? QStringLiteral(" (%1)").arg(QString::fromLatin1(pszReach)) : QString()));
        pAction->setCheckable(true);
        pAction->setData(i);
        pAction->setChecked(!bPartMissing && !m_burner.m_bAutoPart && m_burner.Link().m_pPart == &kParts[i]);
        m_pParts->addAction(pAction);
    }
    pPartMenu->addSeparator();
    QAction* pAuto = pPartMenu->addAction(QString::fromLatin1(kAutoText));
    pAuto->setCheckable(true);
    pAuto->setData(kAutoIndex);
    pAuto->setChecked(!bPartMissing && m_burner.m_bAutoPart);
    m_pParts->addAction(pAuto);
    connect(m_pParts, &QActionGroup::triggered, this, &CPartMenu::OnPart);

    auto* pCableMenu = new QMenu(&window);
    m_pCables = new QActionGroup(pCableMenu);
    // The default kind's cables by their names, a separator, then the other
    // kinds' with their kind in words.
    for (int i = 0; i < static_cast<int>(std::size(kCables)); ++i)
    {
        const CCable& cable = kCables[i];
        const bool bDefaultKind = cable.kind == kOurCable.kind;
        if (!bDefaultKind && kCables[i - 1].kind == kOurCable.kind)
            pCableMenu->addSeparator();
        QString strText = QString::fromLatin1(cable.pszName) + QStringLiteral(" (") + QString::fromLatin1(cable.pszTitle);
        if (!bDefaultKind)
            strText += QStringLiteral(", ") + QString::fromLatin1(PortCatalog::Row(cable.kind).pszKindWords);
        QAction* pAction = pCableMenu->addAction(strText + QStringLiteral(")"));
        pAction->setCheckable(true);
        pAction->setData(i);
        pAction->setChecked(bDefaultKind && !bCableMissing && m_burner.Link().m_pCable == &cable);
        m_pCables->addAction(pAction);
    }
    // A home-made wiring, from the profile or the command line: listed while it is in use.
    m_pCustom = pCableMenu->addAction(QString());
    m_pCustom->setCheckable(true);
    m_pCustom->setData(kCustomIndex);
    m_pCables->addAction(m_pCustom);
    TickCable();
    connect(pCableMenu, &QMenu::aboutToShow, this, &CPartMenu::TickCable);
    connect(m_pCables, &QActionGroup::triggered, this, &CPartMenu::OnCable);

    m_pPartMenu = new QAction(QString::fromLatin1(kPartText), &window);
    m_pPartMenu->setMenu(pPartMenu);
    m_pCableMenu = new QAction(QString::fromLatin1(kCableText), &window);
    m_pCableMenu->setMenu(pCableMenu);
    window.addAction(m_pPartMenu);
    window.addAction(m_pCableMenu);
    window.setContextMenuPolicy(Qt::ActionsContextMenu);

    if (!bPartMissing && !bCableMissing)
        return;
    // The part's first, then the cable's (a wiring of one's own that does not
    // fit the port is told with the port's notes).
    std::string strText;
    for (const CSessionNote& note : notes)
        if (note.setting == SessionSetting::Part || note.setting == SessionSetting::Cable ||
            (bCableMissing && note.setting == SessionSetting::PinPort))
            strText += (strText.empty() ? "" : "\n") + note.strText;
    fnMessage(strText + "\nNothing is done to the chip until you choose " +
              (bPartMissing && bCableMissing ? "the part and the cable" : bPartMissing ? "the part" : "the cable") +
              " in the menu that opens now (it is also in the window's context menu).");
    // Once the window is up: the menu belongs over it.
    QTimer::singleShot(0, this, &CPartMenu::OfferMissingChoice);
}

void CPartMenu::OfferMissingChoice()
{
    QAction* pMenu = m_burner.m_partSource == ChoiceSource::None    ? m_pPartMenu
                     : m_burner.Link().m_cableSource == ChoiceSource::None ? m_pCableMenu
                                                                    : nullptr;
    if (pMenu && m_window.isVisible())
        pMenu->menu()->popup(m_window.mapToGlobal(m_window.rect().center()));
}

void CPartMenu::OnPart(QAction* pAction)
{
    const int nIndex = pAction->data().toInt();
    const CPart* pPart = nIndex == kAutoIndex ? nullptr : &kParts[nIndex];
    m_session.ChoosePart(m_burner, pPart);
    if (m_fnChanged)
        m_fnChanged();
    // The cable may still be missing: its menu comes next.
    OfferMissingChoice();
}

void CPartMenu::TickCable()
{
    // A programmer of fixed wiring (a USBasp) takes no cable: the menu says so and offers none.
    const CPortKind* pKind = PortCatalog::KindOf(m_session.PinPort());
    const bool bFixed = pKind && pKind->bFixedWiring;
    for (QAction* pAction : m_pCables->actions())
        pAction->setEnabled(!bFixed || pAction == m_pCustom);
    if (bFixed)
    {
        for (QAction* pAction : m_pCables->actions())
            pAction->setChecked(false);
        m_pCustom->setVisible(true);
        m_pCustom->setEnabled(false);
        m_pCustom->setText(QString::fromLatin1(pKind->pszCableHeading));
        return;
    }
    const bool bMissing = m_burner.Link().m_cableSource == ChoiceSource::None;
    const CCable* pCable = m_burner.Link().m_pCable;
    bool bListed = false;
    for (QAction* pAction : m_pCables->actions())
    {
        const bool bThis = !bMissing && pAction != m_pCustom && CableAt(pAction->data().toInt()) == pCable;
        pAction->setChecked(bThis);
        bListed = bListed || bThis;
    }
    const bool bCustom = !bMissing && !bListed && pCable;
    m_pCustom->setVisible(bCustom);
    m_pCustom->setChecked(bCustom);
    if (bCustom)
        m_pCustom->setText(QString::fromLatin1(pCable->pszName) + QStringLiteral(" (your own wiring)"));
}

void CPartMenu::OnCable(QAction* pAction)
{
    const CCable* pCable = CableAt(pAction->data().toInt());
    if (!pCable)
        return;  // the home-made wiring in use, chosen again
    const CCable& cable = *pCable;
    m_session.ChooseCable(m_burner, cable);
    if (m_fnChanged)
        m_fnChanged();
}
