// The windows driven as a person drives them: the pointer clicks at a point of
// the top-level window, so the toolkit finds the control under it; keys go to
// whatever has the focus.
#include "ParallelPort.h"
#include "GuiFixture.h"

#include "LptPort.h"
#include "PartSettings.h"
#include "Parts.h"
#include "SimulatedChip.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QWindow>

#include <functional>
#include <memory>

namespace
{
using Dlg = CKorvexburnerDlg;

void Press(QWidget& window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(window.windowHandle(), key, modifiers);
}

std::string Describe(const QWidget* pWidget)
{
    if (!pWidget)
        return "nothing";
    std::string strText;
    if (const auto* pButton = qobject_cast<const QAbstractButton*>(pWidget))
        strText = pButton->text().toStdString();
    else if (const auto* pLabel = qobject_cast<const QLabel*>(pWidget))
        strText = pLabel->text().toStdString();
    else if (const auto* pBox = qobject_cast<const QGroupBox*>(pWidget))
        strText = pBox->title().toStdString();
    return std::string(pWidget->metaObject()->className()) + " \"" + strText + "\"";
}

// Empty when the control itself lies under its centre, else what covers it.
std::string CoverOf(const QWidget& window, const QWidget& control)
{
    const QWidget* pHit = window.childAt(CentreIn(window, control));
    if (pHit == &control || control.isAncestorOf(pHit))
        return "";
    return Describe(pHit);
}

// How a control shows that a click reached it.
struct ClickRow
{
    int nId;
    const char* pszName;
    const char* pszStatus;   // the status line afterwards; nullptr: not looked at
    const char* pszMessage;  // the one message box; nullptr: none
    int nStoredPort;         // a port radio: the port it stores and the next operation uses
    const char* pszTyped;    // an edit: typed after the click (all selected first)
    const char* pszShown;    // ... and what it shows then
};

void PrintTo(const ClickRow& row, std::ostream* pStream)
{
    *pStream << row.pszName;
}

class ClickTest : public DialogFixture, public ::testing::WithParamInterface<ClickRow>
{
};

TEST_P(ClickTest, AClickAtTheCentreOfEachControlReachesIt)
{
    const ClickRow& row = GetParam();
    // The port radios start from another port than their own.
    WriteProfile("[KORVEXBURNER]\nLPT PORT=" + std::to_string(row.nStoredPort == 1 ? 3 : 1) +
                 "\nDELAY BIT=1\nDELAY BYTE=1\n");
    m_strHexFile = KORVEX_FIXTURES_DIR "/uart_table.hex";
    Dlg& dlg = Open();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    dlg.Burner().Link().m_nDelayBit = 0;  // no busy wait per bit: the clock is the only cost
    QWidget& control = *dlg.GetDlgItem(row.nId);
    ASSERT_EQ(CoverOf(dlg, control), "") << row.pszName << " is covered";

    ClickAt(dlg, CentreIn(dlg, control));
    EXPECT_EQ(QApplication::focusWidget(), &control) << Describe(QApplication::focusWidget());
    if (row.pszTyped)
    {
        Press(dlg, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(QApplication::focusWidget(), row.pszTyped);
        EXPECT_EQ(Edit(row.nId)->text(), row.pszShown);
    }
    if (row.pszStatus)
    {
        EXPECT_EQ(dlg.m_progress.GetWindowText(), row.pszStatus);
    }
    EXPECT_EQ(m_messages, row.pszMessage ? std::vector<std::string>{row.pszMessage} : std::vector<std::string>{});

    if (auto* pRadio = qobject_cast<QRadioButton*>(&control))
    {
        EXPECT_TRUE(pRadio->isChecked());
        for (QAbstractButton* pOther : pRadio->group()->buttons())
            EXPECT_EQ(pOther->isChecked(), pOther == pRadio) << Describe(pOther);
    }
    if (row.nStoredPort)
    {
        EXPECT_EQ(dlg.Profile().GetProfileInt(CProfile::kSection, CProfile::kLptPort, 0), row.nStoredPort);
        ClickAt(dlg, CentreIn(dlg, *dlg.GetDlgItem(Dlg::IDC_ERASE)));
        EXPECT_EQ(dlg.m_progress.GetWindowText(), "Erase Ok");
        constexpr int kBases[] = {0x378, 0x278, 0x3BC};
        EXPECT_EQ(dlg.Session().LptPortInUse().GetBaseAddress(), kBases[row.nStoredPort - 1]);
    }
}

constexpr const char* kNoFuse = "Error!,please enter 2 digits hexadecimal number.";

INSTANTIATE_TEST_SUITE_P(
    MainWindow, ClickTest,
    ::testing::Values(ClickRow{Dlg::IDC_ERASE, "Erase", "Erase Ok", nullptr, 0, nullptr, nullptr},
                      ClickRow{Dlg::IDC_BLANK, "Blank", "Blank Ok", nullptr, 0, nullptr, nullptr},
                      ClickRow{Dlg::IDC_PROGRAM, "Program", nullptr,
                               "Error! Please open a Hex File before writing memory.", 0, nullptr, nullptr},
                      ClickRow{Dlg::IDC_VERIFY, "Verify", nullptr,
                               "Error! Please open a Hex File before verifying memory.", 0, nullptr, nullptr},
                      ClickRow{Dlg::IDC_AUTO, "Auto", nullptr, "Please open a Hex File before writing memory.", 0,
                               nullptr, nullptr},
                      ClickRow{Dlg::IDC_LOCK1, "Lock1", nullptr, nullptr, 0, nullptr, nullptr},
                      ClickRow{Dlg::IDC_LOCK2, "Lock2", nullptr, nullptr, 0, nullptr, nullptr},
                      ClickRow{Dlg::IDC_LOCKBIT, "LockBit", nullptr, "No select Lock bit", 0, nullptr, nullptr},
                      ClickRow{Dlg::IDC_LPT1, "Lpt1", nullptr, nullptr, 1, nullptr, nullptr},
                      ClickRow{Dlg::IDC_LPT2, "Lpt2", nullptr, nullptr, 2, nullptr, nullptr},
                      ClickRow{Dlg::IDC_LPT3, "Lpt3", nullptr, nullptr, 3, nullptr, nullptr},
                      ClickRow{Dlg::IDC_OPENHEX, "OpenHex", "Load Hex File Ok", nullptr, 0, nullptr, nullptr},
                      ClickRow{Dlg::IDC_DELAYBIT, "DelayBit", nullptr, nullptr, 0, "7", "7"},
                      ClickRow{Dlg::IDC_DELAYBYTE, "DelayByte", nullptr, nullptr, 0, "9", "9"},
                      ClickRow{Dlg::IDC_FUSELOWBITS, "FuseLowBits", nullptr, kNoFuse, 0, nullptr, nullptr},
                      ClickRow{Dlg::IDC_FUSELOW, "FuseLow", nullptr, nullptr, 0, "e4", "E4"},
                      ClickRow{Dlg::IDC_FUSEHIGHBITS, "FuseHighBits", nullptr, kNoFuse, 0, nullptr, nullptr},
                      ClickRow{Dlg::IDC_FUSEHIGH, "FuseHigh", nullptr, nullptr, 0, "fa", "FA"}),
    [](const ::testing::TestParamInfo<ClickRow>& info) { return std::string(info.param.pszName); });

using KeyboardTest = DialogFixture;

int IdOf(const Dlg& dlg, const QWidget* pWidget)
{
    for (int nId = Dlg::IDC_ERASE; nId <= Dlg::IDC_COPYLOG; ++nId)
        if (dlg.GetDlgItem(nId) == pWidget)
            return nId;
    return 0;
}

std::vector<int> Walk(Dlg& dlg, Qt::KeyboardModifiers modifiers, std::size_t nSteps)
{
    std::vector<int> ids;
    for (std::size_t i = 0; i < nSteps; ++i)
    {
        Press(dlg, Qt::Key_Tab, modifiers);
        ids.push_back(IdOf(dlg, QApplication::focusWidget()));
    }
    return ids;
}

TEST_F(KeyboardTest, TabWalksTheTabStopsInTemplateOrderEnteringARadioGroupAtItsCheckedButton)
{
    WriteProfile("[KORVEXBURNER]\nLPT PORT=2\nDELAY BIT=1\nDELAY BYTE=1\n");
    Dlg& dlg = Open();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    ASSERT_EQ(QApplication::focusWidget(), dlg.GetDlgItem(Dlg::IDC_ERASE));

    // No Lock radio is checked, so that group has no stop; the port group's is Lpt2.
    const std::vector<int> forward = {
        Dlg::IDC_BLANK,     Dlg::IDC_PROGRAM,    Dlg::IDC_VERIFY,       Dlg::IDC_AUTO,     Dlg::IDC_LOCKBIT,
        Dlg::IDC_LPT2,      Dlg::IDC_OPENHEX,    Dlg::IDC_DELAYBIT,     Dlg::IDC_DELAYBYTE, Dlg::IDC_FUSELOWBITS,
        Dlg::IDC_FUSELOW,   Dlg::IDC_FUSEHIGHBITS, Dlg::IDC_FUSEHIGH,   Dlg::IDC_DETECT, Dlg::IDC_READFLASH,
        Dlg::IDC_SHOWLOG,   Dlg::IDC_ROWPART,    Dlg::IDC_ROWPORT,      Dlg::IDC_ROWCABLE, Dlg::IDC_ROWTIMING,
        Dlg::IDC_ROWFILE,   Dlg::IDC_LOG,        Dlg::IDC_COPYLOG,      Dlg::IDC_ERASE};
    EXPECT_EQ(Walk(dlg, Qt::NoModifier, forward.size()), forward);
    std::vector<int> backward(forward.rbegin() + 1, forward.rend());
    backward.push_back(Dlg::IDC_ERASE);
    EXPECT_EQ(Walk(dlg, Qt::ShiftModifier, backward.size()), backward);

    // A checked Lock radio becomes its group's stop.
    ClickAt(dlg, CentreIn(dlg, *dlg.GetDlgItem(Dlg::IDC_LOCK2)));
    ClickAt(dlg, CentreIn(dlg, *dlg.GetDlgItem(Dlg::IDC_AUTO)));
    EXPECT_EQ(Walk(dlg, Qt::NoModifier, 2), (std::vector<int>{Dlg::IDC_LOCK2, Dlg::IDC_LOCKBIT}));
    // Tab does not change which radio is checked.
    EXPECT_TRUE(dlg.IsLock2Checked());
    EXPECT_EQ(dlg.Profile().GetProfileInt(CProfile::kSection, CProfile::kLptPort, 0), 2);
}

TEST_F(KeyboardTest, ArrowKeysMoveWithinTheGroupAndCheckTheRadioTheyReach)
{
    WriteProfile("[KORVEXBURNER]\nLPT PORT=1\nDELAY BIT=1\nDELAY BYTE=1\n");
    Dlg& dlg = Open();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    const auto arrow = [&dlg](Qt::Key key) {
        Press(dlg, key);
        return IdOf(dlg, QApplication::focusWidget());
    };
    const auto storedPort = [&dlg] { return dlg.Profile().GetProfileInt(CProfile::kSection, CProfile::kLptPort, 0); };

    // The push buttons of the first group, wrapping round.
    EXPECT_EQ(arrow(Qt::Key_Down), Dlg::IDC_BLANK);
    EXPECT_EQ(arrow(Qt::Key_Up), Dlg::IDC_ERASE);
    EXPECT_EQ(arrow(Qt::Key_Up), Dlg::IDC_AUTO);

    // Into the port group with Tab, then down through it: each radio reached is
    // checked and stored. The group runs on to "Open Hex File", as the template's
    // group marks say, and wraps round to Lpt1.
    Walk(dlg, Qt::NoModifier, 2);
    ASSERT_EQ(IdOf(dlg, QApplication::focusWidget()), Dlg::IDC_LPT1);
    EXPECT_EQ(arrow(Qt::Key_Down), Dlg::IDC_LPT2);
    EXPECT_EQ(storedPort(), 2);
    EXPECT_EQ(arrow(Qt::Key_Right), Dlg::IDC_LPT3);
    EXPECT_EQ(storedPort(), 3);
    EXPECT_EQ(arrow(Qt::Key_Down), Dlg::IDC_OPENHEX);
    EXPECT_TRUE(m_messages.empty());
    EXPECT_TRUE(dlg.m_progress.GetWindowText().isEmpty());  // reaching a push button does not press it
    EXPECT_EQ(arrow(Qt::Key_Down), Dlg::IDC_LPT1);
    EXPECT_EQ(storedPort(), 1);
    EXPECT_EQ(arrow(Qt::Key_Left), Dlg::IDC_OPENHEX);
    EXPECT_EQ(arrow(Qt::Key_Up), Dlg::IDC_LPT3);
    EXPECT_EQ(storedPort(), 3);
    EXPECT_TRUE(dlg.m_btnLpt3.isChecked());
    EXPECT_FALSE(dlg.m_btnLpt1.isChecked());

    // In an edit the arrows move the cursor.
    ClickAt(dlg, CentreIn(dlg, *dlg.GetDlgItem(Dlg::IDC_DELAYBIT)));
    EXPECT_EQ(arrow(Qt::Key_Down), Dlg::IDC_DELAYBIT);
}

// A dialog whose texts carry mnemonics, as a template may give them.
class CMnemonicDlg : public CTemplateDialog
{
public:
    enum
    {
        IDC_NAME = 10,
        IDC_GO = 11,
        IDC_ONE = 12,
        IDC_TWO = 13,
        IDC_PLAIN = 14,
    };

    CMnemonicDlg()
    {
        using namespace DialogStyle;
        static constexpr CDialogItem kItems[] = {
            {IDC_STATIC, EControl::Static, "&Name", 5, 5, 40, 8, kGroup},
            {IDC_NAME, EControl::Edit, "", 50, 5, 40, 12, kBorder | kTabStop},
            {IDC_GO, EControl::PushButton, "&Go", 5, 20, 40, 14, kTabStop},
            {IDC_STATIC, EControl::GroupBox, "&Pick", 2, 35, 60, 30, 0},
            {IDC_ONE, EControl::AutoRadio, "&One", 5, 43, 40, 10, kGroup | kTabStop},
            {IDC_TWO, EControl::AutoRadio, "T&wo", 5, 53, 40, 10, 0},
            {IDC_PLAIN, EControl::Static, "Salt & Pepper", 5, 68, 60, 8, kGroup | kNoPrefix},
        };
        static constexpr CDialogTemplate kTemplate{"Mnemonics", 100, 80, kItems};
        CreateFromTemplate(kTemplate);
    }
};

TEST(MnemonicTest, AltWithTheMarkedLetterFocusesOrClicksItsControl)
{
    CMnemonicDlg dlg;
    int nClicks = 0;
    QObject::connect(static_cast<QPushButton*>(dlg.GetDlgItem(CMnemonicDlg::IDC_GO)), &QPushButton::clicked,
                     [&nClicks] { ++nClicks; });
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    auto* pOne = static_cast<QRadioButton*>(dlg.GetDlgItem(CMnemonicDlg::IDC_ONE));
    auto* pTwo = static_cast<QRadioButton*>(dlg.GetDlgItem(CMnemonicDlg::IDC_TWO));

    // A static text's or group box's letter leads to the tab stop after it, and
    // a radio button reached from the keyboard checks itself.
    Press(dlg, Qt::Key_N, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), dlg.GetDlgItem(CMnemonicDlg::IDC_NAME));
    Press(dlg, Qt::Key_G, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&nClicks] { return nClicks == 1; }, 2000));
    Press(dlg, Qt::Key_P, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), pOne);
    EXPECT_TRUE(pOne->isChecked());
    Press(dlg, Qt::Key_W, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([pTwo] { return pTwo->isChecked(); }, 2000));
    EXPECT_EQ(QApplication::focusWidget(), pTwo);
    // Without Alt a letter is only a letter.
    Press(dlg, Qt::Key_O);
    EXPECT_TRUE(pTwo->isChecked());

    // A text marked to show its '&' has no mnemonic.
    auto* pPlain = qobject_cast<QLabel*>(dlg.Items().back());
    ASSERT_NE(pPlain, nullptr);
    EXPECT_EQ(pPlain->text(), "Salt & Pepper");
    EXPECT_EQ(pPlain->buddy(), nullptr);
}

