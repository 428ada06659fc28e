#include "PortMenu.h"

#include "AdapterCables.h"
#include "Burner.h"
#include "CustomCable.h"
#include "FtdiPort.h"
#include "GpioPort.h"
#include "PartSettings.h"
#include "Profile.h"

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

CPortMenu::CPortMenu(QWidget& window, CProfile& profile, CBurner& burner, std::function<void()> fnChanged,
                     std::function<void(const std::string&)> fnMessage)
    : QObject(&window), m_profile(profile), m_burner(burner), m_fnChanged(std::move(fnChanged)),
      m_fnMessage(std::move(fnMessage))
{
    m_pMenu = new QMenu(QStringLiteral("Port"), &window);
    connect(m_pMenu, &QMenu::aboutToShow, this, &CPortMenu::Fill);
    window.addAction(m_pMenu->menuAction());
    window.setContextMenuPolicy(Qt::ActionsContextMenu);
    const std::string strStored = m_profile.GetProfileString(CProfile::kSection, CProfile::kPinPort, "");
    CFtdiAddress address;
    if (CFtdiAddress::Parse(strStored, address) || CGpioPort::ParseName(strStored))
        Choose(QString::fromStdString(strStored));
    else
        TakeCustomCable(PortKind::Parallel);
}

void CPortMenu::TakeCustomCable(PortKind kind)
{
    if (m_burner.Link().m_cableSource == ChoiceSource::User)
        return;
    std::unique_ptr<CCustomCable> pCable;
    std::string strError;
    if (ReadCustomCable(m_profile, Cable::PortLinesOf(kind), pCable, strError))
    {
        m_burner.SetCable(pCable->Cable(), ChoiceSource::Profile);
        m_pCustomCable = std::move(pCable);
    }
    else if (!strError.empty())
    {
        // Nothing is done to the chip until a cable is chosen in the Cable menu.
        m_burner.SetNoCable();
        if (m_fnMessage)
            m_fnMessage(strError);
    }
}

// The window's burner goes before its children: it is not told.
CPortMenu::~CPortMenu() = default;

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
    add(QStringLiteral("Parallel port (Lpt1-Lpt3)"), QString());
    std::string strError;
    bool bChosenFound = m_strPort.isEmpty();
    for (const std::string& strAdapter : CFtdiPort::List(strError))
    {
        add(QString::fromStdString(strAdapter), NameOf(strAdapter));
        bChosenFound = bChosenFound || NameOf(strAdapter) == m_strPort;
    }
    for (const std::string& strChip : CGpioPort::List())
    {
        add(QString::fromStdString(strChip), NameOf(strChip));
        bChosenFound = bChosenFound || NameOf(strChip) == m_strPort;
    }
    // The port chosen stays listed while it is not found, so that it can be seen.
    if (!bChosenFound)
        add(m_strPort + QStringLiteral(" (not found now)"), m_strPort);
}

void CPortMenu::Choose(const QString& strPort)
{
    const std::string strName = strPort.toStdString();
    PortKind kind = PortKind::Parallel;
    std::unique_ptr<CPinPort> pPort;
    CFtdiAddress address;
    if (CFtdiAddress::Parse(strName, address))
    {
        pPort = std::make_unique<CFtdiPort>(address);
        kind = PortKind::Ftdi;
    }
    else if (CGpioPort::ParseName(strName))
    {
        pPort = std::make_unique<CGpioPort>(strName);
        kind = PortKind::Gpio;
    }
    m_burner.UsePinPort(pPort.get());
    m_pPort = std::move(pPort);
    m_strPort = strPort;
    TakeCustomCable(kind);
    if (m_burner.Link().m_cableSource != ChoiceSource::None && m_burner.Link().m_pCable->kind != kind && m_burner.Link().m_cableSource != ChoiceSource::User)
    {
        const CCable* pDefault = kind == PortKind::Parallel ? &kOurCable : nullptr;
        for (const CCable& cable : kAdapterCables)
            if (!pDefault && cable.kind == kind)
                pDefault = &cable;
        m_burner.SetCable(*pDefault, ChoiceSource::Default);
    }
    if (auto* pGpio = dynamic_cast<CGpioPort*>(m_pPort.get()))
    {
        const CCable& cable = *m_burner.Link().m_pCable;
        pGpio->SetLines(cable.sck.Bit() | cable.mosi.Bit() | cable.reset.Bit(), cable.miso.Bit());
    }
    m_profile.WriteProfileString(CProfile::kSection, CProfile::kPinPort, strName);
    if (m_fnChanged)
        m_fnChanged();
}
