// The fuse entries' tooltips and the Fuse and lock bits dialog, driven as a
// person drives them: clicks at points of the top-level windows, keys to the
// focused control.
#include "GuiFixture.h"

#include "FuseMenu.h"
#include "SimulatedChip.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QToolTip>

namespace
{
using Dlg = CKorvexburnerDlg;

void ClickOn(QWidget& window, const QWidget& control)
{
    ClickAt(window, CentreIn(window, control));
}

// A click on a check box's box: its text ends before the row does.
void ClickOnBox(QWidget& window, const QWidget& box)
{
    ClickAt(window, box.mapTo(&window, QPoint(box.height() / 2, box.height() / 2)));
}

// Selects all of the focused entry and types strText over it.
void TypeOver(const std::string& strText)
{
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(QApplication::focusWidget(), QString::fromStdString(strText));
}

class FuseBitsDialogTest : public DialogFixture
{
protected:
    // The window on the part named, with the simulated chip of that part.
    Dlg& OpenOn(const char* pszPart)
    {
        m_environment.Set("KORVEXBURNER_SIM_PART", pszPart);
        WriteProfile(std::string("[KORVEXBURNER]\nLPT PORT=1\nDELAY BIT=1\nDELAY BYTE=1\nPART=") + pszPart + "\n");
        Dlg& dlg = Open();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&dlg));
        return dlg;
    }

    // Opens the dialog from the context menu; fnInDialog runs once it is up,
    // and the dialog is closed with Esc after it.
    void UseFuseDialog(Dlg& dlg, const std::function<void(CFuseBitsDlg&)>& fnInDialog)
    {
        m_pDlg->SetModalHook([this, &fnInDialog](QDialog& dialog) {
            m_modals.push_back(dialog.windowTitle());
            auto* pFuseDialog = qobject_cast<CFuseBitsDlg*>(&dialog);
            ASSERT_NE(pFuseDialog, nullptr);
            // UseContextMenu's right click lets go of its button only once the
            // menu's loop, and so this dialog, has returned; a person has let
            // go of it long before clicking in the dialog.
            if (QGuiApplication::mouseButtons() & Qt::RightButton)
                QTest::mouseRelease(m_pDlg->windowHandle(), Qt::RightButton, Qt::NoModifier, BlankPoint());
            dialog.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
            dialog.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
            fnInDialog(*pFuseDialog);
            QTest::keyClick(dialog.windowHandle(), Qt::Key_Escape);
            EXPECT_FALSE(dialog.isVisible());
        });
        const std::size_t nModals = m_modals.size();
        EXPECT_TRUE(
            UseContextMenu(dlg, BlankPoint(), [](QMenu& menu) { ClickInMenu(menu, "Fuse and lock bits..."); }));
        EXPECT_TRUE(QTest::qWaitFor([&] { return m_modals.size() > nModals; }, 5000));
    }
};

// The entries keep the window's look; their tooltip says field by field what
// the typed value means, and which bits would stop the chip answering.
TEST_F(FuseBitsDialogTest, FuseEntryTooltipFollowsTheTypedValue)
{
    Dlg& dlg = OpenOn("ATmega163");
    QLineEdit& low = *Edit(Dlg::IDC_FUSELOW);
    EXPECT_EQ(low.geometry(), MapDialogRect(QRect(195, 90, 20, 14), dlg.BaseUnits()));
    ClickOn(dlg, low);
    TypeOver("F");
    EXPECT_EQ(low.toolTip(), "Two hex digits: the low fuse of the ATmega163.");
    QTest::keyClicks(&low, "4");
    EXPECT_EQ(low.toolTip(), "F4 as the low fuse of the ATmega163:\n"
                             "BODLEVEL=1 brown-out at 2.7 V\n"
                             "BODEN=1 brown-out detection off\n"
                             "SPIEN=1 reads 1 over the cable and cannot be changed by it\n"
                             "CKSEL3..0=0100 internal RC oscillator 1 MHz");
    // Shown while typing, not only on hovering.
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), low.toolTip());

    TypeOver("ca");
    EXPECT_EQ(low.text(), "CA");
    const std::string strTip = low.toolTip().toStdString();
    EXPECT_NE(strTip.find("CKSEL3..0=1010 crystal or ceramic resonator\n"), std::string::npos) << strTip;
    EXPECT_NE(strTip.find("Danger, CKSEL3..0=1010 (crystal or ceramic resonator):\n  the chip runs only with a crystal"),
              std::string::npos)
        << strTip;

    ClickOn(dlg, *Edit(Dlg::IDC_FUSEHIGH));
    TypeOver("FA");
    EXPECT_NE(Edit(Dlg::IDC_FUSEHIGH)->toolTip().toStdString().find("BOOTSZ1..0=01 boot section 512 words from "
                                                                    "word 0x1E00"),
              std::string::npos);
}