struct SmallDialogClose
{
    const char* pszName;
    std::function<std::unique_ptr<CTemplateDialog>()> fnCreate;
    bool bByClick;  // else by Enter
};

void PrintTo(const SmallDialogClose& close, std::ostream* pStream)
{
    *pStream << close.pszName;
}

class SmallDialogCloseTest : public ::testing::TestWithParam<SmallDialogClose>
{
};

TEST_P(SmallDialogCloseTest, OkTakesTheFocusAndClosesTheDialog)
{
    const SmallDialogClose& param = GetParam();
    std::unique_ptr<CTemplateDialog> pDialog = param.fnCreate();
    CTemplateDialog& dialog = *pDialog;
    QWidget& ok = *dialog.GetDlgItem(IDOK);
    std::string strCover = "not shown";
    QWidget* pFocus = nullptr;
    QWidget* pFocusAfterTab = nullptr;
    QTimer::singleShot(0, &dialog, [&] {
        if (!QTest::qWaitForWindowActive(&dialog))
            return;
        strCover = CoverOf(dialog, ok);
        pFocus = QApplication::focusWidget();
        Press(dialog, Qt::Key_Tab);  // the only tab stop
        pFocusAfterTab = QApplication::focusWidget();
        if (param.bByClick)
            ClickAt(dialog, CentreIn(dialog, ok));
        else
            Press(dialog, Qt::Key_Return);
    });
    // Should neither close it, the test still ends.
    QTimer::singleShot(5000, &dialog, [&dialog] { dialog.done(-1); });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_EQ(strCover, "") << "OK is covered";
    EXPECT_EQ(pFocus, &ok) << Describe(pFocus);
    EXPECT_EQ(pFocusAfterTab, &ok) << Describe(pFocusAfterTab);
}

