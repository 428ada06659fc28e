#include "GuiFixture.h"

#include "SerialLink.h"
#include "SimulatedChip.h"
#include "TestNames.h"

#include <QApplication>
#include <QTimer>

#include <functional>

namespace
{
using Dlg = CKorvexburnerDlg;

constexpr const char* kCloseWhenDone = "The operation is still running. korvexburner closes when it ends.";

// Every control a person can click or type into.
constexpr int kControls[] = {Dlg::IDC_ERASE,    Dlg::IDC_BLANK,       Dlg::IDC_PROGRAM,    Dlg::IDC_VERIFY,
                             Dlg::IDC_AUTO,     Dlg::IDC_LOCK1,       Dlg::IDC_LOCK2,      Dlg::IDC_LOCKBIT,
                             Dlg::IDC_LPT1,     Dlg::IDC_LPT2,        Dlg::IDC_LPT3,       Dlg::IDC_OPENHEX,
                             Dlg::IDC_DELAYBIT, Dlg::IDC_DELAYBYTE,   Dlg::IDC_FUSELOWBITS, Dlg::IDC_FUSELOW,
                             Dlg::IDC_FUSEHIGHBITS, Dlg::IDC_FUSEHIGH, Dlg::IDC_DETECT, Dlg::IDC_READFLASH,
                             Dlg::IDC_SHOWLOG, Dlg::IDC_ROWPART, Dlg::IDC_ROWPORT, Dlg::IDC_ROWCABLE,
                             Dlg::IDC_ROWTIMING, Dlg::IDC_ROWFILE, Dlg::IDC_COPYLOG};

// The window on LPT1 with a new simulated chip, no bit delay, the waits on the
// virtual clock; and a way to act as the person at the window while an
// operation runs.
class OperationWindowTest : public DialogFixture
{
protected:
    Dlg& OpenOnLpt1()
    {
        WriteProfile("[KORVEXBURNER]\nLPT PORT=1\nDELAY BIT=1\nDELAY BYTE=1\n");
        Dlg& dlg = Open();
        dlg.Burner().Link().m_nDelayBit = 0;
        return dlg;
    }

    // A click where the control lies, at the top-level window, so that Qt
    // finds what is under the pointer.
    void ClickAt(int nId, Qt::MouseButton button = Qt::LeftButton) const
    {
        QWidget* pControl = m_pDlg->GetDlgItem(nId);
        QTest::mouseClick(m_pDlg->windowHandle(), button, Qt::NoModifier,
                          pControl->mapTo(m_pDlg.get(), pControl->rect().center()));
    }

    // Keys as the window receives them: to whatever has the focus, or the window itself.
    void TypeAtWindow(const char* pszText) const
    {
        for (const char* p = pszText; *p; ++p)
            QTest::keyClick(m_pDlg->windowHandle(), *p);
    }

    // fnMeanwhile runs the first time the operation lets the window's events
    // in; the operation is started by fnStart. Returns whether fnMeanwhile ran
    // while the operation was running.
    bool WhileRunning(const std::function<void()>& fnStart, const std::function<void()>& fnMeanwhile)
    {
        bool bRan = false;
        bool bDuring = false;
        QTimer::singleShot(0, m_pDlg.get(), [&] {
            bRan = true;
            bDuring = m_pDlg->IsBusy();
            fnMeanwhile();
        });
        fnStart();
        // Whatever input may still be queued gets its chance to run, for a bounded time.
        QTest::qWait(50);
        EXPECT_TRUE(bRan);
        return bDuring;
    }

    std::vector<int> DisabledControls() const
    {
        std::vector<int> ids;
        for (const int nId : kControls)
            if (!m_pDlg->GetDlgItem(nId)->isEnabled())
                ids.push_back(nId);
        return ids;
    }