// Choosing another part in the menu re-reads the entries for that part.
TEST_F(FuseBitsDialogTest, FuseEntryTooltipFollowsThePart)
{
    Dlg& dlg = OpenOn("ATtiny2313");
    ClickOn(dlg, *Edit(Dlg::IDC_FUSEHIGH));
    TypeOver("DE");
    EXPECT_NE(Edit(Dlg::IDC_FUSEHIGH)->toolTip().toStdString().find("Danger, RSTDISBL programmed"),
              std::string::npos);
    EXPECT_TRUE(UseContextMenu(dlg, BlankPoint(), [](QMenu& menu) {
        if (QMenu* pParts = ClickInMenu(menu, "Part"))
            ClickPartInMenu(*pParts, "ATmega8");
    }));
    const std::string strTip = Edit(Dlg::IDC_FUSEHIGH)->toolTip().toStdString();
    EXPECT_EQ(strTip.find("Danger"), std::string::npos) << strTip;
    EXPECT_NE(strTip.find("DE as the high fuse of the ATmega8:\nRSTDISBL=1"), std::string::npos) << strTip;
}

// The dialog shows what the chip holds; ticking a box and choosing from a list
// change the hex value and the other way round, and Write sends the byte
// through the window's fuse entry and button.
TEST_F(FuseBitsDialogTest, DialogReadsTheChipKeepsFieldsAndHexInStepAndWrites)
{
    Dlg& dlg = OpenOn("ATmega328P");
    CSimulatedChip& chip = *dlg.SimulatedChip();
    chip.FuseHigh() = 0xD1;  // EESAVE programmed
    bool bRan = false;
    UseFuseDialog(dlg, [&](CFuseBitsDlg& fuses) {
        bRan = true;
        EXPECT_EQ(fuses.HexEntry(ConfigByte::Low)->text(), "62");
        EXPECT_EQ(fuses.HexEntry(ConfigByte::High)->text(), "D1");
        EXPECT_EQ(fuses.HexEntry(ConfigByte::Ext)->text(), "FF");
        EXPECT_EQ(fuses.HexEntry(ConfigByte::Lock)->text(), "FF");
        auto& ckdiv8 = *qobject_cast<QCheckBox*>(fuses.FieldControl(ConfigByte::Low, "CKDIV8"));
        auto& cksel = *qobject_cast<QComboBox*>(fuses.FieldControl(ConfigByte::Low, "CKSEL"));
        auto& eesave = *qobject_cast<QCheckBox*>(fuses.FieldControl(ConfigByte::High, "EESAVE"));
        auto& spien = *qobject_cast<QCheckBox*>(fuses.FieldControl(ConfigByte::High, "SPIEN"));
        EXPECT_TRUE(ckdiv8.isChecked());
        EXPECT_EQ(cksel.currentText(), "0010  internal RC oscillator 8 MHz");
        EXPECT_TRUE(eesave.isChecked());
        EXPECT_TRUE(spien.isChecked());

        // A click on CKDIV8 unprograms it: 62 becomes E2.
        ClickOnBox(fuses, ckdiv8);
        EXPECT_FALSE(ckdiv8.isChecked());
        EXPECT_EQ(fuses.HexEntry(ConfigByte::Low)->text(), "E2");
        // SPIEN cannot be changed over the cable: its box does not take the click.
        ClickOnBox(fuses, spien);
        EXPECT_TRUE(spien.isChecked());
        EXPECT_EQ(fuses.HexEntry(ConfigByte::High)->text(), "D1");

        // The list, opened by a click and moved with a key: 0011 is the 128 kHz oscillator.
        ClickOn(fuses, cksel);
        ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 2000));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        EXPECT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() == nullptr; }, 2000));
        EXPECT_EQ(cksel.currentText(), "0011  internal 128 kHz oscillator");
        EXPECT_EQ(fuses.HexEntry(ConfigByte::Low)->text(), "E3");

        // Typed hex moves the controls: back to 8 MHz, a clock that needs no word.
        ClickOn(fuses, *fuses.HexEntry(ConfigByte::Low));
        TypeOver("e2");
        EXPECT_EQ(cksel.currentText(), "0010  internal RC oscillator 8 MHz");
        EXPECT_FALSE(ckdiv8.isChecked());
        ClickOn(fuses, *fuses.HexEntry(ConfigByte::High));
        TypeOver("d9");
        EXPECT_FALSE(eesave.isChecked());
        EXPECT_EQ(fuses.Value(ConfigByte::High), 0xD9);
        TypeOver("D");  // one digit: nothing to write
        EXPECT_FALSE(fuses.WriteButton(ConfigByte::High)->isEnabled());
        TypeOver("D9");

        // Write: the window's entry gets the byte and its operation writes it.
        ClickOn(fuses, *fuses.WriteButton(ConfigByte::Low));
        EXPECT_EQ(Edit(Dlg::IDC_FUSELOW)->text(), "E2");
        EXPECT_EQ(dlg.m_progress.GetWindowText(), "Write Fuse Low Bits. Passed.");
        EXPECT_EQ(fuses.Status()->text(), "Low fuse E2 written.");
        ClickOn(fuses, *fuses.WriteButton(ConfigByte::High));
        EXPECT_EQ(fuses.Status()->text(), "High fuse D9 written.");
        // The lock byte is shown, not written here.
        EXPECT_EQ(fuses.WriteButton(ConfigByte::Lock), nullptr);
        EXPECT_FALSE(fuses.FieldControl(ConfigByte::Lock, "LB")->isEnabled());
    });
    EXPECT_TRUE(bRan);
    EXPECT_EQ(m_modals, std::vector<QString>{"Fuse and lock bits - ATmega328P"});
    EXPECT_EQ(chip.FuseLow(), 0xE2);
    EXPECT_EQ(chip.FuseHigh(), 0xD9);
    EXPECT_TRUE(m_messages.empty()) << m_messages.front();
}

