// The window's fuse dialog with a UPDI part in use, driven as a person drives
// it: the context menu opened by a right click on the window, clicks at points
// of the top-level windows, keys to the focused control. The UPDI chip is the
// simulated one, reached through the hooks the session hands the fuse menu.
#include "GuiFixture.h"

#include "FuseMenu.h"
#include "SimulatedUpdiChip.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

namespace
{
using Dlg = CKorvexburnerDlg;

void ClickOn(QWidget& window, const QWidget& control)
{
    ClickAt(window, CentreIn(window, control));
}

void ClickOnBox(QWidget& window, const QWidget& box)
{
    ClickAt(window, box.mapTo(&window, QPoint(box.height() / 2, box.height() / 2)));
}

void TypeOver(const std::string& strText)
{
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(QApplication::focusWidget(), QString::fromStdString(strText));
}

// A list opened by a click and moved with a key.
void ChooseInList(QWidget& window, QComboBox& list, Qt::Key key)
{
    ClickOn(window, list);
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 2000));
    QTest::keyClick(QApplication::focusWidget(), key);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() == nullptr; }, 2000));
}

class UpdiFuseDialogTest : public DialogFixture
{
protected:
    struct CWrite
    {
        std::string strFuse;
        std::uint8_t byValue;
        bool bForce;
    };

    // The window with a UPDI chip of the part named in use through the fuse menu's hooks.
    Dlg& OpenWithUpdiChip(const char* pszPart)
    {
        const CUpdiPart* pPart = FindUpdiPart(pszPart);
        EXPECT_NE(pPart, nullptr);
        m_pChip = std::make_unique<CSimulatedUpdiChip>(*pPart);
        Dlg& dlg = OpenActiveOnLpt1();
        dlg.FuseMenu()->SetUpdiHooks({
            [this] { return &m_pChip->Part(); },
            [this](std::vector<std::uint8_t>& abyFuses) {
                abyFuses = m_pChip->Fuses();
                return true;
            },
            [this](const CUpdiFuse& fuse, std::uint8_t byValue, bool bForce) {
                m_writes.push_back({fuse.pszName, byValue, bForce});
                m_pChip->Fuses()[fuse.nOffset] = byValue;
                return true;
            },
        });
        return dlg;
    }

