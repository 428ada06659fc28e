#include "GuiFixture.h"

#include "SimulatedChip.h"

#include <QApplication>

#include <algorithm>
#include <fstream>
#include <sstream>

// The context menu's EEPROM entry, used as a person does: a right click on
// the window, then the mouse or the keys in the menu, and the file dialog.
namespace
{
using Dlg = CKorvexburnerDlg;

class EepromWindowTest : public DialogFixture
{
protected:
    Dlg& OpenOnLpt1()
    {
        Dlg& dlg = OpenActiveOnLpt1();
        dlg.SetEepromFileHook([this](bool bSave, std::string& strPath) {
            m_asked.push_back(bSave ? "save" : "open");
            if (m_fnInDialog)
                m_fnInDialog();
            strPath = m_strEepromFile;
            return !strPath.empty();
        });
        return dlg;
    }

    // The EEPROM entry's submenu by a click, then the entry by its key.
    bool EepromEntry(Qt::Key key)
    {
        return UseContextMenu(*m_pDlg, BlankPoint(), [key](QMenu& menu) {
            if (QMenu* pEeprom = ClickInMenu(menu, "EEPROM"))
                TypeInMenu(*pEeprom, key);
        });
    }

    std::string ReadText(const std::string& strPath) const
    {
        std::ifstream file(strPath, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    std::string m_strEepromFile;
    std::vector<std::string> m_asked;
    std::function<void()> m_fnInDialog;
};

TEST_F(EepromWindowTest, WriteVerifyAndReadThroughTheContextMenuAndTheFileDialog)
{
    Dlg& dlg = OpenOnLpt1();
    m_strEepromFile = (m_dir / "settings.eep").string();
    std::ofstream(m_strEepromFile) << ":0300100012345651\n:00000001FF\n";

    ASSERT_TRUE(EepromEntry(Qt::Key_W));
    EXPECT_EQ(m_asked, std::vector<std::string>{"open"});
    EXPECT_EQ(dlg.m_progress.GetWindowText(), "Write EEPROM Ok: 3 bytes written");
    EXPECT_EQ(dlg.SimulatedChip()->Eeprom()[0x10], 0x12);
    EXPECT_EQ(dlg.SimulatedChip()->Eeprom()[0x12], 0x56);
    EXPECT_TRUE(m_messages.empty());

    // Keys only: E opens the entry, V verifies.
    ASSERT_TRUE(UseContextMenu(dlg, BlankPoint(), [](QMenu& menu) {
        TypeInMenu(menu, Qt::Key_E);
        QMenu& eeprom = OpenMenu(menu);
        EXPECT_NE(&eeprom, &menu);
        TypeInMenu(eeprom, Qt::Key_V);
    }));
    EXPECT_EQ(dlg.m_progress.GetWindowText(), "Verify EEPROM Ok");

    dlg.SimulatedChip()->Eeprom()[0x11] = 0x00;
    ASSERT_TRUE(EepromEntry(Qt::Key_V));
    EXPECT_EQ(m_messages, std::vector<std::string>{"Verify EEPROM Error!\n\nFirst difference at 0x0011: the file "
                                                   "says 34, the chip has 00. 1 byte differs."});
    EXPECT_EQ(dlg.m_progress.GetWindowText(), "Verify EEPROM Error!");

    m_asked.clear();
    m_strEepromFile = (m_dir / "read.hex").string();
    ASSERT_TRUE(EepromEntry(Qt::Key_R));
    EXPECT_EQ(m_asked, std::vector<std::string>{"save"});
    EXPECT_EQ(dlg.m_progress.GetWindowText(), "Read EEPROM Ok");
    const std::string strRead = ReadText(m_strEepromFile);
    // Every byte of the 512-byte EEPROM, the trailing FF too: 32 records and the end record.
    EXPECT_TRUE(strRead.starts_with(":10000000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00\n"
                                    ":10001000120056FFFFFFFFFFFFFFFFFFFFFFFFFF85\n"))
        << strRead;
    EXPECT_TRUE(strRead.ends_with(":1001F000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF0F\n:00000001FF\n")) << strRead;
    EXPECT_EQ(std::count(strRead.begin(), strRead.end(), '\n'), 33);

    // Cancelled: nothing happens, nothing is said.
    m_messages.clear();
    m_strEepromFile.clear();
    ASSERT_TRUE(EepromEntry(Qt::Key_W));
    EXPECT_TRUE(m_messages.empty());
    EXPECT_EQ(dlg.m_progress.GetWindowText(), "Read EEPROM Ok");
}

// While the operation runs (here: while its file dialog is up) the window is
// held still: the buttons are disabled, a click on Erase is dropped rather
// than run afterwards, and a right click brings no menu.
TEST_F(EepromWindowTest, WindowIsHeldStillWhileAnEepromOperationRuns)
{
    Dlg& dlg = OpenOnLpt1();
    m_strEepromFile = (m_dir / "settings.hex").string();
    std::ofstream(m_strEepromFile) << ":0300100012345651\n:00000001FF\n";
    dlg.SimulatedChip()->ClearTrace();
    bool bEraseEnabled = true;
    bool bMenuCame = false;
    m_fnInDialog = [&] {
        QWidget* pErase = dlg.GetDlgItem(Dlg::IDC_ERASE);
        bEraseEnabled = pErase->isEnabled();
        QTest::mouseClick(dlg.windowHandle(), Qt::LeftButton, Qt::NoModifier,
                          pErase->mapTo(&dlg, pErase->rect().center()));
        QTest::mouseClick(dlg.windowHandle(), Qt::RightButton, Qt::NoModifier, BlankPoint());
        bMenuCame = QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 100);
        if (QWidget* pPopup = QApplication::activePopupWidget())
            pPopup->close();
    };
    ASSERT_TRUE(EepromEntry(Qt::Key_W));
    QTest::qWait(50);
    EXPECT_FALSE(bEraseEnabled);
    EXPECT_FALSE(bMenuCame);
    EXPECT_EQ(dlg.m_progress.GetWindowText(), "Write EEPROM Ok: 3 bytes written");
    for (const auto& entry : dlg.SimulatedChip()->Trace())
        ASSERT_FALSE(entry.abyReceived[0] == 0xAC && entry.abyReceived[1] == 0x80) << "an erase reached the chip";
    EXPECT_TRUE(dlg.GetDlgItem(Dlg::IDC_ERASE)->isEnabled());
}
}  // namespace