// Enter in the dialog writes nothing; the ATmega163 shows its two fuse bytes
// and its SPIEN as the cable reads it.
TEST_F(FuseBitsDialogTest, EnterWritesNothing)
{
    Dlg& dlg = OpenOn("ATmega163");
    const std::uint8_t byLow = dlg.SimulatedChip()->FuseLow();
    UseFuseDialog(dlg, [&](CFuseBitsDlg& fuses) {
        EXPECT_EQ(fuses.HexEntry(ConfigByte::Ext), nullptr);
        EXPECT_EQ(fuses.HexEntry(ConfigByte::Low)->text(), "F2");
        ClickOn(fuses, *fuses.HexEntry(ConfigByte::Low));
        TypeOver("F4");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        EXPECT_EQ(fuses.Status()->text(), "");
        ClickOn(fuses, *fuses.WriteButton(ConfigByte::Low));
        EXPECT_EQ(fuses.Status()->text(), "Low fuse F4 written.");
        ClickOn(fuses, *fuses.HexEntry(ConfigByte::Low));
        TypeOver("F3");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        EXPECT_EQ(fuses.Status()->text(), "Low fuse F4 written.");
        EXPECT_TRUE(fuses.isVisible());
    });
    EXPECT_EQ(m_modals, std::vector<QString>{"Fuse and lock bits - ATmega163"});
    EXPECT_NE(byLow, 0xF4);
    EXPECT_EQ(dlg.SimulatedChip()->FuseLow(), 0xF4);
}

// A chip that is not the part chosen is refused by the read as by any
// operation, and no dialog opens.
TEST_F(FuseBitsDialogTest, ARefusedReadOpensNoDialog)
{
    m_environment.Set("KORVEXBURNER_SIM_PART", "ATtiny85");
    WriteProfile("[KORVEXBURNER]\nLPT PORT=1\nDELAY BIT=1\nDELAY BYTE=1\nPART=ATmega8\n");
    Dlg& dlg = Open();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    EXPECT_TRUE(UseContextMenu(dlg, BlankPoint(), [](QMenu& menu) { ClickInMenu(menu, "Fuse and lock bits..."); }));
    EXPECT_TRUE(m_modals.empty());
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_NE(m_messages.front().find("ATtiny85"), std::string::npos) << m_messages.front();
}
}  // namespace
