#include "UpdiFuseDlg.h"
#include "HexText.h"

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

namespace
{
constexpr const char* kCaption = "UPDI fuses";
constexpr const char* kHint = "A ticked box is a bit that is 1. Each fuse is written by its Write button and read "
                              "back; the new value takes effect at the chip's next reset.";
constexpr const char* kForce = "Write even if it takes the UPDI pin away";
// Wide enough for most meanings; a list shows the longer ones whole when it opens.
constexpr int kListChars = 34;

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

// The guard's words under a fuse: a danger with its way back, a note.
QString RiskText(const std::vector<CUpdiFuseHazard>& hazards)
{
    QString str;
    for (const CUpdiFuseHazard& hazard : hazards)
    {
        if (!str.isEmpty())
            str += QLatin1Char('\n');
        const bool bDanger = hazard.risk == UpdiRisk::Unreachable;
        str += QString::fromLatin1(bDanger ? "Danger, " : "Note, ") + QString::fromStdString(hazard.strBits) +
               QStringLiteral(": ") + QString::fromStdString(hazard.strConsequence);
        if (bDanger)
            str += QStringLiteral("; only ") + QString::fromStdString(hazard.strRecovery) +
                   QStringLiteral(" gives it back.");
    }
    return str;
}
}  // namespace

CUpdiFuseBitsDlg::CUpdiFuseBitsDlg(const CUpdiPart& part, const std::vector<std::uint8_t>& abyFuses, WriteFn fnWrite,
                                   QWidget* pParent)
    : QDialog(pParent), m_part(part), m_fnWrite(std::move(fnWrite))
{
    setWindowTitle(QString::fromLatin1(kCaption) + QStringLiteral(" - ") + QString::fromLatin1(part.pszName));
    // Reserved in the table, so that the rows' addresses stay where the lambdas took them.
    m_rows.reserve(part.fuses.size());
    for (const CUpdiFuse& fuse : part.fuses)
        m_rows.push_back({&fuse, fuse.nOffset < abyFuses.size() ? abyFuses[fuse.nOffset] : fuse.byFactory, nullptr,
                          nullptr, nullptr, {}});

    auto* pLayout = new QVBoxLayout(this);
    auto* pHint = new QLabel(QString::fromLatin1(kHint), this);
    pHint->setWordWrap(true);
    pLayout->addWidget(pHint);
    auto* pGrid = new QGridLayout;
    for (std::size_t n = 0; n < m_rows.size(); ++n)
        pGrid->addWidget(MakeFuseGroup(m_rows[n]), static_cast<int>(n / 2), static_cast<int>(n % 2), Qt::AlignTop);
    pLayout->addLayout(pGrid);
    m_pForce = new QCheckBox(QString::fromLatin1(kForce), this);
    pLayout->addWidget(m_pForce);
    m_pStatus = new QLabel(this);
    m_pStatus->setWordWrap(true);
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
    for (CFuseRow& row : m_rows)
        SetValue(row, row.byValue, nullptr);
}

QWidget* CUpdiFuseBitsDlg::MakeFuseGroup(CFuseRow& row)
{
    const CUpdiFuse& fuse = *row.pFuse;
    auto* pGroup = new QGroupBox(QString::fromLatin1(fuse.pszName) + QStringLiteral(" (") +
                                     QString::number(fuse.nOffset) + QStringLiteral(")"),
                                 this);
    auto* pForm = new QFormLayout(pGroup);
    row.pHex = new QLineEdit(pGroup);
    row.pHex->setMaxLength(2);
    row.pHex->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9A-Fa-f]{0,2}")), row.pHex));
    row.pHex->setFixedWidth(row.pHex->fontMetrics().horizontalAdvance(QStringLiteral("WWW")) + 8);
    row.pHex->setObjectName(QString::fromLatin1(fuse.pszName));
    auto* pHexRow = new QHBoxLayout;
    pHexRow->addWidget(row.pHex);
    pHexRow->addWidget(new QLabel(QStringLiteral("hex"), pGroup));
    row.pWrite = new QPushButton(QStringLiteral("Write ") + QString::fromLatin1(fuse.pszName), pGroup);
    pHexRow->addWidget(row.pWrite);
    pHexRow->addStretch();
    pForm->addRow(QStringLiteral("Value"), pHexRow);
    connect(row.pWrite, &QPushButton::clicked, this, [this, &row] { OnWrite(row); });
    connect(row.pHex, &QLineEdit::textEdited, this, [this, &row] { OnHexEdited(row); });

    for (const CUpdiFuseField& field : fuse.fields)
    {
        CControl control{&field};
        auto* pLabel = new QLabel(QString::fromLatin1(field.pszName), pGroup);
        pLabel->setToolTip(QString::fromLatin1(field.pszWhat));
        QWidget* pControl = nullptr;
        if (field.section != UpdiSection::None)
        {
            // A section's end is a number: the hex entry sets it, the label says it.
            control.pSection = new QLabel(pGroup);
            control.pSection->setWordWrap(true);
            pControl = control.pSection;
        }
        else if (std::popcount(field.byMask) == 1)
        {
            control.pCheck = new QCheckBox(QString::fromStdString(UpdiFieldMeaning(m_part, field, 1)), pGroup);
            connect(control.pCheck, &QCheckBox::toggled, this, [this, &row, pField = &field](bool bChecked) {
                if (!m_bShowing)
                    SetValue(row, WithUpdiFieldValue(*pField, row.byValue, bChecked ? 1 : 0), nullptr);
            });
            pControl = control.pCheck;
        }
        else
        {
            control.pList = new QComboBox(pGroup);
            const int nValues = 1 << std::popcount(field.byMask);
            for (int n = 0; n < nValues; ++n)
                control.pList->addItem(Bits(static_cast<std::uint8_t>(n), std::popcount(field.byMask)) +
                                       QStringLiteral("  ") +
                                       QString::fromStdString(
                                           UpdiFieldMeaning(m_part, field, static_cast<std::uint8_t>(n))));
            control.pList->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
            control.pList->setMinimumContentsLength(kListChars);
            connect(control.pList, &QComboBox::currentIndexChanged, this, [this, &row, pField = &field](int nIndex) {
                if (!m_bShowing && nIndex >= 0)
                    SetValue(row, WithUpdiFieldValue(*pField, row.byValue, static_cast<std::uint8_t>(nIndex)), nullptr);
            });
            pControl = control.pList;
        }
        pControl->setObjectName(QString::fromLatin1(field.pszName));
        pLabel->setBuddy(pControl);
        pForm->addRow(pLabel, pControl);
        row.controls.push_back(control);
    }
    row.pRisk = new QLabel(pGroup);
    row.pRisk->setWordWrap(true);
    pForm->addRow(row.pRisk);
    return pGroup;
}

