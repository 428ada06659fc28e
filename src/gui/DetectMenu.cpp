#include "DetectMenu.h"

#include "ChipReport.h"
#include "HexText.h"
#include "Parts.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

CDetectDlg::CDetectDlg(const CChipInfo& info, const CPart* pChosen, QWidget* pParent)
    : QDialog(pParent), m_pDetected(PartRead(info))
{
    setWindowTitle(QStringLiteral("Detect"));
    auto* pLayout = new QVBoxLayout(this);
    QString strHeading;
    if (!m_pDetected)
        strHeading = QStringLiteral("The chip's signature names no part this programmer knows: ") + PartLine(info);
    else if (m_pDetected == pChosen)
        strHeading = QStringLiteral("The chip is the part chosen: ") + PartLine(info);
    else
        strHeading = QStringLiteral("The chip's signature names the ") + PartLine(info) +
                     (pChosen ? QStringLiteral("; the part chosen is the %1.").arg(QString::fromLatin1(pChosen->pszName))
                              : QStringLiteral("."));
    auto* pHeading = new QLabel(strHeading, this);
    pHeading->setWordWrap(true);
    pLayout->addWidget(pHeading);

    m_pReport = new QPlainTextEdit(this);
    m_pReport->setReadOnly(true);
    m_pReport->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_pReport->setTabChangesFocus(true);
    m_pReport->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_pReport->setPlainText(QString::fromStdString(ChipReport::FormatPart(info)));
    m_pReport->setMinimumSize(520, 300);
    pLayout->addWidget(m_pReport);

    auto* pButtons = new QDialogButtonBox(this);
    if (m_pDetected && m_pDetected != pChosen)
    {
        m_pChoose = pButtons->addButton(QStringLiteral("&Choose %1").arg(QString::fromLatin1(m_pDetected->pszName)),
                                        QDialogButtonBox::AcceptRole);
        m_pChoose->setDefault(true);
        connect(m_pChoose, &QPushButton::clicked, this, [this] { m_bChose = true; });
    }
    pButtons->addButton(QDialogButtonBox::Close);
    connect(pButtons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(pButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    pLayout->addWidget(pButtons);
}

QString CDetectDlg::PartLine(const CChipInfo& info)
{
    const CPart* pPart = PartRead(info);
    QString strSignature;
    for (const BYTE by : info.abySignature)
        strSignature += (strSignature.isEmpty() ? QString() : QStringLiteral(" ")) + QString::fromStdString(HexByte(by));
    return QStringLiteral("%1 (signature %2)").arg(pPart ? QString::fromLatin1(pPart->pszName) : QStringLiteral("no known part"),
                                                  strSignature);
}
