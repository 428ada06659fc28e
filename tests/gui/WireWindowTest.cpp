#include "GuiFixture.h"

#include "WireMenu.h"

#include <QActionGroup>

#include <fstream>
#include <sstream>

// The wire entries used as a person does: a right click on the window, the
// entry by the mouse, then the operation's button.
namespace
{
using Dlg = CKorvexburnerDlg;

class WireWindowTest : public DialogFixture
{
protected:
    Dlg& OpenOnLpt1()
    {
        Dlg& dlg = OpenActiveOnLpt1();
        return dlg;
    }

    std::string ReadText(const std::filesystem::path& path) const
    {
        std::ifstream file(path, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }
};
}  // namespace

// Armed from the context menu, the recording takes the next operation's lines
// and ends with it: a second operation is not recorded.
TEST_F(WireWindowTest, RecordsTheNextOperation)
{
    Dlg& dlg = OpenOnLpt1();
    const auto path = m_dir / "erase.vcd";
    dlg.WireMenu()->SetFileHook([&](std::string& strPath) {
        strPath = path.string();
        return true;
    });
    ASSERT_TRUE(UseContextMenu(dlg, BlankPoint(), [](QMenu& menu) { ClickInMenu(menu, "Record the wire"); }));
    EXPECT_TRUE(dlg.WireMenu()->Armed());
    EXPECT_TRUE(dlg.WireMenu()->RecordAction()->isChecked());
    EXPECT_FALSE(std::filesystem::exists(path));

    QTest::mouseClick(dlg.windowHandle(), Qt::LeftButton, Qt::NoModifier, CentreIn(dlg, *Button(Dlg::IDC_ERASE)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dlg.WireMenu()->Armed(); }, 5000));
    EXPECT_EQ(dlg.m_progress.GetWindowText(), "Erase Ok");
    EXPECT_FALSE(dlg.WireMenu()->RecordAction()->isChecked());
    const std::string strVcd = ReadText(path);
    EXPECT_TRUE(strVcd.starts_with("$comment the lines of the cable korvex, SCK 2, MOSI 1, MISO 10, RESET 3 $end"))
        << strVcd.substr(0, 200);
    // Twelve instructions of 32 bits: a rise and a fall of SCK each bit, at least.
    const std::size_t nSck = [&] {
        std::size_t n = 0;
        for (std::size_t at = 0; (at = strVcd.find("\n1!\n", at)) != std::string::npos; ++at)
            ++n;
        return n;
    }();
    EXPECT_GE(nSck, 32u * 3);

    QTest::mouseClick(dlg.windowHandle(), Qt::LeftButton, Qt::NoModifier, CentreIn(dlg, *Button(Dlg::IDC_ERASE)));
    EXPECT_EQ(ReadText(path), strVcd);
    EXPECT_TRUE(m_messages.empty());
}

// "Find the cable" in the Cable menu: the chip wired as dapa is found, the
// cable ticked and kept; a wiring fault is said and nothing is chosen.
TEST_F(WireWindowTest, FindsTheCableAndTicksIt)
{
    m_environment.Set("KORVEXBURNER_SIM_CABLE", "dapa");
    Dlg& dlg = OpenOnLpt1();
    ASSERT_TRUE(UseContextMenu(dlg, BlankPoint(), [](QMenu& menu) {
        if (QMenu* pCables = ClickInMenu(menu, "Cable"))
            ClickInMenu(*pCables, "Find the cable");
    }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_messages.empty(); }, 5000));
    EXPECT_EQ(m_messages.back(), "The chip answers on the cable dapa (DAPA cable) with the signature 1E 94 02 (ATmega163).");
    EXPECT_STREQ(dlg.Burner().Link().m_pCable->pszName, "dapa");
    QAction* pChecked = nullptr;
    for (QActionGroup* pGroup : dlg.findChildren<QActionGroup*>())
        if (pGroup->checkedAction() && pGroup->checkedAction()->text().startsWith(QStringLiteral("dapa")))
            pChecked = pGroup->checkedAction();
    EXPECT_NE(pChecked, nullptr) << "dapa is not ticked";
    EXPECT_NE(ReadProfile().find("CABLE=dapa"), std::string::npos) << ReadProfile();
}

TEST_F(WireWindowTest, AWiringFaultIsSaidAndNotChosen)
{
    m_environment.Set("KORVEXBURNER_SIM_CABLE", "custom:sck=7,mosi=6,miso=10,reset=9");
    Dlg& dlg = OpenOnLpt1();
    ASSERT_TRUE(UseContextMenu(dlg, BlankPoint(), [](QMenu& menu) {
        if (QMenu* pCables = ClickInMenu(menu, "Cable"))
            ClickInMenu(*pCables, "Find the cable");
    }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_messages.empty(); }, 5000));
    EXPECT_NE(m_messages.back().find("wired like stk200, but with SCK and MOSI swapped: swap the wires at pins 6 "
                                     "and 7"),
              std::string::npos)
        << m_messages.back();
    EXPECT_STREQ(dlg.Burner().Link().m_pCable->pszName, "korvex");
    EXPECT_EQ(ReadProfile().find("CABLE="), std::string::npos) << ReadProfile();
}