void CUpdiFuseBitsDlg::SetValue(CFuseRow& row, std::uint8_t byValue, const QObject* pFrom)
{
    row.byValue = byValue;
    m_bShowing = true;
    if (pFrom != row.pHex)
        row.pHex->setText(Hex(byValue));
    for (const CControl& control : row.controls)
    {
        const std::uint8_t byField = UpdiFieldValue(*control.pField, byValue);
        if (control.pCheck)
            control.pCheck->setChecked(byField != 0);
        else if (control.pList)
        {
            control.pList->setCurrentIndex(byField);
            control.pList->setToolTip(control.pList->currentText());
        }
        else
            control.pSection->setText(QString::fromStdString(UpdiFieldMeaning(m_part, *control.pField, byField)));
    }
    m_bShowing = false;
    const std::vector<CUpdiFuseHazard> hazards = UpdiFuseHazards(m_part, *row.pFuse, byValue);
    row.pRisk->setText(RiskText(hazards));
    row.pRisk->setStyleSheet(UpdiFuseVerdict(hazards) == UpdiRisk::Unreachable ? QStringLiteral("color: #b00000")
                                                                                : QString());
    row.pWrite->setEnabled(row.pHex->text().size() == 2);
}

void CUpdiFuseBitsDlg::OnHexEdited(CFuseRow& row)
{
    const QString strText = row.pHex->text();
    row.pWrite->setEnabled(strText.size() == 2);
    if (strText.size() != 2)
        return;
    SetValue(row, static_cast<std::uint8_t>(strText.toUInt(nullptr, 16)), row.pHex);
}

void CUpdiFuseBitsDlg::OnWrite(CFuseRow& row)
{
    if (!m_fnWrite || row.pHex->text().size() != 2)
        return;
    const CUpdiFuse& fuse = *row.pFuse;
    const QString strWhat = QString::fromLatin1(fuse.pszName) + QStringLiteral(" ") + Hex(row.byValue);
    const bool bUnreachable =
        UpdiFuseVerdict(UpdiFuseHazards(m_part, fuse, row.byValue)) == UpdiRisk::Unreachable;
    if (bUnreachable && !m_pForce->isChecked())
    {
        m_pStatus->setText(strWhat + QStringLiteral(" not written: it takes the UPDI pin away (tick \"") +
                           QString::fromLatin1(kForce) + QStringLiteral("\" to write it all the same)."));
        return;
    }
    const bool bPassed = m_fnWrite(fuse, row.byValue, bUnreachable);
    m_pStatus->setText(bPassed ? strWhat + QStringLiteral(" written.")
                               : strWhat + QStringLiteral(" not written: the window says why."));
}

const CUpdiFuseBitsDlg::CFuseRow* CUpdiFuseBitsDlg::Row(const std::string& strFuse) const
{
    for (const CFuseRow& row : m_rows)
        if (strFuse == row.pFuse->pszName)
            return &row;
    return nullptr;
}

std::uint8_t CUpdiFuseBitsDlg::Value(const std::string& strFuse) const
{
    const CFuseRow* pRow = Row(strFuse);
    return pRow ? pRow->byValue : 0xFF;
}

QLineEdit* CUpdiFuseBitsDlg::HexEntry(const std::string& strFuse) const
{
    const CFuseRow* pRow = Row(strFuse);
    return pRow ? pRow->pHex : nullptr;
}

QPushButton* CUpdiFuseBitsDlg::WriteButton(const std::string& strFuse) const
{
    const CFuseRow* pRow = Row(strFuse);
    return pRow ? pRow->pWrite : nullptr;
}

QLabel* CUpdiFuseBitsDlg::Risk(const std::string& strFuse) const
{
    const CFuseRow* pRow = Row(strFuse);
    return pRow ? pRow->pRisk : nullptr;
}

QWidget* CUpdiFuseBitsDlg::FieldControl(const std::string& strFuse, const std::string& strField) const
{
    if (const CFuseRow* pRow = Row(strFuse))
        for (const CControl& control : pRow->controls)
            if (strField == control.pField->pszName)
                return control.pList    ? static_cast<QWidget*>(control.pList)
                       : control.pCheck ? static_cast<QWidget*>(control.pCheck)
                                        : control.pSection;
    return nullptr;
}
