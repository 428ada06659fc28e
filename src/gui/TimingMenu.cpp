#include "TimingMenu.h"

#include "Profile.h"
#include "SerialLink.h"
#include "TimingSettings.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QSpinBox>
#include <QWidget>

#include <cstdio>

namespace
{
constexpr const char* kDatasheetText = "&Datasheet timing";
constexpr const char* kClockText = "&Target clock...";
constexpr const char* kClockCaption = "Target clock";
}  // namespace

CTargetClockDlg::CTargetClockDlg(unsigned nKhz, QWidget* pParent) : QDialog(pParent)
{
    setWindowTitle(QString::fromLatin1(kClockCaption));
    m_pSpin = new QSpinBox(this);
    m_pSpin->setRange(static_cast<int>(CTimingSettings::kMinClockKhz), static_cast<int>(CTimingSettings::kMaxClockKhz));
    m_pSpin->setSuffix(QStringLiteral(" kHz"));
    m_pSpin->setValue(static_cast<int>(nKhz));
    auto* pButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(pButtons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(pButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* pLayout = new QFormLayout(this);
    pLayout->addRow(QStringLiteral("The chip's clock, for the datasheet timing:"), m_pSpin);
    pLayout->addRow(pButtons);
}

unsigned CTargetClockDlg::Khz() const
{
    return static_cast<unsigned>(m_pSpin->value());
}

CTimingMenu::CTimingMenu(QWidget& window, CProfile& profile, CSerialLink& link,
                         std::function<void(QDialog&)> fnRunModal)
    : QObject(&window), m_profile(profile), m_link(link), m_fnRunModal(std::move(fnRunModal))
{
    std::string strWarning;
    const CTimingSettings settings = ReadTimingSettings(profile, strWarning);
    if (!strWarning.empty())
        std::fprintf(stderr, "korvexburner: %s\n", strWarning.c_str());
    m_link.m_bDatasheetTiming = settings.profile == TimingProfile::Datasheet;
    m_link.m_nTargetClockKhz = settings.nTargetClockKhz;

    m_pDatasheet = new QAction(QString::fromLatin1(kDatasheetText), &window);
    m_pDatasheet->setCheckable(true);
    m_pDatasheet->setChecked(m_link.m_bDatasheetTiming);
    connect(m_pDatasheet, &QAction::toggled, this, &CTimingMenu::OnDatasheetTiming);
    m_pClock = new QAction(QString::fromLatin1(kClockText), &window);
    connect(m_pClock, &QAction::triggered, this, &CTimingMenu::OnTargetClock);
    window.addAction(m_pDatasheet);
    window.addAction(m_pClock);
    window.setContextMenuPolicy(Qt::ActionsContextMenu);
}

void CTimingMenu::OnDatasheetTiming(bool bChecked)
{
    m_link.m_bDatasheetTiming = bChecked;
    WriteTimingProfile(m_profile, bChecked ? TimingProfile::Datasheet : TimingProfile::Fixed);
}

void CTimingMenu::OnTargetClock()
{
    CTargetClockDlg dialog(m_link.m_nTargetClockKhz, qobject_cast<QWidget*>(parent()));
    if (m_fnRunModal)
        m_fnRunModal(dialog);
    else
        dialog.exec();
    if (dialog.result() != QDialog::Accepted)
        return;
    m_link.m_nTargetClockKhz = dialog.Khz();
    WriteTargetClock(m_profile, dialog.Khz());
}
