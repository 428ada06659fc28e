#include "GuiFixture.h"
#include "TestNames.h"

#include "LptPort.h"
#include "korvexburner.h"

#include <QApplication>
#include <QButtonGroup>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <memory>

namespace
{
using Dlg = CKorvexburnerDlg;

struct Mapping
{
    QSize sizeBase;
    QRect rcUnits;
    QRect rcPixels;
};

void PrintTo(const Mapping& mapping, std::ostream* pStream)
{
    *pStream << "base " << mapping.sizeBase.width() << "x" << mapping.sizeBase.height();
}

class DialogUnitTest : public ::testing::TestWithParam<Mapping>
{
};

TEST_P(DialogUnitTest, ScaleByAQuarterWidthAndAnEighthHeightRounded)
{
    EXPECT_EQ(MapDialogRect(GetParam().rcUnits, GetParam().sizeBase), GetParam().rcPixels);
}

INSTANTIATE_TEST_SUITE_P(Mappings, DialogUnitTest,
                         ::testing::Values(Mapping{{6, 13}, {15, 20, 45, 15}, {23, 33, 68, 24}},
                                           Mapping{{7, 14}, {7, 7, 63, 128}, {12, 12, 110, 224}},
                                           Mapping{{8, 16}, {0, 0, 244, 163}, {0, 0, 488, 326}}),
                         [](const ::testing::TestParamInfo<Mapping>& info) {
                             return "Base" + std::to_string(info.param.sizeBase.width()) + "x" +
                                    std::to_string(info.param.sizeBase.height());
                         });

// Labels whose pictures must have come from the resources linked in.
int CountPictures(const CTemplateDialog& dialog)
{
    int n = 0;
    for (QWidget* pItem : dialog.Items())
        if (auto* pLabel = qobject_cast<QLabel*>(pItem); pLabel && pLabel->pixmap().size() == QSize(55, 40))
            ++n;
    return n;
}

// A font wider than the template's must not cut a text short.
void ExpectNoTextCut(const CTemplateDialog& dialog)
{
    for (QWidget* pItem : dialog.Items())
    {
        QString strText;
        if (auto* pLabel = qobject_cast<QLabel*>(pItem))
            strText = pLabel->text();
        else if (auto* pButton = qobject_cast<QAbstractButton*>(pItem))
            strText = pButton->text();
        EXPECT_LE(pItem->fontMetrics().horizontalAdvance(strText), pItem->width()) << strText.toStdString();
        EXPECT_TRUE(dialog.rect().contains(pItem->geometry())) << strText.toStdString();
    }
}

QSize TemplateSize(const CTemplateDialog& dialog, const CDialogTemplate& dialogTemplate)
{
    return MapDialogRect(QRect(0, 0, dialogTemplate.cx, dialogTemplate.cy), dialog.BaseUnits()).size();
}

using LayoutTest = DialogFixture;

TEST_F(LayoutTest, MainWindowFollowsTemplate102)
{
    WriteProfile("[KORVEXBURNER]\nLPT PORT=1\nDELAY BIT=1\nDELAY BYTE=1\n");
    Dlg& dlg = Open();
    // The template's area at the top left, the panes to its right and below;
    // one fixed size, within a 1280 x 800 screen with its frame.
    const QSize size = TemplateSize(dlg, Dlg::Template());
    EXPECT_GT(dlg.width(), size.width());
    EXPECT_GT(dlg.height(), size.height());
    EXPECT_EQ(dlg.minimumSize(), dlg.size());
    EXPECT_EQ(dlg.maximumSize(), dlg.size());
    EXPECT_LE(dlg.frameGeometry().width(), 1280);
    EXPECT_LE(dlg.frameGeometry().height(), 800);
    for (std::size_t i = 0; i < Dlg::Template().items.size(); ++i)
        EXPECT_TRUE(QRect(QPoint(), size).contains(dlg.Items()[i]->geometry())) << Dlg::Template().items[i].pszText;
    EXPECT_TRUE(dlg.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(dlg.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(CountPictures(dlg), 1);
    EXPECT_FALSE(dlg.windowIcon().isNull());

    // The controls the window keeps as members took their places in the template.
    EXPECT_EQ(dlg.m_btnLpt2.text(), "Lpt2");
    EXPECT_EQ(dlg.m_btnLpt2.geometry(), MapDialogRect(QRect(201, 36, 30, 10), dlg.BaseUnits()));
    EXPECT_EQ(dlg.GetDlgItem(Dlg::IDC_PROGRESS), &dlg.m_progress);
    EXPECT_EQ(dlg.m_progress.geometry(), MapDialogRect(QRect(7, 140, 230, 16), dlg.BaseUnits()));
    ExpectNoTextCut(dlg);

    for (const int nId : {Dlg::IDC_FUSELOW, Dlg::IDC_FUSEHIGH})
        EXPECT_EQ(Edit(nId)->maxLength(), 2);
}

TEST_F(LayoutTest, TabOrderIsTemplateOrderOverTheTabStops)
{
    WriteProfile("[KORVEXBURNER]\nLPT PORT=1\nDELAY BIT=1\nDELAY BYTE=1\n");
    Dlg& dlg = Open();
    std::vector<int> order;
    QWidget* pFirst = dlg.GetDlgItem(Dlg::IDC_ERASE);
    QWidget* pWidget = pFirst;
    do
    {
        if (pWidget->focusPolicy() & Qt::TabFocus)
            for (const int nId :
                 {Dlg::IDC_ERASE, Dlg::IDC_BLANK, Dlg::IDC_PROGRAM, Dlg::IDC_VERIFY, Dlg::IDC_AUTO, Dlg::IDC_LOCK1,
                  Dlg::IDC_LOCK2, Dlg::IDC_LOCKBIT, Dlg::IDC_LPT1, Dlg::IDC_LPT2, Dlg::IDC_LPT3, Dlg::IDC_OPENHEX,
                  Dlg::IDC_DELAYBIT, Dlg::IDC_DELAYBYTE, Dlg::IDC_FUSELOWBITS, Dlg::IDC_FUSELOW,
                  Dlg::IDC_FUSEHIGHBITS, Dlg::IDC_FUSEHIGH, Dlg::IDC_DETECT, Dlg::IDC_READFLASH, Dlg::IDC_SHOWLOG,
                  Dlg::IDC_ROWPART, Dlg::IDC_ROWPORT, Dlg::IDC_ROWCABLE, Dlg::IDC_ROWTIMING, Dlg::IDC_ROWFILE,
                  Dlg::IDC_LOG, Dlg::IDC_COPYLOG})
                if (dlg.GetDlgItem(nId) == pWidget)
                    order.push_back(nId);
        pWidget = pWidget->nextInFocusChain();
    } while (pWidget != pFirst && order.size() < 40);
    // A radio group's tab stop is its checked button: Lpt1 here, none of the
    // unchecked Lock radios.
    EXPECT_EQ(order, (std::vector<int>{Dlg::IDC_ERASE, Dlg::IDC_BLANK, Dlg::IDC_PROGRAM, Dlg::IDC_VERIFY, Dlg::IDC_AUTO,
                                       Dlg::IDC_LOCKBIT, Dlg::IDC_LPT1, Dlg::IDC_OPENHEX, Dlg::IDC_DELAYBIT, Dlg::IDC_DELAYBYTE,
                                       Dlg::IDC_FUSELOWBITS, Dlg::IDC_FUSELOW, Dlg::IDC_FUSEHIGHBITS,
                                       Dlg::IDC_FUSEHIGH, Dlg::IDC_DETECT, Dlg::IDC_READFLASH, Dlg::IDC_SHOWLOG,
                                       Dlg::IDC_ROWPART, Dlg::IDC_ROWPORT, Dlg::IDC_ROWCABLE, Dlg::IDC_ROWTIMING,
                                       Dlg::IDC_ROWFILE, Dlg::IDC_LOG, Dlg::IDC_COPYLOG}));
}

TEST_F(LayoutTest, RadioButtonsFormTwoIndependentGroups)
{
    WriteProfile("[KORVEXBURNER]\nLPT PORT=1\nDELAY BIT=1\nDELAY BYTE=1\n");
    Dlg& dlg = Open();
    const auto radio = [this](int nId) { return Button(nId); };
    ASSERT_NE(radio(Dlg::IDC_LOCK1)->group(), nullptr);
    EXPECT_EQ(radio(Dlg::IDC_LOCK1)->group(), radio(Dlg::IDC_LOCK2)->group());
    EXPECT_EQ(radio(Dlg::IDC_LPT1)->group(), radio(Dlg::IDC_LPT3)->group());
    EXPECT_NE(radio(Dlg::IDC_LOCK1)->group(), radio(Dlg::IDC_LPT1)->group());

    QTest::mouseClick(radio(Dlg::IDC_LOCK1), Qt::LeftButton);
    QTest::mouseClick(radio(Dlg::IDC_LOCK2), Qt::LeftButton);
    EXPECT_FALSE(dlg.IsLock1Checked());
    EXPECT_TRUE(dlg.IsLock2Checked());
    EXPECT_TRUE(dlg.m_btnLpt1.isChecked());
}

struct SmallDialog
{
    const char* pszName;
    std::function<std::unique_ptr<CTemplateDialog>()> fnCreate;
    const CDialogTemplate* pTemplate;
    const char* pszCaption;
    std::vector<const char*> texts;
};

void PrintTo(const SmallDialog& dialog, std::ostream* pStream)
{
    *pStream << dialog.pszName;
}

class SmallDialogTest : public ::testing::TestWithParam<SmallDialog>
{
};

TEST_P(SmallDialogTest, ShowsItsTextsAndClosesWithOkEnterOrEsc)
{
    const SmallDialog& param = GetParam();
    std::unique_ptr<CTemplateDialog> pDialog = param.fnCreate();
    EXPECT_EQ(pDialog->windowTitle(), param.pszCaption);
    EXPECT_EQ(pDialog->size(), TemplateSize(*pDialog, *param.pTemplate));
    EXPECT_EQ(CountPictures(*pDialog), 1);
    ExpectNoTextCut(*pDialog);
    QStringList texts;
    for (QWidget* pItem : pDialog->Items())
        if (auto* pLabel = qobject_cast<QLabel*>(pItem); pLabel && !pLabel->text().isEmpty())
            texts << pLabel->text();
    for (const char* pszText : param.texts)
        EXPECT_TRUE(texts.contains(pszText)) << pszText;

    const auto runClosedBy = [&pDialog](const std::function<void()>& fnClose) {
        QTimer::singleShot(0, pDialog.get(), fnClose);
        return pDialog->exec();
    };
    auto* pOk = static_cast<QPushButton*>(pDialog->GetDlgItem(IDOK));
    EXPECT_EQ(runClosedBy([pOk] { QTest::mouseClick(pOk, Qt::LeftButton); }), QDialog::Accepted);
    EXPECT_EQ(runClosedBy([&pDialog] { QTest::keyClick(pDialog.get(), Qt::Key_Return); }), QDialog::Accepted);
    EXPECT_EQ(runClosedBy([&pDialog] { QTest::keyClick(pDialog.get(), Qt::Key_Escape); }), QDialog::Rejected);
    EXPECT_EQ(runClosedBy([&pDialog] { pDialog->close(); }), QDialog::Rejected);
}

INSTANTIATE_TEST_SUITE_P(
    Dialogs, SmallDialogTest,
    ::testing::Values(
        SmallDialog{"About",
                    [] { return std::make_unique<CAboutDlg>(); },
                    &CAboutDlg::Template(),
                    "About korvexburner",
                    {"korvexburner Version 1.0", "For Wondows 95.",
                     "For Window NT/2000/XP , please access printer port", "before use this program.",
                     "Copyright (C) korvexburner developers", "Licence: GNU GPL version 2 or later"}},
        SmallDialog{"FirstRun",
                    [] { return std::make_unique<CLptPort>(); },
                    &CLptPort::Template(),
                    "First Run KORVEXBURNER",
                    {"In the first time on KORVEXBURNER,you must select LPT PORT", "LPT1,LPT2 or LPT3",
                     "After you selected LPT PORT,pc will be recognition LPT PORT",
                     "Until,you change or reinstall OS."}}),
    [](const ::testing::TestParamInfo<SmallDialog>& info) { return std::string(info.param.pszName); });

struct Closer
{
    const char* pszName;
    std::function<void(Dlg&)> fnClose;
};

void PrintTo(const Closer& closer, std::ostream* pStream)
{
    *pStream << closer.pszName;
}

class ApplicationTest : public DialogFixture, public ::testing::WithParamInterface<Closer>
{
};

TEST_P(ApplicationTest, EndsWhenTheMainWindowClosesWhateverClosedIt)
{
    WriteProfile("[KORVEXBURNER]\nLPT PORT=1\nDELAY BIT=1\nDELAY BYTE=1\n");
    bool bClosed = false;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (auto* pDlg = qobject_cast<Dlg*>(QApplication::activeModalWidget()); pDlg && !bClosed)
        {
            bClosed = true;
            GetParam().fnClose(*pDlg);
        }
    });
    timer.start(10);
    EXPECT_FALSE(theApp.InitInstance());
    EXPECT_TRUE(bClosed);
}

INSTANTIATE_TEST_SUITE_P(
    Closers, ApplicationTest,
    ::testing::Values(Closer{"Esc", [](Dlg& dlg) { QTest::keyClick(&dlg, Qt::Key_Escape); }},
                      Closer{"close box", [](Dlg& dlg) { dlg.close(); }},
                      Closer{"Enter", [](Dlg& dlg) {
                                 QWidget* pEdit = dlg.GetDlgItem(Dlg::IDC_DELAYBIT);
                                 pEdit->setFocus();
                                 QTest::keyClick(pEdit, Qt::Key_Return);
                             }}),
    [](const ::testing::TestParamInfo<Closer>& info) { return NamePart(info.param.pszName); });
}  // namespace
