#include "PartMenu.h"

#include "Burner.h"
#include "Cable.h"
#include "PartSettings.h"
#include "Parts.h"
#include "Profile.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QWidget>

#include <cstdio>
#include <iterator>

namespace
{
constexpr const char* kPartText = "&Part";
constexpr const char* kCableText = "&Cable";
constexpr const char* kAutoText = "AUTO (from the signature)";
constexpr int kAutoIndex = -1;
}  // namespace

CPartMenu::CPartMenu(QWidget& window, CProfile& profile, CBurner& burner, std::function<void()> fnChanged)
    : QObject(&window), m_profile(profile), m_burner(burner), m_fnChanged(std::move(fnChanged))
{
    std::string strWarning;
    const CPartSettings settings = ReadPartSettings(profile, strWarning);
    if (!strWarning.empty())
        std::fprintf(stderr, "korvexburner: %s\n", strWarning.c_str());
    m_burner.SetPart(settings.pPart);
    m_burner.m_pCable = settings.pCable;

    auto* pPartMenu = new QMenu(&window);
    m_pParts = new QActionGroup(pPartMenu);
    for (int i = 0; i < static_cast<int>(std::size(kParts)); ++i)
    {
        QAction* pAction = pPartMenu->addAction(QString::fromLatin1(kParts[i].pszName));
        pAction->setCheckable(true);
        pAction->setData(i);
        pAction->setChecked(!m_burner.m_bAutoPart && m_burner.m_pPart == &kParts[i]);
        m_pParts->addAction(pAction);
    }
    QAction* pAuto = pPartMenu->addAction(QString::fromLatin1(kAutoText));
    pAuto->setCheckable(true);
    pAuto->setData(kAutoIndex);
    pAuto->setChecked(m_burner.m_bAutoPart);
    m_pParts->addAction(pAuto);
    connect(m_pParts, &QActionGroup::triggered, this, &CPartMenu::OnPart);

    auto* pCableMenu = new QMenu(&window);
    m_pCables = new QActionGroup(pCableMenu);
    for (int i = 0; i < static_cast<int>(std::size(kCables)); ++i)
    {
        QAction* pAction = pCableMenu->addAction(QString::fromLatin1(kCables[i].pszName) + QStringLiteral(" (") +
                                                 QString::fromLatin1(kCables[i].pszTitle) + QStringLiteral(")"));
        pAction->setCheckable(true);
        pAction->setData(i);
        pAction->setChecked(m_burner.m_pCable == &kCables[i]);
        m_pCables->addAction(pAction);
    }
    connect(m_pCables, &QActionGroup::triggered, this, &CPartMenu::OnCable);

    m_pPartMenu = new QAction(QString::fromLatin1(kPartText), &window);
    m_pPartMenu->setMenu(pPartMenu);
    m_pCableMenu = new QAction(QString::fromLatin1(kCableText), &window);
    m_pCableMenu->setMenu(pCableMenu);
    window.addAction(m_pPartMenu);
    window.addAction(m_pCableMenu);
    window.setContextMenuPolicy(Qt::ActionsContextMenu);
}

void CPartMenu::OnPart(QAction* pAction)
{
    const int nIndex = pAction->data().toInt();
    const CPart* pPart = nIndex == kAutoIndex ? nullptr : &kParts[nIndex];
    m_burner.SetPart(pPart);
    WritePart(m_profile, pPart);
    if (m_fnChanged)
        m_fnChanged();
}

void CPartMenu::OnCable(QAction* pAction)
{
    const CCable& cable = kCables[pAction->data().toInt()];
    m_burner.m_pCable = &cable;
    WriteCable(m_profile, cable);
    if (m_fnChanged)
        m_fnChanged();
}
