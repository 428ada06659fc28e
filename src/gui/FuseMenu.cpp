#include "FuseMenu.h"
#include "HexText.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include <bit>
#include <cstdio>

namespace
{
constexpr const char* kMenuText = "&Fuse and lock bits...";
constexpr const char* kCaption = "Fuse and lock bits";
constexpr const char* kHint = "A ticked box is a programmed bit (0). Each fuse byte is written by its Write button, "
                              "as the window's fuse buttons write it.";
constexpr const char* kLockNote = "A lock bit goes back to 1 only with a chip erase. The Lock Bit button of the "
                                  "window writes lock modes 1 and 2.";
// Wide enough for most meanings; a list shows the longer ones whole when it opens.
constexpr int kListChars = 36;

QString Hex(std::uint8_t by)
{
    return QString::fromStdString(HexByte(by));
}

QString Bits(std::uint8_t byValue, int nWidth)
{
    QString str;
    for (int n = nWidth - 1; n >= 0; --n)
        str += (byValue >> n) & 1 ? QLatin1Char('1') : QLatin1Char('0');
    return str;
}

QString Title(ConfigByte which)
{
    QString str = QString::fromLatin1(ConfigByteName(which));
    str[0] = str[0].toUpper();
    return str;
}
}  // namespace

CFuseBitsDlg::CFuseBitsDlg(const CPart& part, const CChipInfo& info,
                           std::function<bool(ConfigByte, std::uint8_t)> fnWrite, QWidget* pParent)
    : QDialog(pParent), m_part(part), m_fnWrite(std::move(fnWrite))
{
    setWindowTitle(QString::fromLatin1(kCaption) + QStringLiteral(" - ") + QString::fromLatin1(part.pszName));
    m_rows.push_back({ConfigByte::Low, info.byFuseLow, nullptr, nullptr, {}});
    m_rows.push_back({ConfigByte::High, info.byFuseHigh, nullptr, nullptr, {}});
    if (part.bExtendedFuse)
        m_rows.push_back({ConfigByte::Ext, info.byFuseExt, nullptr, nullptr, {}});
    m_rows.push_back({ConfigByte::Lock, info.byLock, nullptr, nullptr, {}});

    auto* pLayout = new QVBoxLayout(this);
    auto* pHint = new QLabel(QString::fromLatin1(kHint), this);
    pHint->setWordWrap(true);
    pLayout->addWidget(pHint);
    // Low and high side by side, the extended fuse and the lock byte below.
    auto* pGrid = new QGridLayout;
    for (std::size_t n = 0; n < m_rows.size(); ++n)
        pGrid->addWidget(MakeByteGroup(m_rows[n]), static_cast<int>(n / 2), static_cast<int>(n % 2),
                         Qt::AlignTop);
    pLayout->addLayout(pGrid);
    m_pStatus = new QLabel(this);
    pLayout->addWidget(m_pStatus);
    auto* pButtons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(pButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    pLayout->addWidget(pButtons);
    // Enter must not write a fuse: no button is pressed by it.
    for (QPushButton* pButton : findChildren<QPushButton*>())
    {
        pButton->setAutoDefault(false);
        pButton->setDefault(false);
    }
    for (CByteRow& row : m_rows)
        SetValue(row, row.byValue, nullptr);
}

QWidget* CFuseBitsDlg::MakeByteGroup(CByteRow& row)
{
    const bool bLock = row.which == ConfigByte::Lock;
    auto* pGroup = new QGroupBox(Title(row.which), this);
    auto* pForm = new QFormLayout(pGroup);
    row.pHex = new QLineEdit(pGroup);
    row.pHex->setMaxLength(2);
    row.pHex->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9A-Fa-f]{0,2}")), row.pHex));
    row.pHex->setFixedWidth(row.pHex->fontMetrics().horizontalAdvance(QStringLiteral("WWW")) + 8);
    auto* pHexRow = new QHBoxLayout;
    pHexRow->addWidget(row.pHex);
    pHexRow->addWidget(new QLabel(QStringLiteral("hex"), pGroup));
    row.pWrite = new QPushButton(QStringLiteral("&Write ") + QString::fromLatin1(ConfigByteName(row.which)), pGroup);
    pHexRow->addWidget(row.pWrite);
    connect(row.pWrite, &QPushButton::clicked, this, [this, &row] { OnWrite(row); });
    pHexRow->addStretch();
    pForm->addRow(QStringLiteral("Value"), pHexRow);
    connect(row.pHex, &QLineEdit::textEdited, this, [this, &row] { OnHexEdited(row); });

    const CConfigLayout& layout = ConfigLayout(m_part, row.which);
    for (const CConfigField& field : layout.fields)
    {
        CControl control{&field, nullptr, nullptr};
        const bool bFixed = (field.byMask & layout.bySerialFixed) == field.byMask;
        auto* pLabel = new QLabel(QString::fromStdString(FieldLabel(m_part, row.which, field)), pGroup);
        pLabel->setToolTip(QString::fromLatin1(field.pszWhat));
        QWidget* pControl = nullptr;
        if (std::popcount(field.byMask) == 1)
        {
            // What ticking it does; the ATmega163's SPIEN is only what the cable reads.
            const bool bReadsOne = (field.byMask & layout.byReadsOne) == field.byMask;
            control.pCheck = new QCheckBox(
                QString::fromStdString(bReadsOne ? std::string("reads 1 over the cable and cannot be changed by it")
                                                 : FieldMeaning(m_part, field, 0, row.byValue)),
                pGroup);
            connect(control.pCheck, &QCheckBox::toggled, this, [this, &row, pField = &field](bool bChecked) {
                if (!m_bShowing)
                    SetValue(row, WithFieldValue(*pField, row.byValue, bChecked ? 0 : 1), nullptr);
            });
            pControl = control.pCheck;
        }
        else
        {
            control.pList = new QComboBox(pGroup);
            const int nValues = 1 << std::popcount(field.byMask);
            for (int n = 0; n < nValues; ++n)
                control.pList->addItem(QString());
            control.pList->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
            control.pList->setMinimumContentsLength(kListChars);
            connect(control.pList, &QComboBox::currentIndexChanged, this, [this, &row, pField = &field](int nIndex) {
                if (!m_bShowing && nIndex >= 0)
                    SetValue(row, WithFieldValue(*pField, row.byValue, static_cast<std::uint8_t>(nIndex)), nullptr);
            });
            pControl = control.pList;
        }
        pControl->setEnabled(!bFixed);
        pControl->setObjectName(QString::fromLatin1(field.pszName));
        pLabel->setBuddy(pControl);
        pForm->addRow(pLabel, pControl);
        row.controls.push_back(control);
    }
    if (bLock)
        pForm->addRow(new QLabel(QString::fromLatin1(kLockNote), pGroup));
    return pGroup;
}