INSTANTIATE_TEST_SUITE_P(
    Dialogs, SmallDialogCloseTest,
    ::testing::Values(SmallDialogClose{"AboutByClick", [] { return std::make_unique<CAboutDlg>(); }, true},
                      SmallDialogClose{"AboutByEnter", [] { return std::make_unique<CAboutDlg>(); }, false},
                      SmallDialogClose{"FirstRunByClick", [] { return std::make_unique<CLptPort>(); }, true},
                      SmallDialogClose{"FirstRunByEnter", [] { return std::make_unique<CLptPort>(); }, false}),
    [](const ::testing::TestParamInfo<SmallDialogClose>& info) { return std::string(info.param.pszName); });
// The extended fuse row is there only for a part that has the fuse: typed into
// and clicked as the other fuse rows are, with the same entry checks, and gone
// again (out of the tab order too) when the context menu picks the ATmega163.
TEST_F(KeyboardTest, ExtendedFuseRowWritesThePartsExtendedFuseAndLeavesWithThePart)
{
    m_environment.Set("KORVEXBURNER_SIM_PART", "ATmega328P");
    WriteProfile("[KORVEXBURNER]\nLPT PORT=1\nDELAY BIT=1\nDELAY BYTE=1\nPART=ATmega328P\n");
    Dlg& dlg = Open();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    dlg.Burner().Link().m_nDelayBit = 0;
    QWidget* pButton = dlg.GetDlgItem(Dlg::IDC_FUSEEXTBITS);
    QWidget* pEdit = dlg.GetDlgItem(Dlg::IDC_FUSEEXT);
    ASSERT_TRUE(pButton && pEdit);
    ASSERT_TRUE(pButton->isVisible() && pEdit->isVisible());
    for (const int nId : {Dlg::IDC_FUSELOWBITS, Dlg::IDC_FUSELOW, Dlg::IDC_FUSEHIGHBITS, Dlg::IDC_FUSEHIGH,
                          Dlg::IDC_FUSEEXTBITS, Dlg::IDC_FUSEEXT})
        EXPECT_EQ(CoverOf(dlg, *dlg.GetDlgItem(nId)), "") << nId;

    // Tab runs on from the high fuse into the extended row.
    ClickAt(dlg, CentreIn(dlg, *dlg.GetDlgItem(Dlg::IDC_FUSEHIGH)));
    EXPECT_EQ(Walk(dlg, Qt::NoModifier, 3),
              (std::vector<int>{Dlg::IDC_FUSEEXTBITS, Dlg::IDC_FUSEEXT, Dlg::IDC_DETECT}));

    // One digit is refused as in the other rows, and nothing is written.
    const std::uint8_t byFactory = dlg.SimulatedChip()->FuseExt();
    ClickAt(dlg, CentreIn(dlg, *pEdit));
    QTest::keyClicks(QApplication::focusWidget(), "5");
    ClickAt(dlg, CentreIn(dlg, *pButton));
    EXPECT_EQ(m_messages, std::vector<std::string>{"Error!,please enter 2 digits hexadecimal number."});
    EXPECT_EQ(dlg.SimulatedChip()->FuseExt(), byFactory);

    // Two digits go to the chip, which keeps only the bits the part uses.
    m_messages.clear();
    ClickAt(dlg, CentreIn(dlg, *pEdit));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(QApplication::focusWidget(), "05");
    EXPECT_EQ(static_cast<QLineEdit*>(pEdit)->text(), "05");
    ClickAt(dlg, CentreIn(dlg, *pButton));
    EXPECT_TRUE(m_messages.empty()) << m_messages.front();
    EXPECT_EQ(dlg.m_progress.GetWindowText(), "Write Fuse Extended Bits. Passed.");
    EXPECT_EQ(dlg.SimulatedChip()->FuseExt(), 0xFD);

    // Back to the ATmega163 with the context menu: the row is gone and the group as its template has it.
    EXPECT_TRUE(UseContextMenu(dlg, BlankPoint(), [](QMenu& menu) {
        if (QMenu* pParts = ClickInMenu(menu, "Part"))
            ClickPartInMenu(*pParts, "ATmega163");
    }));
    EXPECT_EQ(dlg.windowTitle(), "korvexburner - ATmega163 (simulated ATmega328P)");
    EXPECT_FALSE(pButton->isVisible());
    EXPECT_FALSE(pEdit->isVisible());
    EXPECT_EQ(dlg.GetDlgItem(Dlg::IDC_FUSELOW)->geometry(),
              MapDialogRect(QRect(195, 90, 20, 14), dlg.BaseUnits()));
    ClickAt(dlg, CentreIn(dlg, *dlg.GetDlgItem(Dlg::IDC_FUSEHIGH)));
    EXPECT_EQ(Walk(dlg, Qt::NoModifier, 1), std::vector<int>{Dlg::IDC_DETECT});
}

