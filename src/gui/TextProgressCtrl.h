#pragma once

#include <QFrame>
#include <QString>

#include <cstdint>

// A colour as 0x00BBGGRR; CLR_DEFAULT stands for the system colour of the part
// it paints, looked up at every paint.
using COLORREF = std::uint32_t;
inline constexpr COLORREF CLR_DEFAULT = 0xFF000000;
constexpr COLORREF RGB(int nRed, int nGreen, int nBlue)
{
    return static_cast<COLORREF>(nRed & 0xFF) | static_cast<COLORREF>(nGreen & 0xFF) << 8 |
           static_cast<COLORREF>(nBlue & 0xFF) << 16;
}

// A progress bar that draws a line of text, its label, centred inside the bar:
// the main window's status line. An empty label shows the bar's percentage.
//
// Range and position are plain integers: the position is never clamped to the
// range and stepping past the upper end does not wrap. A position change paints
// at once, but only when the filled part's length in pixels changes, so that an
// operation stepping once per byte over a few hundred pixels costs a few hundred
// paints; every other change only schedules a paint.
//
// "Has a window" means that the platform window of the control exists: Qt makes
// it when the control (or the dialog holding it) is first shown. Until then a
// position change answers -1 and changes nothing, and the other setters only
// store their values.
class CTextProgressCtrl : public QFrame
{
    Q_OBJECT

public:
    explicit CTextProgressCtrl(QWidget* pParent = nullptr);

    // The five operations the programmer uses.
    void SetRange(int nLower, int nUpper);  // each end taken as an unsigned 16-bit number
    int SetPos(int nPos);                   // the previous position, or -1 without a window
    int SetStep(int nStep);                 // the previous step
    int StepIt();                           // SetPos(position + step)
    void SetWindowText(const QString& strText);

    void SetRange32(int nLower, int nUpper);
    int OffsetPos(int nDelta);  // SetPos(position + nDelta)
    void GetRange(int& nLower, int& nUpper) const;
    int GetRangeLimit(bool bLower) const { return bLower ? m_nLower : m_nUpper; }
    int GetPos() const { return m_nCurPos; }
    QString GetWindowText() const { return m_strLabel; }
    // The text the bar shows: the label, or the percentage when the label is empty.
    QString DisplayText() const;

    void ShowLabel(bool bShow);
    COLORREF SetBarColor(COLORREF crBar);
    COLORREF SetBackColor(COLORREF crBack);
    COLORREF SetLabelColor(COLORREF crLabel);
    COLORREF GetBarColor() const { return m_crBar; }
    COLORREF GetBackColor() const { return m_crBack; }

    // A vertical bar fills upward from the bottom and shows no text.
    void SetVertical(bool bVertical);
    bool IsVertical() const { return m_bVertical; }

    bool HasWindow() const;

protected:
    void paintEvent(QPaintEvent* pEvent) override;
    void resizeEvent(QResizeEvent* pEvent) override;

private:
    // The filled fraction of the range; only meaningful while m_nLower < m_nUpper.
    double Fraction() const;
    // nExtent x the filled fraction, truncated toward zero.
    int FilledPixels(int nExtent) const;
    QColor BarColor() const;
    QColor BackColor() const;

    COLORREF m_crLabel = CLR_DEFAULT;
    int m_nCurPos = 0;
    int m_nStepBy = 1;
    int m_nUpper = 100;
    int m_nLower = 0;
    QString m_strLabel;
    bool m_bShowLabel = true;
    int m_nBarPixels = -1;  // length of the filled part at the last position change; -1 = none
    COLORREF m_crBar = CLR_DEFAULT;
    COLORREF m_crBack = CLR_DEFAULT;
    bool m_bVertical = false;
};
