#pragma once

#include "ScopedEnvironment.h"
#include "korvexburnerDlg.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

// A profile and a simulated chip in a fresh directory, waits on a virtual
// clock, and the window with its message boxes, modal dialogs and file dialog
// recorded instead of shown.
class DialogFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string strTemplate = (std::filesystem::temp_directory_path() / "korvex-gui-XXXXXX").string();
        ASSERT_NE(mkdtemp(strTemplate.data()), nullptr);
        m_dir = strTemplate;
        m_strProfile = (m_dir / "korvexburner.ini").string();
        m_environment.Set("KORVEXBURNER_PROFILE", m_strProfile.c_str());
        m_environment.Set("KORVEXBURNER_SIM_CHIP", (m_dir / "atmega163.bin").c_str());
        m_environment.Set("KORVEXBURNER_PORT_ACCESS", "simulated");
        m_environment.Set("KORVEXBURNER_VIRTUAL_CLOCK", "1");
    }

    void TearDown() override
    {
        m_pDlg.reset();
        std::filesystem::remove_all(m_dir);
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

    QLineEdit* Edit(int nId) const { return static_cast<QLineEdit*>(m_pDlg->GetDlgItem(nId)); }
    QAbstractButton* Button(int nId) const { return static_cast<QAbstractButton*>(m_pDlg->GetDlgItem(nId)); }

    std::filesystem::path m_dir;
    std::string m_strProfile;
    CScopedEnvironment m_environment;
    std::unique_ptr<CKorvexburnerDlg> m_pDlg;
    std::vector<std::string> m_messages;
    std::vector<QString> m_modals;  // captions of the dialogs run modally, in order
    std::vector<bool> m_visibleAtModal;
    std::string m_strHexFile;  // the file dialog's answer; empty = cancelled
};