// The Part menu and each family's submenu fit a 1280x800 screen: a column of
// a hundred parts would not.
TEST_F(KeyboardTest, ThePartMenuAndEveryFamilyFitASmallScreen)
{
    WriteProfile("[KORVEXBURNER]\nLPT PORT=1\nPART=ATtiny2313\n");
    Dlg& dlg = Open();
    QMenu* pPartMenu = nullptr;
    for (QAction* pAction : dlg.actions())
        if (pAction->text() == "&Part")
            pPartMenu = pAction->menu();
    ASSERT_NE(pPartMenu, nullptr);
    std::vector<QMenu*> menus{pPartMenu};
    int nParts = 0;
    // A part that does not speak ISP says so in its entry.
    bool bCloneMarked = false;
    for (QAction* pFamily : pPartMenu->actions())
        if (pFamily->menu())
        {
            menus.push_back(pFamily->menu());
            nParts += static_cast<int>(pFamily->menu()->actions().size());
            for (QAction* pEntry : pFamily->menu()->actions())
                bCloneMarked = bCloneMarked || pEntry->text() == "LGT8F328P (bootloader only)";
        }
    EXPECT_EQ(nParts, static_cast<int>(std::size(kParts)));
    EXPECT_TRUE(bCloneMarked);
    // A menu's size hint stops at the screen (it scrolls beyond): the rows are
    // counted at the height of one instead.
    for (QMenu* pMenu : menus)
    {
        pMenu->ensurePolished();
        pMenu->adjustSize();
        const int nRow = pMenu->actionGeometry(pMenu->actions().front()).height();
        EXPECT_LE(nRow * static_cast<int>(pMenu->actions().size()), 800 - 40) << pMenu->title().toStdString();
        EXPECT_LE(pMenu->sizeHint().width(), 1280 / 2) << pMenu->title().toStdString();
    }
}