    // Opens the dialog from the context menu; fnInDialog runs once it is up,
    // and the dialog is closed with Esc after it.
    void UseUpdiFuseDialog(Dlg& dlg, const std::function<void(CUpdiFuseBitsDlg&)>& fnInDialog)
    {
        m_pDlg->SetModalHook([this, &fnInDialog](QDialog& dialog) {
            m_modals.push_back(dialog.windowTitle());
            auto* pFuseDialog = qobject_cast<CUpdiFuseBitsDlg*>(&dialog);
            ASSERT_NE(pFuseDialog, nullptr);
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

    std::unique_ptr<CSimulatedUpdiChip> m_pChip;
    std::vector<CWrite> m_writes;
};

// The tinyAVR's fuses by field: the pin given away is shown as a danger and
// refused until forced, a risk is said and written, hex and fields in step.
TEST_F(UpdiFuseDialogTest, TheTinyAvrsPinIsRefusedUntilForced)
{
    Dlg& dlg = OpenWithUpdiChip("ATtiny1614");
    bool bRan = false;
    UseUpdiFuseDialog(dlg, [&](CUpdiFuseBitsDlg& fuses) {
        bRan = true;
        EXPECT_EQ(fuses.HexEntry("SYSCFG0")->text(), "F6");
        EXPECT_EQ(fuses.HexEntry("OSCCFG")->text(), "02");
        auto& rstpin = *qobject_cast<QComboBox*>(fuses.FieldControl("SYSCFG0", "RSTPINCFG"));
        auto& eesave = *qobject_cast<QCheckBox*>(fuses.FieldControl("SYSCFG0", "EESAVE"));
        EXPECT_EQ(rstpin.currentText(), "01  UPDI: PA0 is the UPDI pin");
        EXPECT_EQ(eesave.text(), "EEPROM kept through a chip erase");
        EXPECT_FALSE(eesave.isChecked());
        EXPECT_EQ(fuses.Risk("SYSCFG0")->text(), "");

        // GPIO from the list: F2, said as a danger with the way back, and refused.
        ChooseInList(fuses, rstpin, Qt::Key_Up);
        EXPECT_EQ(rstpin.currentText(), "00  GPIO: PA0 is an I/O pin");
        EXPECT_EQ(fuses.HexEntry("SYSCFG0")->text(), "F2");
        EXPECT_EQ(fuses.Risk("SYSCFG0")->text(),
                  "Danger, RSTPINCFG=00 (GPIO: PA0 is an I/O pin): PA0, the UPDI pin, becomes an I/O pin at the next "
                  "reset and no longer answers UPDI; only a 12 V pulse on the UPDI pin gives it back.");
        ClickOn(fuses, *fuses.WriteButton("SYSCFG0"));
        EXPECT_EQ(fuses.Status()->text(), "SYSCFG0 F2 not written: it takes the UPDI pin away (tick \"Write even if "
                                          "it takes the UPDI pin away\" to write it all the same).");
        EXPECT_TRUE(m_writes.empty());

        // Typed hex moves the fields: UPDI again, EESAVE set, a risk only said.
        ClickOn(fuses, *fuses.HexEntry("SYSCFG0"));
        TypeOver("f7");
        EXPECT_EQ(rstpin.currentText(), "01  UPDI: PA0 is the UPDI pin");
        EXPECT_TRUE(eesave.isChecked());
        EXPECT_TRUE(fuses.Risk("SYSCFG0")->text().startsWith("Note, EESAVE=1 (EEPROM kept through a chip erase): "))
            << fuses.Risk("SYSCFG0")->text().toStdString();
        ClickOn(fuses, *fuses.WriteButton("SYSCFG0"));
        EXPECT_EQ(fuses.Status()->text(), "SYSCFG0 F7 written.");
        // A click on the box clears the bit.
        ClickOnBox(fuses, eesave);
        EXPECT_EQ(fuses.HexEntry("SYSCFG0")->text(), "F6");

        // A section's end in words of the part's flash.
        ClickOn(fuses, *fuses.HexEntry("BOOTEND"));
        TypeOver("02");
        EXPECT_EQ(qobject_cast<QLabel*>(fuses.FieldControl("BOOTEND", "BOOTEND"))->text(),
                  "2 x 256 bytes: the boot section is the first 512 bytes (0x0000-0x01FF)");

        // Forced: RESET on PA0 written, and the chip answers no more after its reset.
        ClickOn(fuses, *fuses.HexEntry("SYSCFG0"));
        TypeOver("F8");
        ClickOnBox(fuses, *fuses.Force());
        EXPECT_TRUE(fuses.Force()->isChecked());
        ClickOn(fuses, *fuses.WriteButton("SYSCFG0"));
        EXPECT_EQ(fuses.Status()->text(), "SYSCFG0 F8 written.");
    });
    EXPECT_TRUE(bRan);
    EXPECT_EQ(m_modals, std::vector<QString>{"UPDI fuses - ATtiny1614"});
    ASSERT_EQ(m_writes.size(), 2u);
    EXPECT_EQ(m_writes[0].byValue, 0xF7);
    EXPECT_FALSE(m_writes[0].bForce);
    EXPECT_EQ(m_writes[1].strFuse, "SYSCFG0");
    EXPECT_EQ(m_writes[1].byValue, 0xF8);
    EXPECT_TRUE(m_writes[1].bForce);
    EXPECT_TRUE(m_pChip->PinIsUpdi());
    m_pChip->PowerCycle();
    EXPECT_FALSE(m_pChip->PinIsUpdi());
    EXPECT_TRUE(m_messages.empty()) << m_messages.front();
}

// The AVR DD's UPDI pin is a one-bit field: its box unticked is the danger,
// with the DD's own way back; its SYSCFG1 names the VDDIO2 supply.
TEST_F(UpdiFuseDialogTest, TheAvrDdsUpdiPinBox)
{
    Dlg& dlg = OpenWithUpdiChip("AVR64DD28");
    UseUpdiFuseDialog(dlg, [&](CUpdiFuseBitsDlg& fuses) {
        auto& updipin = *qobject_cast<QCheckBox*>(fuses.FieldControl("SYSCFG0", "UPDIPINCFG"));
        EXPECT_TRUE(updipin.isChecked());
        EXPECT_EQ(qobject_cast<QComboBox*>(fuses.FieldControl("SYSCFG1", "MVSYSCFG"))->currentText(),
                  "01  dual supply: VDDIO2 may differ from VDD");
        ClickOnBox(fuses, updipin);
        EXPECT_EQ(fuses.HexEntry("SYSCFG0")->text(), "C0");
        EXPECT_NE(fuses.Risk("SYSCFG0")->text().indexOf("only a high-voltage pulse on RESET gives it back"), -1)
            << fuses.Risk("SYSCFG0")->text().toStdString();
        ClickOn(fuses, *fuses.WriteButton("SYSCFG0"));
        EXPECT_TRUE(fuses.Status()->text().startsWith("SYSCFG0 C0 not written"));
    });
    EXPECT_TRUE(m_writes.empty());
}
}  // namespace
