// The window's Port submenu: the profile's PIN PORT taken at start, named in
// the caption, listed and checked while it is not found, and the parallel
// port chosen back.

#include "GuiFixture.h"

#include <QAction>
#include <QMenu>

namespace
{
using Dlg = CKorvexburnerDlg;
using PortMenuTest = DialogFixture;

QMenu* PortMenu(Dlg& dlg)
{
    for (QAction* pAction : dlg.actions())
        if (pAction->menu() && pAction->text() == QStringLiteral("Port"))
            return pAction->menu();
    return nullptr;
}

TEST_F(PortMenuTest, TakesTheStoredPortAndGoesBackToTheParallelPort)
{
    WriteProfile("[KORVEXBURNER]\nLPT PORT=1\nDELAY BIT=1\nDELAY BYTE=1\nPIN PORT=gpiochip77\n");
    Dlg& dlg = Open();
    EXPECT_TRUE(dlg.windowTitle().endsWith(QStringLiteral(" on gpiochip77"))) << dlg.windowTitle().toStdString();

    // No such chip: the operation says so and what to do, nothing else is reached.
    m_messages.clear();
    dlg.Burner().OnErase();
    ASSERT_FALSE(m_messages.empty());
    EXPECT_NE(m_messages.front().find("The GPIO chip /dev/gpiochip77 cannot be opened"), std::string::npos)
        << m_messages.front();

    QMenu* pMenu = PortMenu(dlg);
    ASSERT_NE(pMenu, nullptr);
    Q_EMIT pMenu->aboutToShow();
    const QList<QAction*> actions = pMenu->actions();
    ASSERT_GE(actions.size(), 2);
    EXPECT_EQ(actions.front()->text(), QStringLiteral("Parallel port (Lpt1-Lpt3)"));
    EXPECT_FALSE(actions.front()->isChecked());
    EXPECT_EQ(actions.back()->text(), QStringLiteral("gpiochip77 (not found now)"));
    EXPECT_TRUE(actions.back()->isChecked());

    actions.front()->trigger();
    EXPECT_FALSE(dlg.windowTitle().contains(QStringLiteral(" on "))) << dlg.windowTitle().toStdString();
    EXPECT_NE(ReadProfile().find("PIN PORT=\n"), std::string::npos) << ReadProfile();
}
}  // namespace
