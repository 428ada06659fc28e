#include "GuiFixture.h"

#include "FuseBits.h"
#include "Parts.h"
#include "SimulatedChip.h"

#include <QFileDialog>
#include <QMessageBox>

// "Write fuses from file..." as a person uses it: a right click on the
// window, the entry by its key, the file's name typed into the window's file
// dialog, and the window's own Yes/No box for a value that takes the chip off
// the cable. Runs on a real X server too (korvex_gui_fuse_file_xvfb).
namespace
{
using Dlg = CKorvexburnerDlg;

const std::string kSafeFile = std::string(KORVEX_FIXTURES_DIR) + "/fuses_atmega163.elf";
const std::string kExternalClockFile = std::string(KORVEX_FIXTURES_DIR) + "/fuses_atmega163_ext_clock.elf";

class FuseFileWindowTest : public DialogFixture
{
protected:
    Dlg& OpenOnLpt1()
    {
        Dlg& dlg = OpenActiveOnLpt1();
        // The box runs modally, as it does for a person, and is answered by a
        // key to its focused button once it is up.
        dlg.SetModalHook([this](QDialog& dialog) {
            auto* pBox = qobject_cast<QMessageBox*>(&dialog);
            ASSERT_NE(pBox, nullptr);
            m_asked.push_back(pBox->text());
            QTimer::singleShot(0, pBox, [this, pBox] {
                if (QTest::qWaitForWindowExposed(pBox) && QTest::qWaitFor([pBox] { return pBox->focusWidget(); }))
                    QTest::keyClick(pBox->focusWidget(), m_answerKey);
            });
            QTimer::singleShot(5000, pBox, [pBox] {
                ADD_FAILURE() << "the box was not answered";
                pBox->done(QMessageBox::No);
            });
            dialog.exec();
        });
        return dlg;
    }

    // The entry by its key in the context menu; the file dialog, once it is
    // up, answered by typing strPath and Return into whatever has the focus.
    void WriteFusesFrom(const std::string& strPath)
    {
        bool bAnswered = false;
        std::function<void()> answer = [&] {
            auto* pDialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!pDialog || !QApplication::focusWidget())
            {
                QTimer::singleShot(20, answer);
                return;
            }
            m_filters = pDialog->nameFilters();
            QTest::keyClicks(QApplication::focusWidget(), QString::fromStdString(strPath));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            bAnswered = true;
        };
        QTimer::singleShot(0, answer);
        EXPECT_TRUE(UseContextMenu(*m_pDlg, BlankPoint(), [](QMenu& menu) { TypeInMenu(menu, Qt::Key_U); }));
        EXPECT_TRUE(QTest::qWaitFor([&] { return bAnswered && !m_pDlg->IsBusy(); }, 5000)) << "no file dialog came up";
    }

    std::vector<QString> m_asked;
    Qt::Key m_answerKey = Qt::Key_Return;
    QStringList m_filters;
};

TEST_F(FuseFileWindowTest, ADangerousFileIsRefusedInTheBoxAndASafeOneIsWrittenAndReadBack)
{
    Dlg& dlg = OpenOnLpt1();
    CSimulatedChip& chip = *dlg.SimulatedChip();
    const std::uint8_t byLow = chip.FuseLow();
    const std::uint8_t byHigh = chip.FuseHigh();
    const std::uint8_t byLock = chip.LockByte();

    // Return on the box is its default, No: nothing is written, nothing more said.
    WriteFusesFrom(kExternalClockFile);
    EXPECT_EQ(m_filters, (QStringList{"ELF File (*.elf)", "All File (*)"}));
    ASSERT_EQ(m_asked.size(), 1u);
    EXPECT_TRUE(m_asked[0].startsWith("Writing F0 to the low fuse of the ATmega163")) << m_asked[0].toStdString();
    EXPECT_TRUE(m_asked[0].contains("CKSEL3..0=0000")) << m_asked[0].toStdString();
    EXPECT_TRUE(m_asked[0].endsWith("Write it anyway?")) << m_asked[0].toStdString();
    EXPECT_TRUE(m_messages.empty()) << m_messages.front();
    EXPECT_EQ(chip.FuseLow(), byLow);
    EXPECT_EQ(chip.FuseHigh(), byHigh);
    EXPECT_EQ(chip.LockByte(), byLock);
    EXPECT_TRUE(dlg.Burner().m_bFailed);

    // No value to ask about: low, high and lock mode 2 written, each read back.
    m_asked.clear();
    WriteFusesFrom(kSafeFile);
    EXPECT_TRUE(m_asked.empty()) << m_asked.front().toStdString();
    EXPECT_TRUE(m_messages.empty()) << m_messages.front();
    EXPECT_EQ(dlg.m_progress.GetWindowText(), "Lock 2 Bit Ok");
    const std::uint8_t byLowBits = WritableBits(kAtmega163Part, ConfigByte::Low);
    EXPECT_EQ(chip.FuseLow() & byLowBits, 0xE4 & byLowBits);
    EXPECT_EQ(chip.FuseHigh() & WritableBits(kAtmega163Part, ConfigByte::High), 0xF8 & 0x07);
    EXPECT_EQ(chip.LockByte() & 0x03, 0x00);
    EXPECT_FALSE(dlg.Burner().m_bFailed);
}
}  // namespace