// A PART in the profile that names nothing: said once, the Part menu opens over
// the window, and every operation refuses without touching the chip (the menu
// opening again each time) until a part is picked from it.
TEST_F(KeyboardTest, APartTheProfileMisnamesIsAskedForAndNothingReachesTheChipMeanwhile)
{
    m_environment.Set("KORVEXBURNER_SIM_PART", "ATtiny2313");
    WriteProfile("[KORVEXBURNER]\nLPT PORT=1\nDELAY BIT=1\nDELAY BYTE=1\nPART=ATtiny231\n");
    m_strHexFile = KORVEX_FIXTURES_DIR "/part_blink_attiny2313.hex";
    Dlg& dlg = Open();
    dlg.Burner().Link().m_nDelayBit = 0;
    QMenu* pPartMenu = nullptr;
    for (QAction* pAction : dlg.actions())
        if (pAction->text() == "&Part")
            pPartMenu = pAction->menu();
    ASSERT_NE(pPartMenu, nullptr);
    const auto menuOpen = [pPartMenu] {
        return QTest::qWaitFor([pPartMenu] { return QApplication::activePopupWidget() == pPartMenu; });
    };
    const auto putMenuAside = [pPartMenu] {
        QTest::keyClick(pPartMenu->windowHandle(), Qt::Key_Escape);
        return QTest::qWaitFor([pPartMenu] { return !pPartMenu->isVisible(); });
    };

    EXPECT_EQ(m_messages,
              std::vector<std::string>{"PART \"ATtiny231\" in the [KORVEXBURNER] section of " + m_strProfile +
                                       " names no part: it takes " + PartNames() +
                                       ".\nNothing is done to the chip until you choose "
                                       "the part in the menu that opens now (it is also in the window's context "
                                       "menu)."});
    ASSERT_TRUE(menuOpen());
    // A submenu per family, each part in one of them; none is ticked.
    QMenu* pTinyFamily = nullptr;
    QAction* pTinyFamilyEntry = nullptr;
    for (QAction* pFamily : pPartMenu->actions())
    {
        EXPECT_FALSE(pFamily->isChecked()) << pFamily->text().toStdString();
        if (!pFamily->menu())
            continue;
        for (QAction* pEntry : pFamily->menu()->actions())
        {
            EXPECT_FALSE(pEntry->isChecked()) << pEntry->text().toStdString();
            if (pEntry->text() == "ATtiny2313")
            {
                pTinyFamily = pFamily->menu();
                pTinyFamilyEntry = pFamily;
            }
        }
    }
    ASSERT_NE(pTinyFamily, nullptr);
    // The menu came up before the window was first activated: the offscreen
    // platform gives the window no activation back when it closes, where a
    // window manager does.
    QTest::keyClick(pPartMenu->windowHandle(), Qt::Key_Escape);
    dlg.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    ASSERT_FALSE(pPartMenu->isVisible());

    // The form filled as for a real run: an image, a lock mode, a fuse entry.
    ClickAt(dlg, CentreIn(dlg, *dlg.GetDlgItem(Dlg::IDC_OPENHEX)));
    ClickAt(dlg, CentreIn(dlg, *dlg.GetDlgItem(Dlg::IDC_LOCK2)));
    for (const int nId : {Dlg::IDC_FUSELOW, Dlg::IDC_FUSEHIGH})
    {
        ClickAt(dlg, CentreIn(dlg, *dlg.GetDlgItem(nId)));
        QTest::keyClicks(QApplication::focusWidget(), "00");
    }
    ASSERT_EQ(dlg.m_progress.GetWindowText(), "Load Hex File Ok");
    m_messages.clear();

    const std::string strRefusal = "Error! No part is chosen: the profile names none. Choose the chip's part in the "
                                   "Part menu; nothing is done to the chip until then.";
    for (const int nId : {Dlg::IDC_ERASE, Dlg::IDC_BLANK, Dlg::IDC_PROGRAM, Dlg::IDC_VERIFY, Dlg::IDC_AUTO,
                          Dlg::IDC_LOCKBIT, Dlg::IDC_FUSELOWBITS, Dlg::IDC_FUSEHIGHBITS})
    {
        SCOPED_TRACE(Describe(dlg.GetDlgItem(nId)));
        m_messages.clear();
        ClickAt(dlg, CentreIn(dlg, *dlg.GetDlgItem(nId)));
        EXPECT_EQ(m_messages, std::vector<std::string>{strRefusal});
        ASSERT_TRUE(menuOpen());
        ASSERT_TRUE(putMenuAside());
    }
    EXPECT_TRUE(dlg.SimulatedChip()->Trace().empty());  // nothing reached the cable
    EXPECT_EQ(ReadProfile().find("PART=ATtiny231"), ReadProfile().find("PART="));

    // The part picked from the menu that a refusal opened: stored, and the chip programmed.
    m_messages.clear();
    ClickAt(dlg, CentreIn(dlg, *dlg.GetDlgItem(Dlg::IDC_PROGRAM)));
    ASSERT_TRUE(menuOpen());
    QAction* pTiny = nullptr;
    for (QAction* pEntry : pTinyFamily->actions())
        if (pEntry->text() == "ATtiny2313")
            pTiny = pEntry;
    ASSERT_NE(pTiny, nullptr);
    // The family's submenu opens from its entry, the part is picked in it.
    QTest::mouseClick(pPartMenu->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      pPartMenu->actionGeometry(pTinyFamilyEntry).center());
    ASSERT_TRUE(QTest::qWaitFor([pTinyFamily] { return pTinyFamily->isVisible(); }));
    QTest::mouseClick(pTinyFamily->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      pTinyFamily->actionGeometry(pTiny).center());
    ASSERT_TRUE(QTest::qWaitFor([pPartMenu] { return !pPartMenu->isVisible(); }));
    EXPECT_TRUE(pTiny->isChecked());
    EXPECT_NE(ReadProfile().find("PART=ATtiny2313\n"), std::string::npos) << ReadProfile();
    m_messages.clear();
    ClickAt(dlg, CentreIn(dlg, *dlg.GetDlgItem(Dlg::IDC_PROGRAM)));
    EXPECT_TRUE(m_messages.empty()) << m_messages.front();
    EXPECT_EQ(dlg.m_progress.GetWindowText(), "Program Flash Ok");
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    ASSERT_GE(dlg.SimulatedChip()->Trace().size(), 4u);
    EXPECT_EQ(dlg.SimulatedChip()->Trace()[3].abyReceived, (std::array<std::uint8_t, 4>{0x30, 0x00, 0x02, 0x00}));
}

