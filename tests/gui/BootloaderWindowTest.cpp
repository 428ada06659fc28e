#include "GuiFixture.h"

#include "BootloaderMenu.h"
#include "SimulatedChip.h"

#include <QDialogButtonBox>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>

// "Burn bootloader..." as a person uses it: a right click on the window, the
// entry, a board chosen in the list and Burn; a fuse the guard would refuse is
// asked about in the window's Yes/No box, as "Write fuses from file..." asks.
namespace
{
using Dlg = CKorvexburnerDlg;

const std::string kCore = std::string(KORVEX_SOURCE_DIR) + "/tests/settings/data/core/boards.txt";

class BootloaderWindowTest : public DialogFixture
{
protected:
    Dlg& OpenOn328p()
    {
        m_environment.Set("KORVEXBURNER_SIM_PART", "ATmega328P");
        m_environment.Set("KORVEXBURNER_SIM_XTAL_KHZ", "16000");
        WriteProfile("[KORVEXBURNER]\nLPT PORT=1\nDELAY BIT=1\nDELAY BYTE=1\nPART=ATmega328P\n");
        Dlg& dlg = Open();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&dlg));
        auto* pMenu = dlg.findChild<CBootloaderMenu*>();
        EXPECT_NE(pMenu, nullptr);
        if (pMenu)
            pMenu->SetExtraBoardsFile(kCore);
        // The board list: the board whose id is m_strBoard, then Burn. A box:
        // recorded and answered by Return, its default (No).
        dlg.SetModalHook([this](QDialog& dialog) {
            if (auto* pList = qobject_cast<CBootloaderDlg*>(&dialog))
            {
                QListWidget& boards = *pList->Boards();
                for (int n = 0; n < boards.count(); ++n)
                    if (boards.item(n)->text().contains(QString::fromStdString("(" + m_strBoard + ",")))
                        boards.setCurrentRow(n);
                m_bListed = boards.currentRow() >= 0;
                auto* pBurn = pList->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
                QTimer::singleShot(0, pBurn, [pBurn] { QTest::mouseClick(pBurn, Qt::LeftButton); });
                dialog.exec();
                return;
            }
            auto* pBox = qobject_cast<QMessageBox*>(&dialog);
            ASSERT_NE(pBox, nullptr);
            m_asked.push_back(pBox->text());
            QTimer::singleShot(0, pBox, [pBox] {
                if (QTest::qWaitForWindowExposed(pBox) && QTest::qWaitFor([pBox] { return pBox->focusWidget(); }))
                    QTest::keyClick(pBox->focusWidget(), Qt::Key_Return);
            });
            dialog.exec();
        });
        return dlg;
    }

    void Burn(const std::string& strBoard)
    {
        m_strBoard = strBoard;
        m_bListed = false;
        EXPECT_TRUE(UseContextMenu(*m_pDlg, BlankPoint(), [](QMenu& menu) { ClickInMenu(menu, "Burn bootloader..."); }));
        EXPECT_TRUE(QTest::qWaitFor([&] { return m_bListed && !m_pDlg->IsBusy(); }, 10000)) << strBoard;
    }

    std::string m_strBoard;
    bool m_bListed = false;
    std::vector<QString> m_asked;
};

TEST_F(BootloaderWindowTest, BurnsTheBoardChosenAndAsksAboutACrystalTheBoardDoesNotName)
{
    Dlg& dlg = OpenOn328p();
    CSimulatedChip& chip = *dlg.SimulatedChip();

    // The board names its 16 MHz crystal: no question, every step read back.
    Burn("nano:cpu=atmega328old");
    EXPECT_TRUE(m_asked.empty()) << m_asked.front().toStdString();
    EXPECT_TRUE(m_messages.empty()) << m_messages.front();
    EXPECT_EQ(dlg.m_progress.GetWindowText(), "Burn bootloader: Arduino Nano (ATmega328P (Old Bootloader)) Ok");
    EXPECT_EQ(chip.FuseLow(), 0xFF);
    EXPECT_EQ(chip.FuseHigh(), 0xDA);
    EXPECT_EQ(chip.FuseExt() | 0xF8, 0xFD);
    EXPECT_EQ(chip.LockByte() | 0xC0, 0xCF);

    // No clock named: the crystal fuse is asked about, No stops the burn there.
    chip.FuseLow() = 0x62;
    Burn("noclock");
    ASSERT_EQ(m_asked.size(), 1u);
    EXPECT_TRUE(m_asked[0].startsWith("Writing FF to the low fuse of the ATmega328P")) << m_asked[0].toStdString();
    EXPECT_EQ(chip.FuseLow(), 0x62);
    EXPECT_EQ(chip.LockByte() | 0xC0, 0xFF);  // erased, unlocked, not locked again
    EXPECT_TRUE(dlg.Burner().m_bFailed);
}
}  // namespace
