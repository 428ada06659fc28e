#pragma once

#include "ScopedEnvironment.h"
#include "TempFolder.h"
#include "korvexburnerDlg.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <QWindow>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

// The centre of control in the top-level window's coordinates.
inline QPoint CentreIn(const QWidget& window, const QWidget& control)
{
    return control.mapTo(&window, control.rect().center());
}

// A left click at pt of the top-level window, as the pointer gives it.
inline void ClickAt(QWidget& window, QPoint pt)
{
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, Qt::NoModifier, pt);
}

// The window's context menu as a person opens it: a right click at pt, in the
// top-level window's coordinates. fnInMenu runs once the menu is up, to choose
// from it with keys and clicks (TypeInMenu, ClickInMenu); the call returns when
// the menu has closed. False when no menu came up, or when it stayed open
// (it is closed after five seconds, so that the test ends).
inline bool UseContextMenu(QWidget& window, QPoint pt, const std::function<void(QMenu&)>& fnInMenu)
{
    bool bShown = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* pMenu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (bShown || !pMenu || !QTest::qWaitForWindowExposed(pMenu))
            return;
        bShown = true;
        poll.stop();
        fnInMenu(*pMenu);
    });
    poll.start(10);
    bool bStuck = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&bStuck] {
        while (QWidget* pPopup = QApplication::activePopupWidget())
        {
            bStuck = true;
            pPopup->close();
        }
    });
    guard.start(5000);
    QTest::mouseClick(window.windowHandle(), Qt::RightButton, Qt::NoModifier, pt);
    const bool bClosed = QTest::qWaitFor([] { return QApplication::activePopupWidget() == nullptr; }, 6000);
    return bShown && !bStuck && bClosed;
}

// The menu open now: a submenu once it has come up, else the menu itself.
inline QMenu& OpenMenu(QMenu& menu)
{
    QMenu* pOpen = &menu;
    const bool bSubmenu = QTest::qWaitFor(
        [&] {
            pOpen = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            return pOpen && pOpen != &menu && pOpen->isVisible();
        },
        2000);
    return bSubmenu ? *pOpen : menu;
}

// A key typed while the menu is open: the system gives it to the menu.
inline void TypeInMenu(QMenu& menu, Qt::Key key)
{
    QTest::keyClick(menu.windowHandle(), key);
}

// A click on the entry whose text (without its '&') starts with strStart. An
// entry with a submenu opens it: the submenu, else nullptr.
inline QMenu* ClickInMenu(QMenu& menu, const QString& strStart)
{
    for (QAction* pAction : menu.actions())
        if (QString(pAction->text()).remove(QLatin1Char('&')).startsWith(strStart))
        {
            QTest::mouseClick(menu.windowHandle(), Qt::LeftButton, Qt::NoModifier,
                              menu.actionGeometry(pAction).center());
            if (!pAction->menu())
                return nullptr;
            QMenu& open = OpenMenu(menu);
            return &open == &menu ? nullptr : &open;
        }
    ADD_FAILURE() << "no entry " << strStart.toStdString() << " in the menu";
    return nullptr;
}

// A part picked from the Part menu: its family's submenu opened from its
// entry, then the part clicked in it.
inline void ClickPartInMenu(QMenu& parts, const QString& strPart)
{
    for (QAction* pFamily : parts.actions())
        if (QMenu* pFamilyMenu = pFamily->menu())
            for (QAction* pEntry : pFamilyMenu->actions())
                if (pEntry->text() == strPart)
                {
                    QTest::mouseClick(parts.windowHandle(), Qt::LeftButton, Qt::NoModifier,
                                      parts.actionGeometry(pFamily).center());
                    if (!QTest::qWaitFor([pFamilyMenu] { return pFamilyMenu->isVisible(); }, 2000))
                    {
                        ADD_FAILURE() << "the submenu " << pFamily->text().toStdString() << " did not open";
                        return;
                    }
                    QTest::mouseClick(pFamilyMenu->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                                      pFamilyMenu->actionGeometry(pEntry).center());
                    return;
                }
    ADD_FAILURE() << "no part " << strPart.toStdString() << " in the Part menu";
}

// A profile and a simulated chip in a fresh directory, waits on a virtual
// clock, and the window with its message boxes, modal dialogs and file dialog
// recorded instead of shown.
class DialogFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_strProfile = (m_dir / "korvexburner.ini").string();
        m_environment.Set("KORVEXBURNER_PROFILE", m_strProfile.c_str());
        m_environment.Set("KORVEXBURNER_SIM_CHIP", (m_dir / "atmega163.bin").c_str());
        m_environment.Set("KORVEXBURNER_PORT_ACCESS", "simulated");
        m_environment.Set("KORVEXBURNER_VIRTUAL_CLOCK", "1");
    }

    void TearDown() override
    {
        m_pDlg.reset();
    }

    void WriteProfile(const std::string& strText) const { std::ofstream(m_strProfile, std::ios::binary) << strText; }
    std::string ReadProfile() const
    {
        std::ifstream file(m_strProfile, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    // Builds the window with its seams and shows it, which initialises it.
    CKorvexburnerDlg& Open()
    {
        m_pDlg = std::make_unique<CKorvexburnerDlg>();
        m_pDlg->SetMessageBoxHook([this](const std::string& strText) { m_messages.push_back(strText); });
        m_pDlg->SetModalHook([this](QDialog& dialog) {
            m_modals.push_back(dialog.windowTitle());
            m_visibleAtModal.push_back(m_pDlg->isVisible());
        });
        m_pDlg->SetHexFileHook([this](std::string& strPath) {
            strPath = m_strHexFile;
            return !m_strHexFile.empty();
        });
        m_pDlg->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_pDlg.get()));
        return *m_pDlg;
    }

    // The window on LPT1, shown and active so that keys reach it, with the bit
    // delay's count-down off so that runs on the simulated chip are quick.
    CKorvexburnerDlg& OpenActiveOnLpt1()
    {
        WriteProfile("[KORVEXBURNER]\nLPT PORT=1\nDELAY BIT=1\nDELAY BYTE=1\n");
        CKorvexburnerDlg& dlg = Open();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&dlg));
        dlg.Burner().Link().m_nDelayBit = 0;
        return dlg;
    }

    // A point of the window with no control under it: a right click there is the window's own.
    QPoint BlankPoint() const
    {
        const QPoint pt(3, 3);
        EXPECT_EQ(m_pDlg->childAt(pt), nullptr);
        return pt;
    }

    QLineEdit* Edit(int nId) const { return static_cast<QLineEdit*>(m_pDlg->GetDlgItem(nId)); }
    QAbstractButton* Button(int nId) const { return static_cast<QAbstractButton*>(m_pDlg->GetDlgItem(nId)); }

    CTempFolder m_dir{"korvex-gui"};
    std::string m_strProfile;
    CScopedEnvironment m_environment;
    std::unique_ptr<CKorvexburnerDlg> m_pDlg;
    std::vector<std::string> m_messages;
    std::vector<QString> m_modals;  // captions of the dialogs run modally, in order
    std::vector<bool> m_visibleAtModal;
    std::string m_strHexFile;  // the file dialog's answer; empty = cancelled
};