TEST_F(KeyboardTest, TheAtmega163WindowHasNoExtendedFuseRow)
{
    WriteProfile("[KORVEXBURNER]\nLPT PORT=1\nDELAY BIT=1\nDELAY BYTE=1\n");
    Dlg& dlg = Open();
    const QWidget* pButton = dlg.GetDlgItem(Dlg::IDC_FUSEEXTBITS);
    const QWidget* pEdit = dlg.GetDlgItem(Dlg::IDC_FUSEEXT);
    EXPECT_FALSE(pButton && pButton->isVisible());
    EXPECT_FALSE(pEdit && pEdit->isVisible());
    // The template's items come first, in its order.
    for (std::size_t i = 0; i < Dlg::Template().items.size(); ++i)
    {
        if (Dlg::Template().items[i].nId != IDC_STATIC)
        {
            EXPECT_EQ(dlg.Items()[i], dlg.GetDlgItem(Dlg::Template().items[i].nId));
        }
    }
}

// A fuse value that stops the chip answering asks first, in a box of its own
// that names the bit and what follows: Enter there means No and nothing is
// written; a click on Yes writes it, and the simulated chip falls silent.
TEST_F(KeyboardTest, ADangerousFuseValueAsksAndEnterMeansNo)
{
    WriteProfile("[KORVEXBURNER]\nLPT PORT=1\nDELAY BIT=1\nDELAY BYTE=1\n");
    Dlg& dlg = Open();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    dlg.Burner().Link().m_nDelayBit = 0;
    // The box runs modally, as it does for a person; the answer comes as the
    // person gives it, once it is up: a key to the focused button, or a click
    // at the Yes button's place in the box's own window.
    std::function<void(QMessageBox&)> fnAnswer;
    std::vector<QString> asked;
    dlg.SetModalHook([&](QDialog& dialog) {
        auto* pBox = qobject_cast<QMessageBox*>(&dialog);
        ASSERT_NE(pBox, nullptr);
        asked.push_back(pBox->text());
        QTimer::singleShot(0, pBox, [&fnAnswer, pBox] {
            if (QTest::qWaitForWindowExposed(pBox) && QTest::qWaitFor([pBox] { return pBox->focusWidget(); }))
                fnAnswer(*pBox);
        });
        // A box nobody answered is closed, so that the test ends.
        QTimer::singleShot(5000, pBox, [pBox] {
            ADD_FAILURE() << "the box was not answered";
            pBox->done(QMessageBox::No);
        });
        dialog.exec();
    });
    const std::uint8_t byFactory = dlg.SimulatedChip()->FuseLow();
    ClickAt(dlg, CentreIn(dlg, *dlg.GetDlgItem(Dlg::IDC_FUSELOW)));
    QTest::keyClicks(QApplication::focusWidget(), "f0");

    fnAnswer = [](QMessageBox& box) {
        EXPECT_EQ(box.focusWidget(), box.button(QMessageBox::No));
        Press(box, Qt::Key_Return);
    };
    ClickAt(dlg, CentreIn(dlg, *dlg.GetDlgItem(Dlg::IDC_FUSELOWBITS)));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].contains("CKSEL3..0=0000")) << asked[0].toStdString();
    EXPECT_TRUE(asked[0].contains("external clock")) << asked[0].toStdString();
    EXPECT_TRUE(asked[0].endsWith("Write it anyway?")) << asked[0].toStdString();
    EXPECT_EQ(dlg.m_progress.GetWindowText(), "Write Fuse Low Bits. Error!.");
    EXPECT_EQ(dlg.SimulatedChip()->FuseLow(), byFactory);
    EXPECT_TRUE(m_messages.empty()) << m_messages.front();

    // Escape is No as well.
    fnAnswer = [](QMessageBox& box) { Press(box, Qt::Key_Escape); };
    ClickAt(dlg, CentreIn(dlg, *dlg.GetDlgItem(Dlg::IDC_FUSELOWBITS)));
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_EQ(dlg.SimulatedChip()->FuseLow(), byFactory);

    // Yes, clicked: written, read back, and the chip answers no more.
    fnAnswer = [](QMessageBox& box) {
        QAbstractButton* pYes = box.button(QMessageBox::Yes);
        ClickAt(box, CentreIn(box, *pYes));
    };
    ClickAt(dlg, CentreIn(dlg, *dlg.GetDlgItem(Dlg::IDC_FUSELOWBITS)));
    EXPECT_EQ(asked.size(), 3u);
    EXPECT_EQ(dlg.m_progress.GetWindowText(), "Write Fuse Low Bits. Passed.");
    EXPECT_EQ(dlg.SimulatedChip()->FuseLow(), 0xF0);
    ClickAt(dlg, CentreIn(dlg, *dlg.GetDlgItem(Dlg::IDC_ERASE)));
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_TRUE(m_messages[0].starts_with("Error! Please check your CPU")) << m_messages[0];
}

// A fuse that changes while an operation runs is said in a message box, with both values.
TEST_F(KeyboardTest, AFuseThatChangesUnderAnOperationIsSaid)
{
    WriteProfile("[KORVEXBURNER]\nLPT PORT=1\nDELAY BIT=1\nDELAY BYTE=1\n");
    Dlg& dlg = Open();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    dlg.Burner().Link().m_nDelayBit = 0;
    // After Programming Enable, the signature and the two fuse reads.
    dlg.SimulatedChip()->ChangeFuseAfter(6, 0, 0xF4);
    ClickAt(dlg, CentreIn(dlg, *dlg.GetDlgItem(Dlg::IDC_ERASE)));
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages[0], "Error! The fuses of the ATmega163 changed without being written: the low fuse read F2 "
                             "when the operation began and F4 now. This is a fault of the cable or the power supply. "
                             "Nothing was written back: check them, and write the values the chip needs yourself.");
    EXPECT_EQ(dlg.m_progress.GetWindowText(), "Fuses Changed!");
    EXPECT_EQ(dlg.SimulatedChip()->FuseLow(), 0xF4);
}

}  // namespace