    void LoadImage()
    {
        m_strHexFile = KORVEX_FIXTURES_DIR "/uart_table.hex";
        ClickAt(Dlg::IDC_OPENHEX);
        ASSERT_EQ(m_pDlg->m_progress.GetWindowText(), "Load Hex File Ok");
    }
};

TEST_F(OperationWindowTest, ClickOnLockBitDuringBlankIsDroppedNotRunAfterwards)
{
    Dlg& dlg = OpenOnLpt1();
    ClickAt(Dlg::IDC_LOCK1);
    ASSERT_TRUE(Button(Dlg::IDC_LOCK1)->isChecked());
    dlg.SimulatedChip()->ClearTrace();

    const bool bDuring = WhileRunning([&] { ClickAt(Dlg::IDC_BLANK); }, [&] { ClickAt(Dlg::IDC_LOCKBIT); });

    EXPECT_TRUE(bDuring);
    EXPECT_EQ(dlg.m_progress.GetWindowText(), "Blank Ok");
    EXPECT_EQ(dlg.SimulatedChip()->LockByte(), 0xFF);
    EXPECT_TRUE(m_messages.empty());
    // The lock write never reached the cable, even as an attempt.
    for (const auto& entry : dlg.SimulatedChip()->Trace())
        ASSERT_FALSE(entry.abyReceived[0] == Isp::WriteLock1[0] && entry.abyReceived[1] == Isp::WriteLock1[1])
            << "a lock write was sent";
}

struct StartKind
{
    const char* pszName;
    int nId;         // the button that starts the operation and has the focus afterwards
    bool bKeyboard;  // Enter on the focused button instead of a click
};

void PrintTo(const StartKind& start, std::ostream* pStream)
{
    *pStream << start.pszName;
}

class ControlStateTest : public OperationWindowTest, public ::testing::WithParamInterface<StartKind>
{
};

TEST_P(ControlStateTest, ControlsAreDisabledForTheOperationAndComeBackWithTheFocus)
{
    const StartKind& start = GetParam();
    Dlg& dlg = OpenOnLpt1();
    m_strHexFile = KORVEX_FIXTURES_DIR "/uart_table.hex";
    EXPECT_TRUE(DisabledControls().empty());
    const Qt::ContextMenuPolicy policy = dlg.contextMenuPolicy();

    std::vector<int> disabledMeanwhile;
    bool bProgressEnabled = false;
    bool bWaitCursor = false;
    Qt::ContextMenuPolicy policyMeanwhile = policy;
    bool bMenuMeanwhile = true;
    const auto fnStart = [&] {
        if (start.bKeyboard)
        {
            dlg.GetDlgItem(start.nId)->setFocus();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        }
        else
        {
            ClickAt(start.nId);
        }
    };
    const bool bDuring = WhileRunning(fnStart, [&] {
        disabledMeanwhile = DisabledControls();
        bProgressEnabled = dlg.m_progress.isEnabled();
        bWaitCursor = dlg.cursor().shape() == Qt::WaitCursor;
        policyMeanwhile = dlg.contextMenuPolicy();
        // A right click brings no context menu up (one that did is closed again).
        bMenuMeanwhile = UseContextMenu(dlg, BlankPoint(), [](QMenu& menu) { TypeInMenu(menu, Qt::Key_Escape); });
        // Keys made meanwhile go nowhere: not into an edit, not to the About box
        // (F1), not to the OK command (Enter).
        TypeAtWindow("e4");
        QTest::keyClick(dlg.windowHandle(), Qt::Key_F1);
        QTest::keyClick(dlg.windowHandle(), Qt::Key_Return);
        ClickAt(Dlg::IDC_FUSELOW);
        TypeAtWindow("b1");
    });

    ASSERT_TRUE(bDuring);
    EXPECT_EQ(disabledMeanwhile, std::vector<int>(std::begin(kControls), std::end(kControls)));
    EXPECT_TRUE(bProgressEnabled);  // the bar keeps its colours
    EXPECT_TRUE(bWaitCursor);
    EXPECT_EQ(policyMeanwhile, Qt::PreventContextMenu);
    EXPECT_FALSE(bMenuMeanwhile);

    EXPECT_TRUE(DisabledControls().empty());
    EXPECT_EQ(dlg.focusWidget(), dlg.GetDlgItem(start.nId));
    EXPECT_NE(dlg.cursor().shape(), Qt::WaitCursor);
    EXPECT_EQ(dlg.contextMenuPolicy(), policy);
    EXPECT_TRUE(Edit(Dlg::IDC_FUSELOW)->text().isEmpty());
    EXPECT_TRUE(m_modals.empty());
    EXPECT_TRUE(m_messages.empty());
    EXPECT_TRUE(dlg.isVisible());
}

INSTANTIATE_TEST_SUITE_P(Starts, ControlStateTest,
                         ::testing::Values(StartKind{"click on Blank", Dlg::IDC_BLANK, false},
                                           StartKind{"Enter on Erase", Dlg::IDC_ERASE, true},
                                           StartKind{"click on Open Hex File", Dlg::IDC_OPENHEX, false}),
                         [](const auto& info) { return NamePart(info.param.pszName); });

TEST_F(OperationWindowTest, RefusedFormInsideAnOperationStillPutsTheFocusOnTheEntry)
{
    Dlg& dlg = OpenOnLpt1();
    QLineEdit* pBit = Edit(Dlg::IDC_DELAYBIT);
    pBit->setText("0");  // refused by its change handler, and left as typed
    m_messages.clear();

    // The bar moves before the form is read, so the window is already held still.
    ClickAt(Dlg::IDC_FUSELOWBITS);

    EXPECT_EQ(m_messages, (std::vector<std::string>{"Please enter an integer between 1 and 10.",
                                                    "Error!,please enter 2 digits hexadecimal number."}));
    EXPECT_EQ(dlg.focusWidget(), pBit);
    EXPECT_EQ(pBit->selectedText(), "0");
    EXPECT_TRUE(DisabledControls().empty());
}

struct CloseKind
{
    const char* pszName;
    std::function<void(Dlg&)> fnClose;
};

void PrintTo(const CloseKind& close, std::ostream* pStream)
{
    *pStream << close.pszName;
}

class CloseDuringOperationTest : public OperationWindowTest, public ::testing::WithParamInterface<CloseKind>
{
};

TEST_P(CloseDuringOperationTest, OperationCompletesThenTheWindowCloses)
{
    Dlg& dlg = OpenOnLpt1();
    LoadImage();
    const std::vector<std::uint8_t> image = [] {
        std::ifstream file(KORVEX_FIXTURES_DIR "/uart_table.bin", std::ios::binary);
        return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }();
    ASSERT_FALSE(image.empty()) << "fixture missing";

    bool bVisibleMeanwhile = false;
    const bool bDuring = WhileRunning([&] { ClickAt(Dlg::IDC_AUTO); },
                                      [&] {
                                          // Asked twice: said once.
                                          GetParam().fnClose(dlg);
                                          GetParam().fnClose(dlg);
                                          bVisibleMeanwhile = dlg.isVisible();
                                      });

    EXPECT_TRUE(bDuring);
    EXPECT_TRUE(bVisibleMeanwhile);
    EXPECT_EQ(m_messages, std::vector<std::string>{kCloseWhenDone});
    EXPECT_EQ(dlg.m_progress.GetWindowText(), "Verfify Ok");
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    // Released and saved while the window object still lives.
    EXPECT_FALSE(dlg.SimulatedChip()->ProgrammingEnabled());
    CSimulatedChip saved;
    std::string strError;
    ASSERT_TRUE(saved.LoadFile((m_dir / "atmega163.bin").string(), strError)) << strError;
    EXPECT_TRUE(std::equal(image.begin(), image.end(), saved.Flash().begin()));
}

INSTANTIATE_TEST_SUITE_P(
    Closes, CloseDuringOperationTest,
    ::testing::Values(CloseKind{"title-bar close", [](Dlg& dlg) { dlg.windowHandle()->close(); }},
                      CloseKind{"Esc", [](Dlg& dlg) { QTest::keyClick(dlg.windowHandle(), Qt::Key_Escape); }}),
    [](const auto& info) { return NamePart(info.param.pszName); });

// Counts the paints a widget gets.
class PaintCounter : public QObject
{
public:
    int m_nPaints = 0;

protected:
    bool eventFilter(QObject*, QEvent* pEvent) override
    {
        if (pEvent->type() == QEvent::Paint)
            ++m_nPaints;
        return false;
    }
};

TEST_F(OperationWindowTest, BarRepaintsOnlyWhenItsLengthChangesWhileTheWindowIsPumped)
{
    Dlg& dlg = OpenOnLpt1();
    LoadImage();
    QTest::qWait(50);
    PaintCounter counter;
    dlg.m_progress.installEventFilter(&counter);

    ClickAt(Dlg::IDC_AUTO);

    ASSERT_EQ(dlg.m_progress.GetWindowText(), "Verfify Ok");
    // Erase goes to 0 and to full; blank check, program and verify each sweep
    // every length from 0 to the full width; the last text may add one paint
    // after the operation. Status texts drawn at the pumps would come on top.
    const int nWidth = dlg.m_progress.contentsRect().width();
    EXPECT_LE(counter.m_nPaints, 2 + 3 * (nWidth + 1) + 1);
}

TEST_F(OperationWindowTest, CloseWithoutAnOperationStillEndsAtOnce)
{
    Dlg& dlg = OpenOnLpt1();
    dlg.windowHandle()->close();
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_TRUE(m_messages.empty());
}
}  // namespace
