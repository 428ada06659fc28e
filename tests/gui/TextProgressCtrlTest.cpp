/*
 * Paints a progress bar control into an image and counts its paint events, to check what it draws,
 * when it draws and what its operations return. The shared fixture holds one control with a client
 * area of fixed size. The drawing tests show it, set range, position, text or colours, and then
 * compare exact pixels of the rendered client with the palette or the chosen colours. The paint
 * tests compare the counter before and after a call, and again after the event queue has run,
 * which separates an immediate repaint from a scheduled one. Parameterised suites feed the same
 * checks with fill positions, colour choices and cases without text.
 */
#include "TextProgressCtrl.h"
#include "TestNames.h"

#include <QApplication>
#include <QImage>
#include <QPalette>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <functional>

namespace
{
// The width divides evenly by the ranges used below, so the expected edges are whole columns: a
// third is 100, a half is 150, a quarter is 75.
constexpr int kClientWidth = 300;
constexpr int kClientHeight = 40;
const QColor kMarker(255, 0, 255);  // where nothing was painted

// Counts the paints, to tell a paint now from one scheduled for later.
class CCountingProgress : public CTextProgressCtrl
{
public:
    int m_nPaints = 0;

protected:
    // QWidget::render() also arrives here, so a Render() between two readings of the counter would
    // be counted as a paint.
    void paintEvent(QPaintEvent* pEvent) override
    {
        ++m_nPaints;
        CTextProgressCtrl::paintEvent(pEvent);
    }
};

class ProgressTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A large bold font, so that letters have solid pixels of the exact text colour.
        QFont font = m_ctrl.font();
        font.setPixelSize(24);
        font.setBold(true);
        m_ctrl.setFont(font);
        m_ctrl.resize(kClientWidth + 2, kClientHeight + 2);  // a one-pixel border around the client
    }

    // Waits for exposure and drains the queue before zeroing the counter, so the paints caused by
    // showing the window are not charged to the test. A failed ASSERT in here leaves only this
    // function, and the test body runs on.
    void Show()
    {
        m_ctrl.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_ctrl));
        QApplication::processEvents();
        m_ctrl.m_nPaints = 0;
    }

    // The client area as painted, on a marker background.
    QImage Render()
    {
        QImage image(m_ctrl.size(), QImage::Format_RGB32);
        image.fill(kMarker);
        // DrawChildren without DrawWindowBackground keeps Qt from filling the background first, so
        // the marker survives wherever paintEvent draws nothing.
        m_ctrl.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        // Cutting out the contents rectangle drops the border: 302 by 42 becomes 300 by 40, and
        // column 0 is the first client column.
        return image.copy(m_ctrl.contentsRect());
    }

    // Expected colours are read from the control's own palette, so the tests hold under whatever
    // style or theme is active.
    QColor Highlight() const { return m_ctrl.palette().color(QPalette::Highlight); }
    QColor Base() const { return m_ctrl.palette().color(QPalette::Base); }

    CCountingProgress m_ctrl;
};

QColor At(const QImage& image, int x, int y)
{
    return QColor(image.pixel(x, y));
}

// Pixels of exactly this colour within columns [nLeft, nRight).
int Count(const QImage& image, const QColor& color, int nLeft, int nRight)
{
    // Only exact matches count, so antialiased letter edges are left out. The caller keeps nRight
    // within the image width.
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = nLeft; x < nRight; ++x)
            n += QColor(image.pixel(x, y)) == color;
    return n;
}

TEST_F(ProgressTest, FreshBarShowsZeroPercentInTheHighlightColour)
{
    Show();
    const QImage image = Render();
    EXPECT_EQ(m_ctrl.DisplayText(), "0%");
    EXPECT_EQ(At(image, 0, 0), Base());
    EXPECT_EQ(At(image, kClientWidth - 1, kClientHeight - 1), Base());
    // The text is centred: highlight pixels in the middle, none in the outer quarters.
    EXPECT_GT(Count(image, Highlight(), kClientWidth / 4, kClientWidth * 3 / 4), 0);
    EXPECT_EQ(Count(image, Highlight(), 0, kClientWidth / 4), 0);
    EXPECT_EQ(Count(image, Highlight(), kClientWidth * 3 / 4, kClientWidth), 0);
}

