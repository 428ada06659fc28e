#include "DialogTemplate.h"

#include "TextProgressCtrl.h"

#include <QButtonGroup>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QValidator>

#include <algorithm>

// Outside any namespace: the macro declares the resource's init function.
static void InitResources()
{
    Q_INIT_RESOURCE(korvexburner);
}

namespace
{
// a * b / c rounded to the nearest integer, halves away from zero, as the
// dialog manager scales.
int MulDiv(int a, int b, int c)
{
    const long long n = static_cast<long long>(a) * b;
    return static_cast<int>((n >= 0 ? n + c / 2 : n - c / 2) / c);
}

// Turns every letter typed or pasted into a capital.
class CUpperCaseValidator : public QValidator
{
public:
    using QValidator::QValidator;
    State validate(QString& strInput, int&) const override
    {
        strInput = strInput.toUpper();
        return Acceptable;
    }
};
}  // namespace

QFont DialogFont()
{
    QFont font(QStringLiteral("Sans Serif"), 8);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

QSize DialogBaseUnits(const QFont& font)
{
    const QFontMetrics metrics(font);
    const int nWidth = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return QSize((nWidth / 26 + 1) / 2, metrics.height());
}

QRect MapDialogRect(const QRect& rcDialogUnits, QSize sizeBase)
{
    return QRect(MulDiv(rcDialogUnits.x(), sizeBase.width(), 4), MulDiv(rcDialogUnits.y(), sizeBase.height(), 8),
                 MulDiv(rcDialogUnits.width(), sizeBase.width(), 4),
                 MulDiv(rcDialogUnits.height(), sizeBase.height(), 8));
}

CTemplateDialog::CTemplateDialog(QWidget* pParent) : QDialog(pParent)
{
    InitResources();
    // A fixed frame with a caption, the system menu and a close box.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setFont(DialogFont());
    m_sizeBase = DialogBaseUnits(font());
}

QWidget* CTemplateDialog::GetDlgItem(int nId) const
{
    const auto it = m_byId.find(nId);
    return it == m_byId.end() ? nullptr : it->second;
}

void CTemplateDialog::CreateFromTemplate(const CDialogTemplate& dialogTemplate, const std::map<int, QWidget*>& bound)
{
    setWindowTitle(QString::fromLatin1(dialogTemplate.pszCaption));
    setFixedSize(MapDialogRect(QRect(0, 0, dialogTemplate.cx, dialogTemplate.cy), m_sizeBase).size());

    AddItems(dialogTemplate.items, bound);
    for (std::size_t i = 0; i < m_items.size(); ++i)
    {
        // A static text's or group box's mnemonic leads to the next tab stop
        // after it (eventFilter). A label shows its mnemonic only with a buddy.
        auto* pLabel = qobject_cast<QLabel*>(m_items[i]);
        auto* pBox = qobject_cast<QGroupBox*>(m_items[i]);
        const QString strText = pLabel ? pLabel->text() : pBox ? pBox->title() : QString();
        if (!strText.contains(QLatin1Char('&')) || (m_styles[i] & DialogStyle::kNoPrefix))
            continue;
        if (pLabel && i + 1 < m_items.size())
            pLabel->setBuddy(m_items[i + 1]);
        m_items[i]->installEventFilter(this);
    }
    for (QWidget* pItem : m_items)
        if (auto* pRadio = qobject_cast<QRadioButton*>(pItem))
            connect(pRadio, &QAbstractButton::toggled, this, &CTemplateDialog::SyncRadioFocusPolicies);
    SyncRadioFocusPolicies();
    // An OK button simply ends the dialog, as the platform's default OK does.
    if (auto* pOk = qobject_cast<QPushButton*>(GetDlgItem(IDOK)))
        connect(pOk, &QPushButton::clicked, this, &QDialog::accept);
}

void CTemplateDialog::AddItems(std::span<const CDialogItem> items, const std::map<int, QWidget*>& bound)
{
    // Items added later continue the focus chain after the last focusable one.
    QWidget* pPreviousFocusable = nullptr;
    for (QWidget* pItem : m_items)
        if (pItem->focusPolicy() != Qt::NoFocus)
            pPreviousFocusable = pItem;
    for (const CDialogItem& item : items)
    {
        const auto it = bound.find(item.nId);
        QWidget* pWidget = CreateItem(item, it == bound.end() ? nullptr : it->second);
        m_items.push_back(pWidget);
        m_styles.push_back(item.nStyle);
        if (item.nId != IDC_STATIC)
            m_byId[item.nId] = pWidget;
        // Controls the dialog keeps as members exist before the template is
        // read; stacking and focus chain follow the template, not the order
        // the widgets were made in, or a group box would lie on its radios.
        pWidget->raise();
        if (pWidget->focusPolicy() != Qt::NoFocus)
        {
            if (pPreviousFocusable)
                setTabOrder(pPreviousFocusable, pWidget);
            pPreviousFocusable = pWidget;
        }
    }
}

std::size_t CTemplateDialog::IndexOf(const QWidget* pWidget) const
{
    for (; pWidget && pWidget != this; pWidget = pWidget->parentWidget())
        if (const auto it = std::find(m_items.begin(), m_items.end(), pWidget); it != m_items.end())
            return static_cast<std::size_t>(it - m_items.begin());
    return m_items.size();
}

bool CTemplateDialog::CanTakeFocus(std::size_t nIndex) const
{
    const QWidget* pWidget = m_items[nIndex];
    return pWidget->focusPolicy() != Qt::NoFocus && pWidget->isVisibleTo(this) && pWidget->isEnabled();
}

bool CTemplateDialog::HasTabStop(std::size_t nIndex) const
{
    // The checked radio button of a group is its tab stop; a group with none
    // checked keeps the stops its template gives it.
    if (const auto* pRadio = qobject_cast<const QRadioButton*>(m_items[nIndex]);
        pRadio && pRadio->group() && pRadio->group()->checkedButton())
        return pRadio->isChecked();
    return (m_styles[nIndex] & DialogStyle::kTabStop) != 0;
}

bool CTemplateDialog::IsTabStop(std::size_t nIndex) const
{
    return CanTakeFocus(nIndex) && HasTabStop(nIndex);
}

void CTemplateDialog::SyncRadioFocusPolicies()
{
    // Keeps the toolkit's own idea of the tab stops (its focus policies) the
    // same as the dialog's.
    for (std::size_t i = 0; i < m_items.size(); ++i)
        if (qobject_cast<QRadioButton*>(m_items[i]))
            m_items[i]->setFocusPolicy(HasTabStop(i) ? Qt::StrongFocus : Qt::ClickFocus);
}

void CTemplateDialog::FocusItem(std::size_t nIndex, Qt::FocusReason reason)
{
    m_items[nIndex]->setFocus(reason);
    // An automatic radio button that gets the focus from the keyboard checks itself.
    if (auto* pRadio = qobject_cast<QRadioButton*>(m_items[nIndex]); pRadio && !pRadio->isChecked())
        pRadio->click();
}

bool CTemplateDialog::FocusNextTabStop(std::size_t nFrom, bool bNext)
{
    const std::size_t nCount = m_items.size();
    for (std::size_t nStep = 1; nStep <= nCount; ++nStep)
    {
        const std::size_t n = bNext ? (nFrom + nStep) % nCount : (nFrom + nCount - nStep) % nCount;
        if (IsTabStop(n))
        {
            FocusItem(n, bNext ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    return false;
}

bool CTemplateDialog::focusNextPrevChild(bool bNext)
{
    const std::size_t nCount = m_items.size();
    if (nCount == 0)
        return QDialog::focusNextPrevChild(bNext);
    std::size_t nFrom = IndexOf(focusWidget());
    if (nFrom == nCount)
        nFrom = bNext ? nCount - 1 : 0;
    return FocusNextTabStop(nFrom, bNext);
}

void CTemplateDialog::MoveInGroup(std::size_t nIndex, bool bNext)
{
    // The group runs from the nearest group mark at or before the control to
    // the next one; the arrows wrap around inside it.
    std::size_t nFirst = nIndex;
    while (nFirst > 0 && !(m_styles[nFirst] & DialogStyle::kGroup))
        --nFirst;
    std::size_t nEnd = nIndex + 1;
    while (nEnd < m_items.size() && !(m_styles[nEnd] & DialogStyle::kGroup))
        ++nEnd;
    const std::size_t nSize = nEnd - nFirst;
    for (std::size_t nStep = 1; nStep < nSize; ++nStep)
    {
        const std::size_t nOffset = nIndex - nFirst;
        const std::size_t n = nFirst + (bNext ? (nOffset + nStep) % nSize : (nOffset + nSize - nStep) % nSize);
        if (!CanTakeFocus(n))
            continue;
        FocusItem(n, bNext ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return;
    }
}

bool CTemplateDialog::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    // A static text's or group box's mnemonic only moves the focus on.
    if (pEvent->type() == QEvent::Shortcut &&
        (qobject_cast<QLabel*>(pWatched) || qobject_cast<QGroupBox*>(pWatched)))
    {
        if (const std::size_t nIndex = IndexOf(static_cast<QWidget*>(pWatched)); nIndex < m_items.size())
        {
            FocusNextTabStop(nIndex, true);
            return true;
        }
    }
    // Buttons take no arrow keys of their own: the dialog moves the focus.
    if (pEvent->type() == QEvent::KeyPress && qobject_cast<QAbstractButton*>(pWatched))
    {
        const auto* pKey = static_cast<QKeyEvent*>(pEvent);
        const bool bPlain = (pKey->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        const int nKey = pKey->key();
        const bool bArrow = nKey == Qt::Key_Up || nKey == Qt::Key_Down || nKey == Qt::Key_Left || nKey == Qt::Key_Right;
        const std::size_t nIndex = IndexOf(static_cast<QWidget*>(pWatched));
        if (bPlain && bArrow && nIndex < m_items.size())
        {
            MoveInGroup(nIndex, nKey == Qt::Key_Down || nKey == Qt::Key_Right);
            return true;
        }
    }
    return QDialog::eventFilter(pWatched, pEvent);
}

QWidget* CTemplateDialog::CreateItem(const CDialogItem& item, QWidget* pBound)
{
    const QString strText = QString::fromLatin1(item.pszText);
    const QRect rcPixels = MapDialogRect(QRect(item.x, item.y, item.cx, item.cy), m_sizeBase);

    // A group mark ends the radio group before it; a marked radio starts a new one.
    if (item.nStyle & DialogStyle::kGroup)
        m_pRadioGroup = nullptr;

    QWidget* pWidget = pBound;
    switch (item.kind)
    {
    case EControl::GroupBox:
        pWidget = new QGroupBox(strText, this);
        // The title sits on the frame's top line, and the frame fills the
        // template's rectangle, as a dialog's group box is drawn.
        pWidget->setStyleSheet(QStringLiteral("QGroupBox { border: 1px solid palette(mid); border-radius: 2px;"
                                              " margin-top: 0.5em; }"
                                              "QGroupBox::title { subcontrol-origin: margin; left: 0.6em;"
                                              " padding: 0 0.2em; }"));
        break;
    case EControl::PushButton:
    case EControl::DefPushButton: {
        auto* pButton = pBound ? static_cast<QPushButton*>(pBound) : new QPushButton(this);
        pButton->setText(strText);
        // Enter is the dialog's own business: a focused button takes it, else
        // the default button or the dialog's OK.
        pButton->setAutoDefault(false);
        pButton->setDefault(item.kind == EControl::DefPushButton);
        pButton->installEventFilter(this);
        pWidget = pButton;
        break;
    }
    case EControl::AutoRadio: {
        auto* pRadio = pBound ? static_cast<QRadioButton*>(pBound) : new QRadioButton(this);
        pRadio->setText(strText);
        if (!m_pRadioGroup)
            m_pRadioGroup = new QButtonGroup(this);
        m_pRadioGroup->addButton(pRadio);
        pRadio->installEventFilter(this);
        pWidget = pRadio;
        break;
    }
    case EControl::Static: {
        // The text is shown on one line, an '&' as it is unless it marks a
        // mnemonic (CreateFromTemplate gives the label its buddy). A font
        // wider than the template's may need more room than the template gives:
        // the label then grows to the right, up to the dialog's edge, rather
        // than cut the text.
        auto* pLabel = new QLabel(this);
        pLabel->setTextFormat(Qt::PlainText);
        pLabel->setText(strText);
        pLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        const int nTextWidth = pLabel->fontMetrics().horizontalAdvance(strText);
        pLabel->setGeometry(rcPixels.x(), rcPixels.y(),
                            std::max(rcPixels.width(), std::min(nTextWidth, width() - rcPixels.x())),
                            rcPixels.height());
        return pLabel;
    }
    case EControl::Bitmap: {
        auto* pLabel = new QLabel(this);
        if (item.nStyle & DialogStyle::kModalFrame)
        {
            pLabel->setFrameStyle(QFrame::Panel | QFrame::Raised);
            pLabel->setLineWidth(2);
        }
        else if (item.nStyle & DialogStyle::kBorder)
            pLabel->setFrameStyle(QFrame::Box | QFrame::Plain);
        const QPixmap pixmap(QStringLiteral(":/korvexburner/bitmap129.png"));
        pLabel->setPixmap(pixmap);
        // A picture control takes the size of its picture, whatever the template says.
        const int nFrame = pLabel->frameWidth();
        pLabel->setGeometry(rcPixels.x(), rcPixels.y(), pixmap.width() + 2 * nFrame, pixmap.height() + 2 * nFrame);
        pLabel->setFocusPolicy(Qt::NoFocus);
        return pLabel;
    }
    case EControl::Edit: {
        auto* pEdit = pBound ? static_cast<QLineEdit*>(pBound) : new QLineEdit(this);
        if (item.nStyle & DialogStyle::kUpperCase)
            pEdit->setValidator(new CUpperCaseValidator(pEdit));
        pWidget = pEdit;
        break;
    }
    case EControl::Progress:
        // The template's text is not the control's status text.
        if (!pWidget)
            pWidget = new CTextProgressCtrl(this);
        break;
    case EControl::Custom:
        break;
    }

    if (pWidget->parentWidget() != this)
        pWidget->setParent(this);
    pWidget->setGeometry(rcPixels);
    if (pWidget->focusPolicy() != Qt::NoFocus && !(item.nStyle & DialogStyle::kTabStop))
        pWidget->setFocusPolicy(Qt::ClickFocus);
    return pWidget;
}
