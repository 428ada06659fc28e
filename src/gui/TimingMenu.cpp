#include "TimingMenu.h"

#include "Burner.h"
#include "Panel.h"
#include "Session.h"
#include "TimingSettings.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QWidget>

#include <cstdio>

namespace
{
constexpr const char* kDatasheetText = "&Datasheet timing";
constexpr const char* kClockText = "&Target clock...";
constexpr const char* kClockCaption = "Target clock";
}  // namespace

CTargetClockDlg::CTargetClockDlg(unsigned nKhz, std::function<void(const std::string&)> fnRefuse, QWidget* pParent)
    : QDialog(pParent), m_fnRefuse(std::move(fnRefuse))
{
    setWindowTitle(QString::fromLatin1(kClockCaption));
    // Digits only, as many as are typed: a number out of range is refused at
    // OK and said, not cut to the range while it is typed.
    m_pEntry = new QLineEdit(QString::number(nKhz), this);
    m_pEntry->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), m_pEntry));
    auto* pClock = new QHBoxLayout;
    pClock->addWidget(m_pEntry);
    pClock->addWidget(new QLabel(QStringLiteral("kHz"), this));
    auto* pButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(pButtons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(pButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* pLayout = new QFormLayout(this);
    pLayout->addRow(QStringLiteral("The chip's clock, for the datasheet timing:"), pClock);
    pLayout->addRow(pButtons);
    m_pEntry->selectAll();
}

void CTargetClockDlg::accept()
{
    const std::string strText = m_pEntry->text().toStdString();
    unsigned nKhz = 0;
    if (!ParseTargetClock(strText, nKhz))
    {
        const std::string strRange = "from " + std::to_string(CTimingSettings::kMinClockKhz) + " to " +
                                     std::to_string(CTimingSettings::kMaxClockKhz) + " kHz";
        m_fnRefuse(strText.empty() ? "Please enter the target clock, " + strRange + "."
                                   : "A target clock of " + strText + " kHz is out of range: please enter one " +
                                         strRange + ".");
        m_pEntry->setFocus();
        m_pEntry->selectAll();
        return;
    }
    m_nKhz = nKhz;
    QDialog::accept();
}

CTimingMenu::CTimingMenu(QWidget& window, CSession& session, CBurner& burner, CPanel& panel,
                         std::function<void(QDialog&)> fnRunModal)
    : QObject(&window), m_session(session), m_burner(burner), m_panel(panel), m_fnRunModal(std::move(fnRunModal))
{
    m_pDatasheet = new QAction(QString::fromLatin1(kDatasheetText), &window);
    m_pDatasheet->setCheckable(true);
    m_pDatasheet->setChecked(m_burner.Link().m_bDatasheetTiming);
    connect(m_pDatasheet, &QAction::toggled, this, &CTimingMenu::OnDatasheetTiming);
    m_pClock = new QAction(QString::fromLatin1(kClockText), &window);
    connect(m_pClock, &QAction::triggered, this, &CTimingMenu::OnTargetClock);
    window.addAction(m_pDatasheet);
    window.addAction(m_pClock);
    window.setContextMenuPolicy(Qt::ActionsContextMenu);
}

void CTimingMenu::OnDatasheetTiming(bool bChecked)
{
    m_session.ChooseDatasheetTiming(m_burner, bChecked);
}

void CTimingMenu::OnTargetClock()
{
    CTargetClockDlg dialog(
        m_burner.Link().m_nTargetClockKhz, [this](const std::string& strText) { m_panel.MessageBox(strText); },
        qobject_cast<QWidget*>(parent()));
    if (m_fnRunModal)
        m_fnRunModal(dialog);
    else
        dialog.exec();
    if (dialog.result() != QDialog::Accepted)
        return;
    m_session.ChooseTargetClock(m_burner, dialog.Khz());
}