struct Fill
{
    int nLower, nUpper, nPos;
    int nFilled;  // filled columns of the 300-pixel client
    const char* pszText;
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to print the parameter
// of a failing case.
void PrintTo(const Fill& fill, std::ostream* pStream)
{
    *pStream << fill.nPos << " of " << fill.nLower << ".." << fill.nUpper;
}

class ProgressFillTest : public ProgressTest, public ::testing::WithParamInterface<Fill>
{
};

TEST_P(ProgressFillTest, FillsItsShareFromTheLeftAndNamesThePercentage)
{
    const Fill& fill = GetParam();
    Show();
    m_ctrl.SetRange32(fill.nLower, fill.nUpper);
    m_ctrl.SetPos(fill.nPos);
    // The percentage is cut, not rounded: 2 of 0..3 is 66.67 and shows as "66%".
    EXPECT_EQ(m_ctrl.DisplayText(), fill.pszText);

    const QImage image = Render();
    // Row 0 lies above the text.
    if (fill.nFilled > 0)
    {
        EXPECT_EQ(At(image, 0, 0), Highlight());
        // Both sides of the edge are probed. For 1 of 0..3 the fill is 300 * 1 / 3 = 100 columns,
        // so column 99 is filled and column 100 is not.
        EXPECT_EQ(At(image, fill.nFilled - 1, 0), Highlight());
    }
    // A full bar has no empty column, and column 300 would lie outside the image.
    if (fill.nFilled < kClientWidth)
    {
        EXPECT_EQ(At(image, fill.nFilled, 0), Base());
        EXPECT_EQ(At(image, kClientWidth - 1, 0), Base());
    }
}

INSTANTIATE_TEST_SUITE_P(Positions, ProgressFillTest,
                         ::testing::Values(Fill{0, 100, 0, 0, "0%"}, Fill{0, 3, 1, 100, "33%"},
                                           Fill{0, 3, 2, 200, "66%"}, Fill{10, 20, 15, 150, "50%"},
                                           Fill{0, 100, 100, 300, "100%"},
                                           // Outside the range: never clamped, the bar simply full or empty.
                                           Fill{0, 100, 101, 300, "101%"}, Fill{0, 100, -5, 0, "-5%"}),
                         [](const ::testing::TestParamInfo<Fill>& info) {
                             // GoogleTest wants unique names of letters, digits and underscores,
                             // which a raw "-5" is not. The position is part of the name because
                             // several cases share the range 0..100.
                             return "Range" + NamePart(std::to_string(info.param.nLower)) + "To" +
                                    NamePart(std::to_string(info.param.nUpper)) + "At" +
                                    NamePart(std::to_string(info.param.nPos));
                         });

struct Colours
{
    const char* pszName;
    COLORREF crBar, crBack, crLabel;
};

void PrintTo(const Colours& colours, std::ostream* pStream)
{
    *pStream << colours.pszName;
}

class ProgressColourTest : public ProgressTest, public ::testing::WithParamInterface<Colours>
{
protected:
    static QColor Resolve(COLORREF cr, const QColor& colorDefault)
    {
        // A COLORREF keeps red in the lowest byte, then green, then blue: RGB(255, 255, 0) is
        // 0x00FFFF and gives red 255, green 255, blue 0. CLR_DEFAULT has to be tested first, or it
        // would be decoded as a colour.
        return cr == CLR_DEFAULT ? colorDefault : QColor(cr & 0xFF, cr >> 8 & 0xFF, cr >> 16 & 0xFF);
    }
};

TEST_P(ProgressColourTest, LabelOverBothPartsTakesTheContrastingColours)
{
    const Colours& colours = GetParam();
    Show();
    m_ctrl.SetBarColor(colours.crBar);
    m_ctrl.SetBackColor(colours.crBack);
    m_ctrl.SetLabelColor(colours.crLabel);
    m_ctrl.SetRange(0, 2);
    m_ctrl.SetPos(1);
    // The text must be wide enough to cross the edge at column 150, since letters are looked for
    // in the 40 columns on either side of it.
    m_ctrl.SetWindowText("HHHHHHHHHH");

    const QColor colorBar = Resolve(colours.crBar, Highlight());
    const QColor colorBack = Resolve(colours.crBack, Base());
    const QImage image = Render();
    const int nEdge = kClientWidth / 2;
    EXPECT_EQ(At(image, 0, 0), colorBar);
    EXPECT_EQ(At(image, kClientWidth - 1, 0), colorBack);
    // Letters over the filled part in the back colour, over the rest in the bar colour.
    EXPECT_GT(Count(image, Resolve(colours.crLabel, colorBack), nEdge - 40, nEdge), 0);
    // With a label colour of its own, Resolve() ignores the default, so both counts look for that
    // same colour on either side of the edge.
    EXPECT_GT(Count(image, Resolve(colours.crLabel, colorBar), nEdge, nEdge + 40), 0);
}

INSTANTIATE_TEST_SUITE_P(Colours, ProgressColourTest,
                         ::testing::Values(Colours{"system", CLR_DEFAULT, CLR_DEFAULT, CLR_DEFAULT},
                                           Colours{"own bar and back", RGB(0, 128, 0), RGB(255, 255, 0), CLR_DEFAULT},
                                           Colours{"own label", CLR_DEFAULT, CLR_DEFAULT, RGB(255, 0, 0)}),
                         [](const ::testing::TestParamInfo<Colours>& info) { return NamePart(info.param.pszName); });

TEST_F(ProgressTest, AmpersandMarksAMnemonicInsteadOfShowingItself)
{
    Show();
    m_ctrl.SetLabelColor(RGB(255, 0, 0));
    m_ctrl.SetWindowText("H");
    const QImage imagePlain = Render();
    m_ctrl.SetWindowText("&H");
    const QImage imageMnemonic = Render();

    // The same letter in the same place, plus its underline.
    int nPlain = 0;
    int nExtra = 0;
    for (int y = 0; y < kClientHeight; ++y)
        for (int x = 0; x < kClientWidth; ++x)
        {
            const bool bPlain = QColor(imagePlain.pixel(x, y)) == Qt::red;
            const bool bMnemonic = QColor(imageMnemonic.pixel(x, y)) == Qt::red;
            // A plain pixel missing from the second image would mean that the letter had moved or
            // changed, for instance because the ampersand took up room.
            EXPECT_FALSE(bPlain && !bMnemonic) << x << "," << y;
            nPlain += bPlain;
            nExtra += bMnemonic && !bPlain;
        }
    EXPECT_GT(nPlain, 0);
    EXPECT_GT(nExtra, 0);
}

struct NoText
{
    const char* pszName;
    // The one step that should suppress the text; it runs on a shown control that already has a
    // text and a range.
    std::function<void(CTextProgressCtrl&)> fnSetUp;
};

void PrintTo(const NoText& noText, std::ostream* pStream)
{
    *pStream << noText.pszName;
}

class ProgressNoTextTest : public ProgressTest, public ::testing::WithParamInterface<NoText>
{
};

TEST_P(ProgressNoTextTest, DrawsTheBarWithoutText)
{
    Show();
    // Red sets the text apart from the bar and background, so a single red pixel betrays a drawn
    // letter.
    m_ctrl.SetLabelColor(RGB(255, 0, 0));
    m_ctrl.SetWindowText("HHHHHHHH");
    m_ctrl.SetRange(0, 4);
    GetParam().fnSetUp(m_ctrl);
    m_ctrl.SetPos(1);
    const QImage image = Render();
    EXPECT_EQ(Count(image, Qt::red, 0, image.width()), 0);
    // Position 1 of 0..4 fills a quarter, which shows that the bar itself is still drawn and the
    // missing text is not just an empty control.
    EXPECT_GT(Count(image, Highlight(), 0, image.width()), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, ProgressNoTextTest,
                         ::testing::Values(NoText{"label switched off", [](CTextProgressCtrl& ctrl) { ctrl.ShowLabel(false); }},
                                           NoText{"vertical bar", [](CTextProgressCtrl& ctrl) { ctrl.SetVertical(true); }}),
                         [](const ::testing::TestParamInfo<NoText>& info) { return NamePart(info.param.pszName); });

TEST_F(ProgressTest, VerticalBarFillsUpwardFromTheBottom)
{
    // Width and height are swapped, so the client is 40 wide and kClientWidth is now its height.
    m_ctrl.resize(kClientHeight + 2, kClientWidth + 2);
    m_ctrl.SetVertical(true);
    Show();
    m_ctrl.SetRange(0, 4);
    m_ctrl.SetPos(1);
    const QImage image = Render();
    const int nFilled = kClientWidth / 4;
    EXPECT_EQ(At(image, 0, kClientWidth - 1), Highlight());
    // The fill is 300 / 4 = 75 rows, counted from the bottom: rows 225 to 299 are filled and row
    // 224 is the first empty one.
    EXPECT_EQ(At(image, kClientHeight - 1, kClientWidth - nFilled), Highlight());
    EXPECT_EQ(At(image, 0, kClientWidth - nFilled - 1), Base());
    EXPECT_EQ(At(image, 0, 0), Base());
}

TEST_F(ProgressTest, RangeWithoutExtentPaintsNothing)
{
    Show();
    for (const auto& [nLower, nUpper] : {std::pair{5, 5}, std::pair{10, 0}})
    {
        m_ctrl.SetRange(nLower, nUpper);
        m_ctrl.SetPos(5);
        const QImage image = Render();
        // The marker must cover the whole client, so not even the background is painted, for an
        // empty range as well as for a reversed one.
        EXPECT_EQ(Count(image, kMarker, 0, image.width()), image.width() * image.height()) << nLower << ".." << nUpper;
    }
    // No paint is left pending either.
    QApplication::processEvents();
    // Read after the queue has been drained: a paint that scheduled another one would raise the
    // counter in the second pass.
    const int nPaints = m_ctrl.m_nPaints;
    QApplication::processEvents();
    EXPECT_EQ(m_ctrl.m_nPaints, nPaints);
}

TEST_F(ProgressTest, PositionChangePaintsAtOnceOnlyWhenTheBarLengthChanges)
{
    Show();
    m_ctrl.SetRange(0, 16384);
    m_ctrl.SetStep(1);
    // Gives the control a length of 0 to compare with. Its own paint is discarded by the reset
    // below; without this call the first step could paint although the length is still 0.
    m_ctrl.SetPos(0);
    m_ctrl.m_nPaints = 0;
    int nLengths = 0;
    int nLastLength = 0;
    for (int i = 0; i < 16384; ++i)
    {
        const int nBefore = m_ctrl.m_nPaints;
        m_ctrl.StepIt();
        // The same whole-number division as the bar's length in pixels. Step 54 gives 300 * 54 /
        // 16384 = 0, and step 55 gives 16500 / 16384 = 1, the first paint.
        const int nLength = kClientWidth * (i + 1) / 16384;
        if (nLength != nLastLength)
        {
            // Painted before the call returned, with no event processed.
            ASSERT_EQ(m_ctrl.m_nPaints, nBefore + 1) << "step " << i;
            ++nLengths;
            nLastLength = nLength;
        }
        else
            ASSERT_EQ(m_ctrl.m_nPaints, nBefore) << "step " << i;
    }
    EXPECT_EQ(m_ctrl.GetPos(), 16384);
    // There are more steps than columns, so the length grows by at most one per step and takes
    // each value from 1 to 300 once.
    EXPECT_EQ(nLengths, kClientWidth);
    EXPECT_LE(m_ctrl.m_nPaints, kClientWidth);
    // Nothing more was scheduled on the way.
    QApplication::processEvents();
    EXPECT_LE(m_ctrl.m_nPaints, kClientWidth);
}

TEST_F(ProgressTest, OtherChangesOnlyScheduleAPaint)
{
    Show();
    // Returns the paints made before the call came back, then the total once events have run. {0,
    // 1} is a scheduled paint, {1, 1} an immediate one with nothing left over, {0, 0} none.
    const auto paintsNowAndLater = [this](const std::function<void()>& fnChange) {
        const int nBefore = m_ctrl.m_nPaints;
        fnChange();
        const int nNow = m_ctrl.m_nPaints - nBefore;
        QApplication::processEvents();
        return std::pair{nNow, m_ctrl.m_nPaints - nBefore};
    };
    using Paints = std::pair<int, int>;
    EXPECT_EQ(paintsNowAndLater([this] { m_ctrl.SetWindowText("Erase"); }), (Paints{0, 1}));
    EXPECT_EQ(paintsNowAndLater([this] { m_ctrl.SetWindowText("Erase"); }), (Paints{0, 0}));
    EXPECT_EQ(paintsNowAndLater([this] { m_ctrl.SetWindowText(""); }), (Paints{0, 1}));
    // A null QString compares equal to an empty one, so this is no change of text.
    EXPECT_EQ(paintsNowAndLater([this] { m_ctrl.SetWindowText(QString()); }), (Paints{0, 0}));
    EXPECT_EQ(paintsNowAndLater([this] { m_ctrl.SetBarColor(RGB(1, 2, 3)); }), (Paints{0, 1}));
    EXPECT_EQ(paintsNowAndLater([this] { m_ctrl.ShowLabel(false); }), (Paints{0, 1}));
    EXPECT_EQ(paintsNowAndLater([this] { m_ctrl.ShowLabel(false); }), (Paints{0, 0}));
    EXPECT_EQ(paintsNowAndLater([this] { m_ctrl.SetRange(0, 1000); }), (Paints{0, 0}));
    // A position change that keeps the pixel length paints nothing, now or later.
    EXPECT_EQ(paintsNowAndLater([this] { m_ctrl.SetPos(0); }), (Paints{1, 1}));
    // 300 * 3 / 1000 is still 0 columns; position 4 would be the first to give one.
    EXPECT_EQ(paintsNowAndLater([this] { m_ctrl.SetPos(3); }), (Paints{0, 0}));
}

TEST_F(ProgressTest, NewSizeForgetsTheRememberedLength)
{
    Show();
    m_ctrl.SetPos(50);
    // Only the height changes, so the bar would still be 150 columns long; the paint below
    // therefore comes from the forgotten length and not from a different one.
    m_ctrl.resize(kClientWidth + 2, kClientHeight + 12);
    // Lets the paints caused by the resize happen before the baseline is read.
    QApplication::processEvents();
    const int nBefore = m_ctrl.m_nPaints;
    m_ctrl.SetPos(50);
    EXPECT_EQ(m_ctrl.m_nPaints, nBefore + 1);
}

TEST_F(ProgressTest, WithoutAWindowPositionChangesAnswerMinusOne)
{
    // Show() is left out on purpose here, as the position calls depend on the window existing.
    ASSERT_FALSE(m_ctrl.HasWindow());
    EXPECT_EQ(m_ctrl.SetPos(5), -1);
    EXPECT_EQ(m_ctrl.StepIt(), -1);
    EXPECT_EQ(m_ctrl.OffsetPos(3), -1);
    EXPECT_EQ(m_ctrl.GetPos(), 0);
    // Everything else is only stored.
    EXPECT_EQ(m_ctrl.SetStep(4), 1);
    m_ctrl.SetWindowText("Ready");
    EXPECT_EQ(m_ctrl.GetWindowText(), "Ready");
    // Setters return the previous value, here the default, even though there is no window yet.
    EXPECT_EQ(m_ctrl.SetBarColor(RGB(9, 9, 9)), CLR_DEFAULT);
}

TEST_F(ProgressTest, OperationsAnswerAsTheProgressBarMessagesDo)
{
    Show();
    // Each call answers with the value before the change, so the expected numbers lag one call
    // behind: 0, 100, 101, 111, and 111 - 200 leaves -89.
    EXPECT_EQ(m_ctrl.SetPos(100), 0);
    EXPECT_EQ(m_ctrl.StepIt(), 100);
    EXPECT_EQ(m_ctrl.GetPos(), 101);  // not wrapped to the start, not clamped
    EXPECT_EQ(m_ctrl.DisplayText(), "101%");
    EXPECT_EQ(m_ctrl.SetStep(10), 1);
    EXPECT_EQ(m_ctrl.StepIt(), 101);
    EXPECT_EQ(m_ctrl.OffsetPos(-200), 111);
    EXPECT_EQ(m_ctrl.GetPos(), -89);

    m_ctrl.SetRange(3, 40);
    int nLower = 0;
    int nUpper = 0;
    m_ctrl.GetRange(nLower, nUpper);
    EXPECT_EQ(nLower, 3);
    EXPECT_EQ(nUpper, 40);
    EXPECT_EQ(m_ctrl.GetRangeLimit(true), 3);
    EXPECT_EQ(m_ctrl.GetRangeLimit(false), 40);
    // The 16-bit form takes each end as an unsigned 16-bit number; the 32-bit form keeps them.
    m_ctrl.SetRange(-1, 70000);
    EXPECT_EQ(m_ctrl.GetRangeLimit(true), 65535);
    // 70000 - 65536 is 4464, which puts the upper end below the lower one; the ends are neither
    // swapped nor corrected.
    EXPECT_EQ(m_ctrl.GetRangeLimit(false), 70000 - 65536);
    m_ctrl.SetRange32(-1, 70000);
    EXPECT_EQ(m_ctrl.GetRangeLimit(true), -1);
    EXPECT_EQ(m_ctrl.GetRangeLimit(false), 70000);

    EXPECT_EQ(m_ctrl.SetBackColor(RGB(1, 2, 3)), CLR_DEFAULT);
    // Passing CLR_DEFAULT takes the own colour away again, and the answer is the colour that was
    // set.
    EXPECT_EQ(m_ctrl.SetBackColor(CLR_DEFAULT), RGB(1, 2, 3));
    EXPECT_EQ(m_ctrl.SetLabelColor(RGB(4, 5, 6)), CLR_DEFAULT);
    EXPECT_EQ(m_ctrl.SetLabelColor(CLR_DEFAULT), RGB(4, 5, 6));
    EXPECT_EQ(m_ctrl.GetBackColor(), CLR_DEFAULT);
}
}  // namespace