void CFuseBitsDlg::SetValue(CByteRow& row, std::uint8_t byValue, const QObject* pFrom)
{
    row.byValue = byValue;
    m_bShowing = true;
    if (pFrom != row.pHex)
        row.pHex->setText(Hex(byValue));
    for (const CControl& control : row.controls)
    {
        const CConfigField& field = *control.pField;
        const std::uint8_t byField = FieldValue(field, byValue);
        if (control.pCheck)
        {
            control.pCheck->setChecked(byField == 0);
            continue;
        }
        // The meanings of one field can follow another's value (SUT after CKSEL).
        const int nWidth = std::popcount(field.byMask);
        for (int n = 0; n < control.pList->count(); ++n)
            control.pList->setItemText(
                n, Bits(static_cast<std::uint8_t>(n), nWidth) + QStringLiteral("  ") +
                       QString::fromStdString(FieldMeaning(m_part, field, static_cast<std::uint8_t>(n), byValue)));
        control.pList->setCurrentIndex(byField);
        control.pList->setToolTip(control.pList->currentText());
    }
    m_bShowing = false;
    if (row.pWrite)
        row.pWrite->setEnabled(row.pHex->text().size() == 2);
}

void CFuseBitsDlg::OnHexEdited(CByteRow& row)
{
    const QString strText = row.pHex->text();
    if (row.pWrite)
        row.pWrite->setEnabled(strText.size() == 2);
    if (strText.size() != 2)
        return;
    SetValue(row, static_cast<std::uint8_t>(strText.toUInt(nullptr, 16)), row.pHex);
}

