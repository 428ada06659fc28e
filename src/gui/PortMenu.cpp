#include "PortMenu.h"

#include "PortCatalog.h"
#include "Session.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QWidget>

namespace
{
// The port's name: an entry's text up to its first space.
QString NameOf(const std::string& strEntry)
{
    return QString::fromStdString(strEntry.substr(0, strEntry.find(' ')));
}
}  // namespace

CPortMenu::CPortMenu(QWidget& window, CSession& session, CBurner& burner, std::function<void()> fnChanged,
                     std::function<void(const std::string&)> fnMessage)
    : QObject(&window), m_session(session), m_burner(burner), m_fnChanged(std::move(fnChanged)),
      m_fnMessage(std::move(fnMessage)),
      m_strPort(QString::fromStdString(session.PinPort()))
{
    m_pMenu = new QMenu(QStringLiteral("Port"), &window);
    connect(m_pMenu, &QMenu::aboutToShow, this, &CPortMenu::Fill);
    window.addAction(m_pMenu->menuAction());
    window.setContextMenuPolicy(Qt::ActionsContextMenu);
}

QAction* CPortMenu::MenuAction() const
{
    return m_pMenu->menuAction();
}

void CPortMenu::Fill()
{
    m_pMenu->clear();
    auto* pGroup = new QActionGroup(m_pMenu);
    auto add = [&](const QString& strText, const QString& strPort) {
        QAction* pAction = m_pMenu->addAction(strText);
        pAction->setCheckable(true);
        pAction->setChecked(strPort == m_strPort);
        pGroup->addAction(pAction);
        connect(pAction, &QAction::triggered, this, [this, strPort] { Choose(strPort); });
    };
    bool bChosenFound = m_strPort.isEmpty();
    for (const CPortKind* pKind : PortCatalog::kKinds)
    {
        // A kind chosen as a whole is one entry, its port named by nothing.
        if (pKind->pszMenuEntry)
        {
            add(QString::fromLatin1(pKind->pszMenuEntry), QString());
            continue;
        }
        std::string strNone;
        for (const std::string& strEntry : pKind->pfnList(strNone))
        {
            add(QString::fromStdString(strEntry), NameOf(strEntry));
            bChosenFound = bChosenFound || NameOf(strEntry) == m_strPort;
        }
    }
    // The port chosen stays listed while it is not found, so that it can be seen.
    if (!bChosenFound)
        add(m_strPort + QStringLiteral(" (not found now)"), m_strPort);
}

void CPortMenu::Choose(const QString& strPort)
{
    if (const std::string strError = m_session.ChoosePinPort(m_burner, strPort.toStdString());
        !strError.empty() && m_fnMessage)
        m_fnMessage(strError);
    m_strPort = QString::fromStdString(m_session.PinPort());
    if (m_fnChanged)
        m_fnChanged();
}
