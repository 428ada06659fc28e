// The window's Port submenu: the profile's PIN PORT taken at start, named in
// the caption, the simulated chip on it, listed and checked while it is not
// found, and the parallel port chosen back. The Cable submenu ticks the port's cable the profile gives.

#include "GuiFixture.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>

namespace
{
using Dlg = CKorvexburnerDlg;
using PortMenuTest = DialogFixture;

QMenu* SubMenu(Dlg& dlg, const QString& strText)
{
    for (QAction* pAction : dlg.actions())
        if (pAction->menu() && pAction->text() == strText)
            return pAction->menu();
    return nullptr;
}

QMenu* PortMenu(Dlg& dlg)
{
    return SubMenu(dlg, QStringLiteral("Port"));
}

TEST_F(PortMenuTest, TakesTheStoredPortAndGoesBackToTheParallelPort)
{
    WriteProfile("[KORVEXBURNER]\nLPT PORT=1\nDELAY BIT=1\nDELAY BYTE=1\nPIN PORT=gpiochip77\n");
    Dlg& dlg = Open();
    EXPECT_TRUE(dlg.windowTitle().endsWith(QStringLiteral(" on gpiochip77"))) << dlg.windowTitle().toStdString();

    // With the simulated access the GPIO chip's port is the simulated chip's,
    // wired as the cable in use: no library and no device under it.
    m_messages.clear();
    dlg.Burner().OnErase();
    EXPECT_TRUE(m_messages.empty()) << m_messages.front();
    EXPECT_FALSE(dlg.Burner().m_bFailed);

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
// The profile's CABLE on the profile's port, an adapter's or a home-made one:
// the Cable menu ticks it as it opens; one that does not fit the port is said,
// nothing is ticked and the chip is left alone.
TEST_F(PortMenuTest, TheCableMenuTicksTheProfilesCableOnItsPort)
{
    struct Case
    {
        const char* pszPort;
        const char* pszCable;
        const char* pszTicked;  // the ticked entry; nullptr: none
        const char* pszMessage;
    };
    const Case cases[] = {
        {"ftdi", "arduino-ft232r", "arduino-ft232r (Arduino board's X3 header, an FTDI adapter)", nullptr},
        {"gpiochip77", "raspberrypi", "raspberrypi (Raspberry Pi header, a GPIO chip)", nullptr},
        {"ftdi", "custom:sck=5,mosi=6,miso=3,reset=7", "custom:sck=5,mosi=6,miso=3,reset=7 (your own wiring)", nullptr},
        {"", "custom:sck=2,mosi=1,miso=10,reset=3", "custom:sck=2,mosi=1,miso=10,reset=3 (your own wiring)", nullptr},
        {"ftdi", "custom:sck=5,mosi=6,miso=3", nullptr, "gives no line for reset"},
        {"", "custom:sck=2,mosi=1,miso=2,reset=3", nullptr, "CABLE \"custom:sck=2,mosi=1,miso=2,reset=3\" in the"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.pszPort) + " " + c.pszCable);
        m_messages.clear();
        WriteProfile(std::string("[KORVEXBURNER]\nLPT PORT=1\nDELAY BIT=1\nDELAY BYTE=1\nPIN PORT=") + c.pszPort +
                     "\nCABLE=" + c.pszCable + "\n");
        Dlg& dlg = Open();
        QMenu* pCables = SubMenu(dlg, QStringLiteral("&Cable"));
        ASSERT_NE(pCables, nullptr);
        Q_EMIT pCables->aboutToShow();
        QStringList ticked;
        for (QAction* pAction : pCables->actions())
            if (pAction->isChecked() && pAction->isVisible())
                ticked << pAction->text();
        if (c.pszTicked)
        {
            ASSERT_EQ(ticked.size(), 1) << ticked.join(QStringLiteral(", ")).toStdString();
            EXPECT_EQ(ticked[0].toStdString(), c.pszTicked);
            EXPECT_TRUE(m_messages.empty()) << m_messages.front();
        }
        else
        {
            EXPECT_TRUE(ticked.isEmpty()) << ticked.join(QStringLiteral(", ")).toStdString();
            ASSERT_FALSE(m_messages.empty());
            EXPECT_NE(m_messages.front().find(c.pszMessage), std::string::npos) << m_messages.front();
            // Nothing reaches the chip until a cable is chosen.
            m_messages.clear();
            dlg.Burner().OnErase();
            ASSERT_FALSE(m_messages.empty());
            EXPECT_NE(m_messages.front().find("No cable is chosen"), std::string::npos) << m_messages.front();
        }
    }
}

// A programmer of fixed wiring from the profile: the caption and the Port
// row name it (and no simulated chip behind it: it is a device of its own),
// the Cable row and menu say there is no cable to choose and offer none.
TEST_F(PortMenuTest, AProgrammerOfFixedWiringTakesNoCable)
{
    struct Case
    {
        const char* pszPort;
        const char* pszPortRow;
        const char* pszCableRow;
        const char* pszCableHeading;
    };
    const Case cases[] = {
        {"arduinoisp:/dev/korvex-no-tty", "Port: the Arduino as ISP on arduinoisp:/dev/korvex-no-tty",
         "Cable: none to choose, the wiring of an Arduino as ISP is fixed",
         "An Arduino as ISP (--port arduinoisp:DEVICE): its wiring is fixed, there is no cable to choose"},
        {"usbasp:C0FFEE", "Port: the USBasp usbasp:C0FFEE", "Cable: none to choose, the wiring of a USBasp is fixed",
         "A USBasp (--port usbasp): its wiring is fixed, there is no cable to choose"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszPort);
        WriteProfile(std::string("[KORVEXBURNER]\nLPT PORT=1\nDELAY BIT=1\nDELAY BYTE=1\nPIN PORT=") + c.pszPort + "\n");
        Dlg& dlg = Open();
        EXPECT_EQ(dlg.windowTitle().toStdString(), std::string("korvexburner on ") + c.pszPort);
        EXPECT_EQ(static_cast<QPushButton*>(dlg.GetDlgItem(Dlg::IDC_ROWPORT))->toolTip().toStdString(), c.pszPortRow);
        EXPECT_EQ(static_cast<QPushButton*>(dlg.GetDlgItem(Dlg::IDC_ROWCABLE))->toolTip().toStdString(), c.pszCableRow);
        QMenu* pCables = SubMenu(dlg, QStringLiteral("&Cable"));
        ASSERT_NE(pCables, nullptr);
        Q_EMIT pCables->aboutToShow();
        QStringList offered;
        bool bHeading = false;
        for (QAction* pAction : pCables->actions())
        {
            if (pAction->isVisible() && pAction->text() == QString::fromLatin1(c.pszCableHeading))
                bHeading = !pAction->isEnabled();
            else if (pAction->isVisible() && pAction->isEnabled() && !pAction->isSeparator())
                offered << pAction->text();
            EXPECT_FALSE(pAction->isChecked()) << pAction->text().toStdString();
        }
        EXPECT_TRUE(bHeading);
        // Not even a search: there are no lines to look through.
        EXPECT_TRUE(offered.isEmpty()) << offered.join(QStringLiteral(", ")).toStdString();
    }
}
}  // namespace