void CFuseBitsDlg::OnWrite(CByteRow& row)
{
    if (!m_fnWrite || row.pHex->text().size() != 2)
        return;
    const QString strWhat = Title(row.which) + QStringLiteral(" ") + Hex(row.byValue);
    const bool bPassed = m_fnWrite(row.which, row.byValue);
    m_pStatus->setText(bPassed ? strWhat + QStringLiteral(" written.")
                               : strWhat + QStringLiteral(" not written: the window says why."));
}

const CFuseBitsDlg::CByteRow* CFuseBitsDlg::Row(ConfigByte which) const
{
    for (const CByteRow& row : m_rows)
        if (row.which == which)
            return &row;
    return nullptr;
}

std::uint8_t CFuseBitsDlg::Value(ConfigByte which) const
{
    const CByteRow* pRow = Row(which);
    return pRow ? pRow->byValue : 0xFF;
}

QLineEdit* CFuseBitsDlg::HexEntry(ConfigByte which) const
{
    const CByteRow* pRow = Row(which);
    return pRow ? pRow->pHex : nullptr;
}

QPushButton* CFuseBitsDlg::WriteButton(ConfigByte which) const
{
    const CByteRow* pRow = Row(which);
    return pRow ? pRow->pWrite : nullptr;
}

QWidget* CFuseBitsDlg::FieldControl(ConfigByte which, const std::string& strField) const
{
    if (const CByteRow* pRow = Row(which))
        for (const CControl& control : pRow->controls)
            if (strField == control.pField->pszName)
                return control.pCheck ? static_cast<QWidget*>(control.pCheck) : control.pList;
    return nullptr;
}

CFuseMenu::CFuseMenu(QWidget& window, ReadFn fnRead, WriteFn fnWrite, std::function<void(QDialog&)> fnRunModal)
    : QObject(&window), m_window(window), m_fnRead(std::move(fnRead)), m_fnWrite(std::move(fnWrite)),
      m_fnRunModal(std::move(fnRunModal))
{
    m_pAction = new QAction(QString::fromLatin1(kMenuText), &window);
    // Once the menu has gone: the read and the dialog do not run inside its
    // mouse or key event.
    connect(m_pAction, &QAction::triggered, this, &CFuseMenu::OnFuseBits, Qt::QueuedConnection);
    window.addAction(m_pAction);
    window.setContextMenuPolicy(Qt::ActionsContextMenu);
}

void CFuseMenu::OnFuseBits()
{
    if (const CUpdiPart* pUpdiPart = m_updi.fnPartInUse ? m_updi.fnPartInUse() : nullptr)
    {
        std::vector<std::uint8_t> abyFuses;
        if (!m_updi.fnRead || !m_updi.fnRead(abyFuses))
            return;
        CUpdiFuseBitsDlg dialog(*pUpdiPart, abyFuses, m_updi.fnWrite, &m_window);
        if (m_fnRunModal)
            m_fnRunModal(dialog);
        else
            dialog.exec();
        return;
    }
    CChipInfo info;
    const CPart* pPart = nullptr;
    if (!m_fnRead(info, pPart) || !pPart)
        return;
    CFuseBitsDlg dialog(*pPart, info, m_fnWrite, &m_window);
    if (m_fnRunModal)
        m_fnRunModal(dialog);
    else
        dialog.exec();
}
