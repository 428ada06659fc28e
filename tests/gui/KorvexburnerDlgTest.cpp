#include "ParallelPort.h"
#include "FifoWatchdog.h"
#include "GuiFixture.h"

#include "SimulatedChip.h"
#include "TestNames.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QDialog>
#include <QLineEdit>

#include <fstream>
#include <functional>
#include <iterator>
#include <sys/stat.h>

namespace
{
using Dlg = CKorvexburnerDlg;

constexpr const char* kPositiveInteger = "Please enter a positive integer.";
constexpr const char* kBetween = "Please enter an integer between 1 and 10.";
const QString kFirstRun = QStringLiteral("First Run KORVEXBURNER");
const QString kAbout = QStringLiteral("About korvexburner");
constexpr int kRadios[] = {Dlg::IDC_LOCK1, Dlg::IDC_LOCK2, Dlg::IDC_LPT1, Dlg::IDC_LPT2, Dlg::IDC_LPT3};

using DlgTest = DialogFixture;

std::vector<int> CheckedRadios(const Dlg& dlg)
{
    std::vector<int> ids;
    for (const int nId : kRadios)
        if (static_cast<QAbstractButton*>(dlg.GetDlgItem(nId))->isChecked())
            ids.push_back(nId);
    return ids;
}

TEST_F(DlgTest, FirstStartWithoutProfileAsksForAPortAndStoresOnlyTheDelays)
{
    Dlg& dlg = Open();
    EXPECT_EQ(m_modals, std::vector<QString>{kFirstRun});
    EXPECT_EQ(m_visibleAtModal, std::vector<bool>{false});  // before the main window appears
    EXPECT_TRUE(m_messages.empty());
    EXPECT_TRUE(CheckedRadios(dlg).empty());
    EXPECT_EQ(Edit(Dlg::IDC_DELAYBIT)->text(), "1");
    EXPECT_EQ(Edit(Dlg::IDC_DELAYBYTE)->text(), "1");
    EXPECT_EQ(ReadProfile(), "[KORVEXBURNER]\nDELAY BIT=1\nDELAY BYTE=1\n");
    EXPECT_EQ(dlg.Burner().Flash().m_nLastAddress, 0u);
    EXPECT_TRUE(dlg.m_progress.HasWindow());
    EXPECT_TRUE(dlg.m_progress.GetWindowText().isEmpty());
    EXPECT_EQ(dlg.m_progress.DisplayText(), "0%");
    EXPECT_EQ(dlg.focusWidget(), dlg.GetDlgItem(Dlg::IDC_ERASE));
    EXPECT_EQ(dlg.windowTitle(), "korvexburner - simulated ATmega163");
}

struct StoredPort
{
    int nStored;
    bool bFirstRun;
    int nCheckedRadio;  // 0: none
    int nBase;          // 0: no port selected
    std::size_t nMessages;
};

void PrintTo(const StoredPort& port, std::ostream* pStream)
{
    *pStream << "LPT PORT=" << port.nStored;
}

class StoredPortTest : public DialogFixture, public ::testing::WithParamInterface<StoredPort>
{
};

TEST_P(StoredPortTest, SelectsAndChecksTheStoredPortAtStart)
{
    const StoredPort& port = GetParam();
    WriteProfile("[KORVEXBURNER]\nLPT PORT=" + std::to_string(port.nStored) + "\nDELAY BIT=1\nDELAY BYTE=1\n");
    Dlg& dlg = Open();
    EXPECT_EQ(m_modals.size(), port.bFirstRun ? 1u : 0u);
    EXPECT_EQ(CheckedRadios(dlg), port.nCheckedRadio ? std::vector<int>{port.nCheckedRadio} : std::vector<int>{});
    EXPECT_EQ(dlg.Session().LptPortInUse().HasBaseAddress(), port.nBase != 0);
    if (port.nBase)
    {
        EXPECT_EQ(dlg.Session().LptPortInUse().GetBaseAddress(), port.nBase);
    }
    EXPECT_EQ(m_messages.size(), port.nMessages);
}

INSTANTIATE_TEST_SUITE_P(Ports, StoredPortTest,
                         ::testing::Values(StoredPort{1, false, Dlg::IDC_LPT1, 0x378, 0},
                                           StoredPort{2, false, Dlg::IDC_LPT2, 0x278, 0},
                                           StoredPort{3, false, Dlg::IDC_LPT3, 0x3BC, 0},
                                           StoredPort{0, true, 0, 0, 0},
                                           // 4 names no port: nothing is selected, nothing said.
                                           StoredPort{4, false, 0, 0, 0}),
                         [](const ::testing::TestParamInfo<StoredPort>& info) {
                             return "LptPort" + std::to_string(info.param.nStored);
                         });

struct StoredDelay
{
    const char* pszKey;
    const char* pszOtherKey;
    const char* pszStored;
    const char* pszShown;
    bool bWrittenBack;
};

void PrintTo(const StoredDelay& delay, std::ostream* pStream)
{
    *pStream << delay.pszKey << "=" << delay.pszStored;
}

class StoredDelayTest : public DialogFixture, public ::testing::WithParamInterface<StoredDelay>
{
};

TEST_P(StoredDelayTest, LoadsBoundsAndWritesBackOnlyZero)
{
    const StoredDelay& delay = GetParam();
    // Blanks around '=' show whether the program rewrote the file.
    const std::string strProfile = std::string("[KORVEXBURNER]\nLPT PORT = 1\n") + delay.pszKey + " = " +
                                   delay.pszStored + "\n" + delay.pszOtherKey + " = 3\n";
    WriteProfile(strProfile);
    Dlg& dlg = Open();
    const int nId = std::string(delay.pszKey) == CProfile::kDelayBit ? Dlg::IDC_DELAYBIT : Dlg::IDC_DELAYBYTE;
    const int nOtherId = nId == Dlg::IDC_DELAYBIT ? Dlg::IDC_DELAYBYTE : Dlg::IDC_DELAYBIT;
    EXPECT_EQ(Edit(nId)->text(), delay.pszShown);
    EXPECT_EQ(Edit(nOtherId)->text(), "3");
    EXPECT_EQ(nId == Dlg::IDC_DELAYBIT ? dlg.Burner().Link().m_nDelayBit : dlg.Burner().Link().m_nDelayByte, Edit(nId)->text().toUInt());
    if (delay.bWrittenBack)
    {
        EXPECT_EQ(dlg.Profile().GetProfileInt(CProfile::kSection, delay.pszKey, -1), 1);
    }
    else
    {
        EXPECT_EQ(ReadProfile(), strProfile);
    }
}

INSTANTIATE_TEST_SUITE_P(Delays, StoredDelayTest,
                         ::testing::Values(StoredDelay{"DELAY BIT", "DELAY BYTE", "7", "7", false},
                                           StoredDelay{"DELAY BYTE", "DELAY BIT", "7", "7", false},
                                           StoredDelay{"DELAY BIT", "DELAY BYTE", "0", "1", true},
                                           StoredDelay{"DELAY BYTE", "DELAY BIT", "0", "1", true},
                                           StoredDelay{"DELAY BYTE", "DELAY BIT", "15", "10", false},
                                           StoredDelay{"DELAY BIT", "DELAY BYTE", "-3", "1", false}),
                         [](const ::testing::TestParamInfo<StoredDelay>& info) {
                             return NamePart(info.param.pszKey) + "_" + NamePart(info.param.pszStored);
                         });

TEST_F(DlgTest, PortRadioStoresTheChoiceForTheNextOperationAndStart)
{
    WriteProfile("[KORVEXBURNER]\nLPT PORT=1\nDELAY BIT=1\nDELAY BYTE=1\n");
    Dlg& dlg = Open();
    QTest::mouseClick(&dlg.m_btnLpt2, Qt::LeftButton);
    EXPECT_EQ(ReadProfile(), "[KORVEXBURNER]\nLPT PORT=2\nDELAY BIT=1\nDELAY BYTE=1\n");
    EXPECT_EQ(CheckedRadios(dlg), std::vector<int>{Dlg::IDC_LPT2});
    // Only stored: the port changes at the next operation's selection.
    EXPECT_EQ(dlg.Session().LptPortInUse().GetBaseAddress(), 0x378);
    Button(Dlg::IDC_ERASE)->click();
    EXPECT_EQ(dlg.Session().LptPortInUse().GetBaseAddress(), 0x278);

    QTest::mouseClick(&dlg.m_btnLpt3, Qt::LeftButton);
    EXPECT_EQ(dlg.Profile().GetProfileInt(CProfile::kSection, CProfile::kLptPort, 0), 3);
    Dlg& dlgNext = Open();
    EXPECT_EQ(CheckedRadios(dlgNext), std::vector<int>{Dlg::IDC_LPT3});
    EXPECT_TRUE(m_modals.empty());
}

TEST_F(DlgTest, FirstRunDialogReturnsAtEveryOperationUntilAPortIsChosen)
{
    Dlg& dlg = Open();
    Button(Dlg::IDC_ERASE)->click();
    EXPECT_EQ(m_modals, (std::vector<QString>{kFirstRun, kFirstRun}));
    EXPECT_TRUE(dlg.SimulatedChip()->Trace().empty());  // nothing reached the cable

    QTest::mouseClick(&dlg.m_btnLpt1, Qt::LeftButton);
    Button(Dlg::IDC_ERASE)->click();
    EXPECT_EQ(m_modals.size(), 2u);
    EXPECT_TRUE(m_messages.empty());
    EXPECT_EQ(dlg.m_progress.GetWindowText(), "Erase Ok");
}

struct DelayEntry
{
    int nId;
    const char* pszText;
    const char* pszMessage;  // nullptr: accepted
    unsigned nDelayBit;
    unsigned nDelayByte;
};

void PrintTo(const DelayEntry& entry, std::ostream* pStream)
{
    *pStream << (entry.nId == Dlg::IDC_DELAYBIT ? "Bit" : "Byte") << " \"" << entry.pszText << "\"";
}

class DelayEntryTest : public DialogFixture, public ::testing::WithParamInterface<DelayEntry>
{
};

TEST_P(DelayEntryTest, IsValidatedAndStoredAtOnce)
{
    const DelayEntry& entry = GetParam();
    WriteProfile("[KORVEXBURNER]\nLPT PORT=1\nDELAY BIT=4\nDELAY BYTE=5\n");
    Dlg& dlg = Open();
    QLineEdit* pEdit = Edit(entry.nId);
    pEdit->setText(entry.pszText);

    EXPECT_EQ(m_messages, entry.pszMessage ? std::vector<std::string>{entry.pszMessage} : std::vector<std::string>{});
    EXPECT_EQ(dlg.Burner().Link().m_nDelayBit, entry.nDelayBit);
    EXPECT_EQ(dlg.Burner().Link().m_nDelayByte, entry.nDelayByte);
    EXPECT_EQ(dlg.Profile().GetProfileInt(CProfile::kSection, CProfile::kDelayBit, 0), static_cast<int>(entry.nDelayBit));
    EXPECT_EQ(dlg.Profile().GetProfileInt(CProfile::kSection, CProfile::kDelayByte, 0),
              static_cast<int>(entry.nDelayByte));
    if (entry.pszMessage)
    {
        // Back in the offending edit with its text selected, the text left as typed.
        EXPECT_EQ(dlg.focusWidget(), pEdit);
        EXPECT_EQ(pEdit->text(), entry.pszText);
        EXPECT_EQ(pEdit->selectedText(), pEdit->text());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Entries, DelayEntryTest,
    ::testing::Values(DelayEntry{Dlg::IDC_DELAYBIT, "", kPositiveInteger, 4, 5},
                      DelayEntry{Dlg::IDC_DELAYBIT, "-", kPositiveInteger, 4, 5},
                      DelayEntry{Dlg::IDC_DELAYBIT, "-3", kPositiveInteger, 4, 5},
                      DelayEntry{Dlg::IDC_DELAYBIT, "abc", kPositiveInteger, 4, 5},
                      DelayEntry{Dlg::IDC_DELAYBIT, "1 0", kPositiveInteger, 4, 5},
                      DelayEntry{Dlg::IDC_DELAYBIT, "0", kBetween, 4, 5},
                      DelayEntry{Dlg::IDC_DELAYBIT, "11", kBetween, 4, 5},
                      DelayEntry{Dlg::IDC_DELAYBIT, "99999999999999999999", kBetween, 4, 5},
                      DelayEntry{Dlg::IDC_DELAYBIT, " 7 ", nullptr, 7, 5},
                      DelayEntry{Dlg::IDC_DELAYBIT, "10", nullptr, 10, 5},
                      DelayEntry{Dlg::IDC_DELAYBYTE, "15", kBetween, 4, 5},
                      DelayEntry{Dlg::IDC_DELAYBYTE, "", kPositiveInteger, 4, 5},
                      DelayEntry{Dlg::IDC_DELAYBYTE, "1", nullptr, 4, 1}),
    [](const ::testing::TestParamInfo<DelayEntry>& info) {
        return std::string(info.param.nId == Dlg::IDC_DELAYBIT ? "DelayBit_" : "DelayByte_") +
               NamePart(info.param.pszText);
    });

TEST_F(DlgTest, EveryKeystrokeInADelayEditIsStoredOrRefused)
{
    WriteProfile("[KORVEXBURNER]\nLPT PORT=1\nDELAY BIT=1\nDELAY BYTE=5\n");
    Dlg& dlg = Open();

    // Select, then type: the new value is stored at once and the other delay is not written.
    QLineEdit* pBit = Edit(Dlg::IDC_DELAYBIT);
    pBit->selectAll();
    QTest::keyClicks(pBit, "3");
    EXPECT_EQ(dlg.Burner().Link().m_nDelayBit, 3u);
    EXPECT_EQ(ReadProfile(), "[KORVEXBURNER]\nLPT PORT=1\nDELAY BIT=3\nDELAY BYTE=5\n");

    // Deleting the only digit is refused at once.
    QTest::keyClick(pBit, Qt::Key_End);
    QTest::keyClick(pBit, Qt::Key_Backspace);
    EXPECT_EQ(m_messages, std::vector<std::string>{kPositiveInteger});
    EXPECT_EQ(dlg.Burner().Link().m_nDelayBit, 3u);

    // "1" is taken, "15" is not: the last valid value stays.
    pBit->setText("3");
    m_messages.clear();
    QLineEdit* pByte = Edit(Dlg::IDC_DELAYBYTE);
    pByte->selectAll();
    QTest::keyClicks(pByte, "15");
    EXPECT_EQ(m_messages, std::vector<std::string>{kBetween});
    EXPECT_EQ(dlg.Burner().Link().m_nDelayByte, 1u);
    EXPECT_EQ(dlg.Profile().GetProfileInt(CProfile::kSection, CProfile::kDelayByte, 0), 1);
}

TEST_F(DlgTest, FillingTheFormRunsNoChangeHandler)
{
    WriteProfile("[KORVEXBURNER]\nLPT PORT=1\nDELAY BIT=1\nDELAY BYTE=1\n");
    Dlg& dlg = Open();
    const std::string strProfile = ReadProfile();
    // Values no reading would accept, shown as they are and neither refused nor stored.
    dlg.Burner().Link().m_nDelayBit = 0;
    dlg.Burner().Link().m_nDelayByte = 12;
    dlg.m_strFuseHigh = "abc";
    EXPECT_TRUE(dlg.UpdateData(false));
    EXPECT_EQ(Edit(Dlg::IDC_DELAYBIT)->text(), "0");
    EXPECT_EQ(Edit(Dlg::IDC_DELAYBYTE)->text(), "12");
    EXPECT_TRUE(m_messages.empty());
    EXPECT_EQ(ReadProfile(), strProfile);
}

struct FuseEntry
{
    int nId;
    const char* pszTyped;
    const char* pszShown;
};

void PrintTo(const FuseEntry& entry, std::ostream* pStream)
{
    *pStream << (entry.nId == Dlg::IDC_FUSELOW ? "low" : "high") << " \"" << entry.pszTyped << "\"";
}

class FuseEntryTest : public DialogFixture, public ::testing::WithParamInterface<FuseEntry>
{
};

TEST_P(FuseEntryTest, TakesTwoCharactersAsCapitals)
{
    const FuseEntry& entry = GetParam();
    WriteProfile("[KORVEXBURNER]\nLPT PORT=1\nDELAY BIT=1\nDELAY BYTE=1\n");
    Dlg& dlg = Open();
    QTest::keyClicks(Edit(entry.nId), entry.pszTyped);
    EXPECT_EQ(Edit(entry.nId)->text(), entry.pszShown);
    ASSERT_TRUE(dlg.UpdateData(true));
    EXPECT_EQ(entry.nId == Dlg::IDC_FUSELOW ? dlg.m_strFuseLow : dlg.m_strFuseHigh, entry.pszShown);
    EXPECT_TRUE(m_messages.empty());
}

INSTANTIATE_TEST_SUITE_P(Entries, FuseEntryTest,
                         ::testing::Values(FuseEntry{Dlg::IDC_FUSELOW, "e4", "E4"},
                                           FuseEntry{Dlg::IDC_FUSELOW, "a1f", "A1"},
                                           FuseEntry{Dlg::IDC_FUSEHIGH, "123", "12"},
                                           FuseEntry{Dlg::IDC_FUSEHIGH, "x", "X"}),
                         [](const ::testing::TestParamInfo<FuseEntry>& info) {
                             return std::string(info.param.nId == Dlg::IDC_FUSELOW ? "FuseLow_" : "FuseHigh_") +
                                    NamePart(info.param.pszTyped);
                         });

TEST_F(DlgTest, FuseButtonsWriteTheTypedBytesToTheChip)
{
    WriteProfile("[KORVEXBURNER]\nLPT PORT=1\nDELAY BIT=1\nDELAY BYTE=1\n");
    Dlg& dlg = Open();
    dlg.Burner().Link().m_nDelayBit = 0;
    // Values whose unused fuse bits are 1, so that the chip reads them back
    // unchanged, and that keep the chip on its own clock.
    QTest::keyClicks(Edit(Dlg::IDC_FUSELOW), "b4");
    QTest::keyClicks(Edit(Dlg::IDC_FUSEHIGH), "fa");
    Button(Dlg::IDC_FUSELOWBITS)->click();
    EXPECT_EQ(dlg.m_progress.GetWindowText(), "Write Fuse Low Bits. Passed.");
    Button(Dlg::IDC_FUSEHIGHBITS)->click();
    EXPECT_EQ(dlg.m_progress.GetWindowText(), "Write Fuse High Bits. Passed.");
    EXPECT_TRUE(m_messages.empty());
    EXPECT_EQ(dlg.SimulatedChip()->FuseLow(), 0xB4);
    EXPECT_EQ(dlg.SimulatedChip()->FuseHigh(), 0xFA);
}

struct DialogKey
{
    const char* pszName;
    int nFocusId;
    const char* pszDelayBit;  // put into the Bit edit first
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    bool bEnds;
    QDialog::DialogCode result;
    std::size_t nMessages;
};

void PrintTo(const DialogKey& key, std::ostream* pStream)
{
    *pStream << key.pszName;
}

class DialogKeyTest : public DialogFixture, public ::testing::WithParamInterface<DialogKey>
{
};

TEST_P(DialogKeyTest, EnterAndEscEndTheWindowAsADialog)
{
    const DialogKey& key = GetParam();
    WriteProfile("[KORVEXBURNER]\nLPT PORT=1\nDELAY BIT=4\nDELAY BYTE=1\n");
    Dlg& dlg = Open();
    Edit(Dlg::IDC_DELAYBIT)->setText(key.pszDelayBit);
    QWidget* pFocus = dlg.GetDlgItem(key.nFocusId);
    pFocus->setFocus();
    QTest::keyClick(pFocus, key.key, key.modifiers);
    EXPECT_EQ(!dlg.isVisible(), key.bEnds);
    if (key.bEnds)
    {
        EXPECT_EQ(dlg.result(), key.result);
    }
    EXPECT_EQ(m_messages.size(), key.nMessages);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, DialogKeyTest,
    ::testing::Values(
        DialogKey{"Enter in a valid delay edit", Dlg::IDC_DELAYBIT, "4", Qt::Key_Return, Qt::NoModifier, true,
                  QDialog::Accepted, 0},
        DialogKey{"keypad Enter", Dlg::IDC_DELAYBIT, "4", Qt::Key_Enter, Qt::KeypadModifier, true, QDialog::Accepted,
                  0},
        DialogKey{"Enter on a radio button", Dlg::IDC_LPT1, "4", Qt::Key_Return, Qt::NoModifier, true,
                  QDialog::Accepted, 0},
        // The change handler refuses 0 once, the OK command once more; the window stays.
        DialogKey{"Enter with 0 in the delay", Dlg::IDC_DELAYBIT, "0", Qt::Key_Return, Qt::NoModifier, false,
                  QDialog::Rejected, 2},
        DialogKey{"Enter on a push button presses it", Dlg::IDC_ERASE, "4", Qt::Key_Return, Qt::NoModifier, false,
                  QDialog::Rejected, 0},
        DialogKey{"Esc", Dlg::IDC_DELAYBIT, "4", Qt::Key_Escape, Qt::NoModifier, true, QDialog::Rejected, 0},
        DialogKey{"Esc with an invalid form", Dlg::IDC_DELAYBIT, "0", Qt::Key_Escape, Qt::NoModifier, true,
                  QDialog::Rejected, 1}),
    [](const ::testing::TestParamInfo<DialogKey>& info) { return NamePart(info.param.pszName); });

TEST_F(DlgTest, EnterOnAPushButtonRunsItsOperation)
{
    WriteProfile("[KORVEXBURNER]\nLPT PORT=1\nDELAY BIT=1\nDELAY BYTE=1\n");
    Dlg& dlg = Open();
    dlg.GetDlgItem(Dlg::IDC_ERASE)->setFocus();
    QTest::keyClick(dlg.GetDlgItem(Dlg::IDC_ERASE), Qt::Key_Return);
    EXPECT_EQ(dlg.m_progress.GetWindowText(), "Erase Ok");
}

TEST_F(DlgTest, SimulatedChipThatCannotBeSavedIsReportedOnce)
{
    WriteProfile("[KORVEXBURNER]\nLPT PORT=1\nDELAY BIT=1\nDELAY BYTE=1\n");
    const std::filesystem::path blocked = m_dir / "blocked";
    m_environment.Set("KORVEXBURNER_SIM_CHIP", (blocked / "atmega163.bin").c_str());
    Dlg& dlg = Open();
    std::ofstream(blocked) << "a file where the chip's folder should be";

    // A fuse write leaves the chip in reset, so only the window's own save can report it.
    QTest::keyClicks(Edit(Dlg::IDC_FUSELOW), "E4");
    QTest::mouseClick(Button(Dlg::IDC_FUSELOWBITS), Qt::LeftButton);

    EXPECT_EQ(dlg.m_progress.GetWindowText(), "Write Fuse Low Bits. Passed.");
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_NE(m_messages[0].find("blocked"), std::string::npos) << m_messages[0];
}

TEST_F(DlgTest, AboutBoxOpensFromTheContextMenuAndHelpKeyEachTimeAnew)
{
    WriteProfile("[KORVEXBURNER]\nLPT PORT=1\nDELAY BIT=1\nDELAY BYTE=1\n");
    Dlg& dlg = Open();
    ASSERT_NE(dlg.AboutAction(), nullptr);
    EXPECT_EQ(dlg.AboutAction()->text(), "&About korvexburner...");

    // From the context menu by its key, then by a click; then by F1.
    EXPECT_TRUE(UseContextMenu(dlg, BlankPoint(), [](QMenu& menu) { TypeInMenu(menu, Qt::Key_A); }));
    EXPECT_TRUE(UseContextMenu(dlg, BlankPoint(), [](QMenu& menu) { ClickInMenu(menu, "About korvexburner..."); }));
    QTest::keyClick(dlg.GetDlgItem(Dlg::IDC_ERASE), Qt::Key_F1);
    EXPECT_EQ(m_modals, (std::vector<QString>{kAbout, kAbout, kAbout}));
    // Other system commands are not the About box's; its low four bits do not count.
    dlg.OnSysCommand(0xF020);
    dlg.OnSysCommand(Dlg::IDM_ABOUTBOX | 0x000F);
    EXPECT_EQ(m_modals.size(), 4u);
}

// The clock dialog run modally from the context menu: its entry selected, the
// texts typed into it, each followed by Enter; Escape at the end (after one
// more text typed, if given) unless the dialog has closed by then.
struct ClockDialogRun
{
    explicit ClockDialogRun(std::vector<const char*> typedTexts) : typed(std::move(typedTexts)) {}

    std::vector<const char*> typed;
    const char* pszBeforeEscape = nullptr;  // typed without Enter, then Escape
    QString strShownAtStart;
    bool bClosed = false;
};

void TypeIntoClockDialog(QDialog& dialog, ClockDialogRun& run)
{
    dialog.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    dialog.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog));
    auto* pEntry = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(pEntry, nullptr) << "the clock entry has no focus";
    run.strShownAtStart = pEntry->text();
    for (const char* pszTyped : run.typed)
    {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
        QTest::keyClicks(QApplication::focusWidget(), pszTyped);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        if (!dialog.isVisible())
            break;
    }
    run.bClosed = !dialog.isVisible();
    if (run.bClosed)
        return;
    if (run.pszBeforeEscape)
    {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(QApplication::focusWidget(), run.pszBeforeEscape);
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
}

// The timing entries of the context menu: each takes effect and is stored at once.
TEST_F(DlgTest, TimingEntriesOfTheContextMenuAreStoredAtOnce)
{
    WriteProfile("[KORVEXBURNER]\nLPT PORT=1\nDELAY BIT=1\nDELAY BYTE=1\nTARGET CLOCK KHZ=4000\n");
    Dlg& dlg = Open();
    EXPECT_FALSE(dlg.Burner().Link().m_bDatasheetTiming);
    EXPECT_EQ(dlg.Burner().Link().m_nTargetClockKhz, 4000u);

    bool bCheckable = false;
    bool bChecked = true;
    EXPECT_TRUE(UseContextMenu(dlg, BlankPoint(), [&](QMenu& menu) {
        for (QAction* pAction : menu.actions())
            if (pAction->text() == "&Datasheet timing")
            {
                bCheckable = pAction->isCheckable();
                bChecked = pAction->isChecked();
            }
        ClickInMenu(menu, "Datasheet timing");
    }));
    EXPECT_TRUE(bCheckable);
    EXPECT_FALSE(bChecked);
    EXPECT_TRUE(dlg.Burner().Link().m_bDatasheetTiming);
    EXPECT_NE(ReadProfile().find("TIMING=DATASHEET\n"), std::string::npos) << ReadProfile();

    // The clock dialog: a value typed and OK is taken; Cancel keeps the old one.
    for (const bool bAccept : {true, false})
    {
        ClockDialogRun run(bAccept ? std::vector<const char*>{"8000"} : std::vector<const char*>{});
        if (!bAccept)
            run.pszBeforeEscape = "3000";
        m_pDlg->SetModalHook([this, &run](QDialog& dialog) {
            m_modals.push_back(dialog.windowTitle());
            TypeIntoClockDialog(dialog, run);
        });
        EXPECT_TRUE(UseContextMenu(dlg, BlankPoint(), [](QMenu& menu) { TypeInMenu(menu, Qt::Key_T); }));
        EXPECT_EQ(run.strShownAtStart, bAccept ? "4000" : "8000");
        EXPECT_EQ(run.bClosed, bAccept);
    }
    EXPECT_EQ(m_modals, (std::vector<QString>{"Target clock", "Target clock"}));
    EXPECT_EQ(dlg.Burner().Link().m_nTargetClockKhz, 8000u);
    EXPECT_NE(ReadProfile().find("TARGET CLOCK KHZ=8000\n"), std::string::npos) << ReadProfile();
    EXPECT_TRUE(m_messages.empty());

    // A datasheet Auto through the buttons on the simulated chip.
    dlg.Burner().Link().m_nDelayBit = 0;
    m_strHexFile = KORVEX_FIXTURES_DIR "/blink.hex";
    Button(Dlg::IDC_OPENHEX)->click();
    Button(Dlg::IDC_AUTO)->click();
    EXPECT_TRUE(m_messages.empty());
    EXPECT_EQ(dlg.m_progress.GetWindowText(), "Verfify Ok");

    EXPECT_TRUE(UseContextMenu(dlg, BlankPoint(), [](QMenu& menu) { TypeInMenu(menu, Qt::Key_D); }));
    EXPECT_FALSE(dlg.Burner().Link().m_bDatasheetTiming);
    EXPECT_NE(ReadProfile().find("TIMING=FIXED\n"), std::string::npos) << ReadProfile();
}

// A clock the settings do not accept is refused with a message, whole as typed,
// and the dialog stays open for another; nothing is stored meanwhile.
struct RefusedClock
{
    const char* pszTyped;
    const char* pszMessage;
};

void PrintTo(const RefusedClock& clock, std::ostream* pStream)
{
    *pStream << '"' << clock.pszTyped << '"';
}

class RefusedClockTest : public DialogFixture, public ::testing::WithParamInterface<RefusedClock>
{
};

TEST_P(RefusedClockTest, IsSaidAndNothingIsStored)
{
    const RefusedClock& clock = GetParam();
    const std::string strProfile = "[KORVEXBURNER]\nLPT PORT=1\nDELAY BIT=1\nDELAY BYTE=1\nTARGET CLOCK KHZ=4000\n";
    WriteProfile(strProfile);
    Dlg& dlg = Open();
    // Refused, then Escape: the old clock stays.
    ClockDialogRun run({clock.pszTyped});
    m_pDlg->SetModalHook([&run](QDialog& dialog) { TypeIntoClockDialog(dialog, run); });
    EXPECT_TRUE(UseContextMenu(dlg, BlankPoint(), [](QMenu& menu) { ClickInMenu(menu, "Target clock..."); }));
    EXPECT_FALSE(run.bClosed);
    EXPECT_EQ(m_messages, std::vector<std::string>{clock.pszMessage});
    EXPECT_EQ(dlg.Burner().Link().m_nTargetClockKhz, 4000u);
    EXPECT_EQ(ReadProfile(), strProfile);

    // Refused, then a clock in range: that one is taken.
    m_messages.clear();
    run = ClockDialogRun({clock.pszTyped, "20000"});
    EXPECT_TRUE(UseContextMenu(dlg, BlankPoint(), [](QMenu& menu) { TypeInMenu(menu, Qt::Key_T); }));
    EXPECT_TRUE(run.bClosed);
    EXPECT_EQ(m_messages, std::vector<std::string>{clock.pszMessage});
    EXPECT_EQ(dlg.Burner().Link().m_nTargetClockKhz, 20000u);
    EXPECT_NE(ReadProfile().find("TARGET CLOCK KHZ=20000\n"), std::string::npos) << ReadProfile();
}

INSTANTIATE_TEST_SUITE_P(
    Clocks, RefusedClockTest,
    ::testing::Values(
        RefusedClock{"20001", "A target clock of 20001 kHz is out of range: please enter one from 1 to 20000 kHz."},
        RefusedClock{"0", "A target clock of 0 kHz is out of range: please enter one from 1 to 20000 kHz."},
        RefusedClock{"123456789", "A target clock of 123456789 kHz is out of range: please enter one from 1 to "
                                  "20000 kHz."},
        RefusedClock{"", "Please enter the target clock, from 1 to 20000 kHz."}),
    [](const ::testing::TestParamInfo<RefusedClock>& info) { return NamePart(info.param.pszTyped); });

std::vector<std::uint8_t> ReadBytes(const std::string& strPath)
{
    std::ifstream file(strPath, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The part and cable entries of the context menu: each takes effect, is stored
// at once and the caption follows the part.
TEST_F(DlgTest, PartAndCableEntriesOfTheContextMenuAreStoredAtOnce)
{
    m_environment.Set("KORVEXBURNER_SIM_PART", "ATmega8");
    WriteProfile("[KORVEXBURNER]\nLPT PORT=1\nDELAY BIT=1\nDELAY BYTE=1\n");
    Dlg& dlg = Open();
    EXPECT_EQ(dlg.windowTitle(), "korvexburner - ATmega163 (simulated ATmega8)");

    // What each submenu has checked when it opens (the Part menu's in its families' submenus).
    const auto checkedIn = [](QMenu* pSubmenu) {
        QStringList checked;
        if (pSubmenu)
            for (QAction* pAction : pSubmenu->actions())
            {
                if (pAction->isChecked())
                    checked << pAction->text();
                if (pAction->menu())
                    for (QAction* pEntry : pAction->menu()->actions())
                        if (pEntry->isChecked())
                            checked << pEntry->text();
            }
        return checked;
    };
    QStringList partsChecked;
    QStringList cablesChecked;
    EXPECT_TRUE(UseContextMenu(dlg, BlankPoint(), [&](QMenu& menu) {
        partsChecked = checkedIn(ClickInMenu(menu, "Part"));
        TypeInMenu(OpenMenu(menu), Qt::Key_Escape);
        cablesChecked = checkedIn(ClickInMenu(menu, "Cable"));
        TypeInMenu(OpenMenu(menu), Qt::Key_Escape);
        TypeInMenu(menu, Qt::Key_Escape);
    }));
    EXPECT_EQ(partsChecked, QStringList{"ATmega163"});
    ASSERT_EQ(cablesChecked.size(), 1);
    EXPECT_TRUE(cablesChecked[0].startsWith("korvex")) << cablesChecked[0].toStdString();
    EXPECT_EQ(ReadProfile().find("PART="), std::string::npos) << "nothing chosen, yet stored: " << ReadProfile();

    // The ATmega8 chosen: its own firmware through Auto.
    dlg.Burner().Link().m_nDelayBit = 0;
    m_strHexFile = KORVEX_FIXTURES_DIR "/part_blink_atmega8.hex";
    Button(Dlg::IDC_OPENHEX)->click();

    EXPECT_TRUE(UseContextMenu(dlg, BlankPoint(), [](QMenu& menu) {
        if (QMenu* pParts = ClickInMenu(menu, "Part"))
            ClickPartInMenu(*pParts, "ATmega8");
    }));
    EXPECT_EQ(dlg.windowTitle(), "korvexburner - simulated ATmega8");
    EXPECT_NE(ReadProfile().find("PART=ATmega8\n"), std::string::npos) << ReadProfile();
    Button(Dlg::IDC_AUTO)->click();
    EXPECT_TRUE(m_messages.empty()) << m_messages.front();
    EXPECT_EQ(dlg.m_progress.GetWindowText(), "Verfify Ok");
    const std::vector<std::uint8_t> image = ReadBytes(KORVEX_FIXTURES_DIR "/part_blink_atmega8.bin");
    EXPECT_EQ(std::vector<std::uint8_t>(dlg.SimulatedChip()->Flash().begin(), dlg.SimulatedChip()->Flash().end()),
              image);

    // AUTO, the last part entry, by the keys: up from the first entry the submenu selects.
    EXPECT_TRUE(UseContextMenu(dlg, BlankPoint(), [](QMenu& menu) {
        TypeInMenu(menu, Qt::Key_P);
        QMenu& parts = OpenMenu(menu);
        EXPECT_NE(&parts, &menu) << "the Part submenu did not open";
        TypeInMenu(parts, Qt::Key_Up);
        TypeInMenu(parts, Qt::Key_Return);
    }));
    EXPECT_EQ(dlg.windowTitle(), "korvexburner - AUTO (simulated ATmega8)");
    EXPECT_NE(ReadProfile().find("PART=AUTO\n"), std::string::npos) << ReadProfile();

    // The chip hangs on our cable: driven as a DAPA cable it does not answer.
    EXPECT_TRUE(UseContextMenu(dlg, BlankPoint(), [](QMenu& menu) {
        if (QMenu* pCables = ClickInMenu(menu, "Cable"))
            ClickInMenu(*pCables, "dapa");
    }));
    EXPECT_NE(ReadProfile().find("CABLE=dapa\n"), std::string::npos) << ReadProfile();
    Button(Dlg::IDC_ERASE)->click();
    EXPECT_EQ(m_messages,
              std::vector<std::string>{
                  "Error! Please check your CPU, power supply and printer port. The cable is dapa (DAPA cable: SCK pin "
                  "1, MOSI pin 2, MISO pin 11, RESET pin 16), as you chose; a chip wired for another cable is just as "
                  "silent, so check that this is the cable on the port."});
    EXPECT_EQ(dlg.SimulatedChip()->Flash()[0], image[0]);
}

// The caption names the part chosen and, on the simulated chip, the part it is.
struct CaptionCase
{
    const char* pszName;
    const char* pszAccess;   // KORVEXBURNER_PORT_ACCESS
    const char* pszSimPart;  // KORVEXBURNER_SIM_PART; nullptr: the default
    const char* pszPart;     // PART in the profile; nullptr: none
    const char* pszCaption;
};

void PrintTo(const CaptionCase& c, std::ostream* pStream)
{
    *pStream << c.pszName;
}

class CaptionTest : public DialogFixture, public ::testing::WithParamInterface<CaptionCase>
{
};

TEST_P(CaptionTest, NamesThePartAndTheSimulatedChip)
{
    const CaptionCase& c = GetParam();
    m_environment.Set("KORVEXBURNER_PORT_ACCESS", c.pszAccess);
    if (c.pszSimPart)
        m_environment.Set("KORVEXBURNER_SIM_PART", c.pszSimPart);
    WriteProfile(std::string("[KORVEXBURNER]\nLPT PORT=1\nDELAY BIT=1\nDELAY BYTE=1\n") +
                 (c.pszPart ? std::string("PART=") + c.pszPart + "\n" : ""));
    Dlg& dlg = Open();
    EXPECT_EQ(dlg.windowTitle(), c.pszCaption);
}

INSTANTIATE_TEST_SUITE_P(
    Captions, CaptionTest,
    ::testing::Values(
        CaptionCase{"SimulatedDefault", "simulated", nullptr, nullptr, "korvexburner - simulated ATmega163"},
        CaptionCase{"SimulatedSamePart", "simulated", "ATtiny85", "ATtiny85", "korvexburner - simulated ATtiny85"},
        CaptionCase{"SimulatedOtherPart", "simulated", "ATtiny85", "ATmega328P",
                    "korvexburner - ATmega328P (simulated ATtiny85)"},
        CaptionCase{"SimulatedChipChosen", "simulated", "ATtiny85", nullptr,
                    "korvexburner - ATmega163 (simulated ATtiny85)"},
        CaptionCase{"SimulatedAuto", "simulated", nullptr, "AUTO", "korvexburner - AUTO (simulated ATmega163)"},
        CaptionCase{"NoSimulatedChipDefault", "bogus", nullptr, nullptr, "korvexburner"},
        CaptionCase{"NoSimulatedChipOtherPart", "bogus", nullptr, "ATmega328P", "korvexburner - ATmega328P"}),
    [](const ::testing::TestParamInfo<CaptionCase>& info) { return std::string(info.param.pszName); });

TEST_F(DlgTest, AutoThroughTheButtonsProgramsTheSimulatedChip)
{
    WriteProfile("[KORVEXBURNER]\nLPT PORT=1\nDELAY BIT=1\nDELAY BYTE=1\n");
    Dlg& dlg = Open();
    dlg.Burner().Link().m_nDelayBit = 0;  // no busy wait per bit: the clock is the only cost
    m_strHexFile = KORVEX_FIXTURES_DIR "/uart_table.hex";
    const std::vector<std::uint8_t> image = ReadBytes(KORVEX_FIXTURES_DIR "/uart_table.bin");
    ASSERT_FALSE(image.empty()) << "fixture missing";

    Button(Dlg::IDC_OPENHEX)->click();
    EXPECT_EQ(dlg.m_progress.GetWindowText(), "Load Hex File Ok");
    EXPECT_EQ(dlg.Burner().Flash().m_nLastAddress, image.size() - 1);

    Button(Dlg::IDC_AUTO)->click();
    EXPECT_TRUE(m_messages.empty()) << m_messages.front();
    EXPECT_EQ(dlg.m_progress.GetWindowText(), "Verfify Ok");
    EXPECT_EQ(dlg.m_progress.GetPos(), dlg.m_progress.GetRangeLimit(false));
    const auto& flash = dlg.SimulatedChip()->Flash();
    ASSERT_LE(image.size(), flash.size());
    EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));
    EXPECT_TRUE(std::all_of(flash.begin() + static_cast<std::ptrdiff_t>(image.size()), flash.end(),
                            [](std::uint8_t by) { return by == 0xFF; }));
}

TEST_F(DlgTest, PortThatCannotBeMadeIsReportedAtStartAndAtEveryOperation)
{
    m_environment.Set("KORVEXBURNER_PORT_ACCESS", "bogus");
    WriteProfile("[KORVEXBURNER]\nLPT PORT=1\nDELAY BIT=1\nDELAY BYTE=1\n");
    Dlg& dlg = Open();
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_NE(m_messages[0].find("bogus"), std::string::npos) << m_messages[0];
    EXPECT_EQ(dlg.windowTitle(), "korvexburner");
    EXPECT_EQ(dlg.SimulatedChip(), nullptr);

    Button(Dlg::IDC_ERASE)->click();
    Button(Dlg::IDC_LOCKBIT)->click();
    EXPECT_EQ(m_messages, std::vector<std::string>(3, m_messages[0]));
    EXPECT_TRUE(dlg.isVisible());
}

// A profile the window cannot use: one message for the whole run, naming the
// file and why, and the window goes on with the values typed into it.
struct ProfileFault
{
    const char* pszName;
    bool bAtStart;  // else it becomes unusable while the window is open
    std::function<void(const std::string&)> fnMake;
    const char* pszWhy;
};

void PrintTo(const ProfileFault& fault, std::ostream* pStream)
{
    *pStream << fault.pszName;
}

class ProfileFaultTest : public DialogFixture, public ::testing::WithParamInterface<ProfileFault>
{
};

TEST_P(ProfileFaultTest, IsToldOnceAndTheTypedValuesAreKept)
{
    const ProfileFault& fault = GetParam();
    WriteProfile("[KORVEXBURNER]\nLPT PORT=1\nDELAY BIT=1\nDELAY BYTE=1\n");
    if (fault.bAtStart)
    {
        std::filesystem::remove(m_strProfile);
        fault.fnMake(m_strProfile);
    }
    CFifoWatchdog watchdog(m_strProfile);
    Dlg& dlg = Open();
    if (!fault.bAtStart)
    {
        EXPECT_TRUE(m_messages.empty());
        std::filesystem::remove(m_strProfile);
        fault.fnMake(m_strProfile);
    }

    // Into the delay edit with a click on the window, then two values typed: two saves.
    QLineEdit* pBit = Edit(Dlg::IDC_DELAYBIT);
    QTest::mouseClick(dlg.windowHandle(), Qt::LeftButton, {}, pBit->mapTo(&dlg, pBit->rect().center()));
    ASSERT_EQ(QApplication::focusWidget(), pBit);
    for (const char* pszTyped : {"7", "4"})
    {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(QApplication::focusWidget(), pszTyped);
    }

    EXPECT_EQ(dlg.Burner().Link().m_nDelayBit, 4u);

    // The port chosen is used by the next operation, without the first-run dialog.
    const std::size_t nModals = m_modals.size();
    QTest::mouseClick(dlg.windowHandle(), Qt::LeftButton, {}, dlg.m_btnLpt2.mapTo(&dlg, dlg.m_btnLpt2.rect().center()));
    QWidget* pErase = dlg.GetDlgItem(Dlg::IDC_ERASE);
    QTest::mouseClick(dlg.windowHandle(), Qt::LeftButton, {}, pErase->mapTo(&dlg, pErase->rect().center()));
    EXPECT_EQ(m_modals.size(), nModals);
    EXPECT_EQ(dlg.Session().LptPortInUse().GetBaseAddress(), 0x278);
    EXPECT_EQ(dlg.m_progress.GetWindowText(), "Erase Ok");

    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_NE(m_messages[0].find(m_strProfile + ": " + fault.pszWhy), std::string::npos) << m_messages[0];
    EXPECT_FALSE(watchdog.Freed()) << "waited on the FIFO";
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ProfileFaultTest,
    ::testing::Values(
        ProfileFault{"DirectoryAtStart", true,
                     [](const std::string& strPath) { std::filesystem::create_directory(strPath); },
                     "it is a directory, not a regular file"},
        ProfileFault{"FifoAtStart", true, [](const std::string& strPath) { mkfifo(strPath.c_str(), 0600); },
                     "it is a FIFO (named pipe), not a regular file"},
        ProfileFault{"DirectoryWhileOpen", false,
                     [](const std::string& strPath) { std::filesystem::create_directory(strPath); },
                     "it is a directory, not a regular file"}),
    [](const ::testing::TestParamInfo<ProfileFault>& info) { return std::string(info.param.pszName); });
}  // namespace
