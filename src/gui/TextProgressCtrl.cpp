#include "TextProgressCtrl.h"

#include <QPainter>
#include <QPalette>

#include <algorithm>
#include <climits>
#include <utility>

namespace
{
QColor ToColor(COLORREF cr)
{
    return QColor(static_cast<int>(cr & 0xFF), static_cast<int>(cr >> 8 & 0xFF), static_cast<int>(cr >> 16 & 0xFF));
}

// a + b without overflow: positions are never clamped, so a sum beyond int
// simply stops at its end.
int AddSaturated(int a, int b)
{
    return static_cast<int>(std::clamp<long long>(static_cast<long long>(a) + b, INT_MIN, INT_MAX));
}

// A fraction of a length, truncated toward zero, kept within int.
int Truncate(double dValue)
{
    if (!(dValue == dValue))  // NaN
        return 0;
    return static_cast<int>(std::clamp(dValue, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
}
}  // namespace

CTextProgressCtrl::CTextProgressCtrl(QWidget* pParent) : QFrame(pParent)
{
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(1);
    // The paint covers every pixel, so nothing is erased first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

bool CTextProgressCtrl::HasWindow() const
{
    return testAttribute(Qt::WA_WState_Created);
}

void CTextProgressCtrl::SetRange(int nLower, int nUpper)
{
    SetRange32(nLower & 0xFFFF, nUpper & 0xFFFF);
}

void CTextProgressCtrl::SetRange32(int nLower, int nUpper)
{
    m_nLower = nLower;
    m_nUpper = nUpper;
}

void CTextProgressCtrl::GetRange(int& nLower, int& nUpper) const
{
    nLower = m_nLower;
    nUpper = m_nUpper;
}

int CTextProgressCtrl::SetPos(int nPos)
{
    if (!HasWindow())
        return -1;
    const int nPrevious = m_nCurPos;
    m_nCurPos = nPos;
    const int nPixels = FilledPixels(contentsRect().width());
    if (nPixels != m_nBarPixels)
    {
        m_nBarPixels = nPixels;
        repaint();
    }
    return nPrevious;
}

int CTextProgressCtrl::OffsetPos(int nDelta)
{
    return SetPos(AddSaturated(m_nCurPos, nDelta));
}

int CTextProgressCtrl::SetStep(int nStep)
{
    const int nPrevious = m_nStepBy;
    m_nStepBy = nStep;
    return nPrevious;
}

int CTextProgressCtrl::StepIt()
{
    return SetPos(AddSaturated(m_nCurPos, m_nStepBy));
}

void CTextProgressCtrl::SetWindowText(const QString& strText)
{
    // A null text counts as empty: QString compares them equal.
    if (strText == m_strLabel)
        return;
    m_strLabel = strText;
    update();
}

void CTextProgressCtrl::ShowLabel(bool bShow)
{
    if (HasWindow() && bShow != m_bShowLabel)
        update();
    m_bShowLabel = bShow;
}

COLORREF CTextProgressCtrl::SetBarColor(COLORREF crBar)
{
    if (HasWindow())
        update();
    return std::exchange(m_crBar, crBar);
}

COLORREF CTextProgressCtrl::SetBackColor(COLORREF crBack)
{
    if (HasWindow())
        update();
    return std::exchange(m_crBack, crBack);
}

COLORREF CTextProgressCtrl::SetLabelColor(COLORREF crLabel)
{
    if (HasWindow())
        update();
    return std::exchange(m_crLabel, crLabel);
}

void CTextProgressCtrl::SetVertical(bool bVertical)
{
    m_bVertical = bVertical;
    update();
}

double CTextProgressCtrl::Fraction() const
{
    if (m_nUpper == m_nLower)
        return 0.0;  // no fraction of an empty range; such a range paints nothing
    return (static_cast<double>(m_nCurPos) - m_nLower) / (static_cast<double>(m_nUpper) - m_nLower);
}

int CTextProgressCtrl::FilledPixels(int nExtent) const
{
    return Truncate(nExtent * Fraction());
}

QString CTextProgressCtrl::DisplayText() const
{
    return m_strLabel.isEmpty() ? QStringLiteral("%1%").arg(Truncate(Fraction() * 100.0)) : m_strLabel;
}

QColor CTextProgressCtrl::BarColor() const
{
    return m_crBar == CLR_DEFAULT ? palette().color(QPalette::Highlight) : ToColor(m_crBar);
}

QColor CTextProgressCtrl::BackColor() const
{
    return m_crBack == CLR_DEFAULT ? palette().color(QPalette::Base) : ToColor(m_crBack);
}

void CTextProgressCtrl::resizeEvent(QResizeEvent* pEvent)
{
    QFrame::resizeEvent(pEvent);
    m_nBarPixels = -1;
}

void CTextProgressCtrl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The border belongs around the client area whatever the client shows.
    drawFrame(&painter);
    if (m_nLower >= m_nUpper)
        return;

    const QColor colorBar = BarColor();
    const QColor colorBack = BackColor();
    const QRect rcClient = contentsRect();

    // A filled part longer than the control fills it all; a negative one is empty.
    QRect rcBar = rcClient;
    QRect rcRest = rcClient;
    if (m_bVertical)
    {
        const int nFilled = std::clamp(FilledPixels(rcClient.height()), 0, rcClient.height());
        rcBar.setTop(rcClient.top() + rcClient.height() - nFilled);
        rcRest.setBottom(rcBar.top() - 1);
    }
    else
    {
        const int nFilled = std::clamp(FilledPixels(rcClient.width()), 0, rcClient.width());
        rcBar.setRight(rcClient.left() + nFilled - 1);
        rcRest.setLeft(rcClient.left() + nFilled);
    }
    painter.fillRect(rcBar, colorBar);
    painter.fillRect(rcRest, colorBack);

    if (!m_bShowLabel || m_bVertical)
        return;

    const QString strText = DisplayText();
    // One line, centred both ways; '&' marks a mnemonic as a static label's does.
    constexpr int kFlags = Qt::AlignCenter | Qt::TextSingleLine | Qt::TextShowMnemonic;
    painter.setFont(parentWidget() ? parentWidget()->font() : font());
    // Drawn twice, each time clipped to one part and in the other part's colour,
    // so a letter cut by the bar's edge changes colour at the edge.
    painter.setClipRect(rcBar);
    painter.setPen(m_crLabel == CLR_DEFAULT ? colorBack : ToColor(m_crLabel));
    painter.drawText(rcClient, kFlags, strText);
    painter.setClipRect(rcRest);
    painter.setPen(m_crLabel == CLR_DEFAULT ? colorBar : ToColor(m_crLabel));
    painter.drawText(rcClient, kFlags, strText);
}
