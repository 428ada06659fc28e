// The window on a UPDI chip through a SerialUPDI adapter, driven as a person
// drives it: clicks at points of the top-level windows, keys to the focused
// control, the context menu by a right click. The adapter is the emulation
// (korvex_updi_emul) with a simulated chip behind a pseudo-terminal, the port
// the profile's PIN PORT, as a user who chose it in the Port menu left it.
#include "GuiFixture.h"

#include "IntelHexWriter.h"
#include "Texts.h"
#include "UpdiEmulator.h"
#include "UpdiFuseDlg.h"
#include "UpdiFuseWords.h"
#include "UpdiParts.h"

#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>
#include <random>

namespace
{
using Dlg = CKorvexburnerDlg;

class UpdiWindowTest : public DialogFixture
{
protected:
    // The window on the adapter's pty, an ATtiny1614 behind it, and a random
    // image of nBytes from address 0 as the hex file the dialog gives.
    Dlg& OpenOnAdapter(std::size_t nBytes)
    {
        m_pAdapter = std::make_unique<CEmulatedAdapter>("ATtiny1614", (m_dir / "chip.bin").string());
        EXPECT_FALSE(m_pAdapter->Pty().empty());
        std::mt19937 random(1614);
        m_image.resize(nBytes);
        for (std::uint8_t& by : m_image)
            by = static_cast<std::uint8_t>(random());
        m_strHexFile = (m_dir / "firmware.hex").string();
        std::ofstream(m_strHexFile, std::ios::binary) << FormatIntelHex(m_image.data(), m_image.size());
        WriteProfile("[KORVEXBURNER]\nLPT PORT=1\nPIN PORT=updi:" + m_pAdapter->Pty() + "\n");
        Dlg& dlg = Open();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&dlg));
        EXPECT_TRUE(dlg.IsUpdi());
        // Questions answered as m_bAnswerYes says, with a click on the box's button.
        dlg.SetModalHook([this](QDialog& dialog) {
            m_modals.push_back(dialog.windowTitle());
            if (auto* pBox = qobject_cast<QMessageBox*>(&dialog))
            {
                m_questions.push_back(pBox->text().toStdString());
                pBox->show();
                ASSERT_TRUE(QTest::qWaitForWindowExposed(pBox));
                QAbstractButton* pButton = pBox->button(m_bAnswerYes ? QMessageBox::Yes : QMessageBox::No);
                QTest::mouseClick(pBox->windowHandle(), Qt::LeftButton, Qt::NoModifier, CentreIn(*pBox, *pButton));
                EXPECT_TRUE(QTest::qWaitFor([pBox] { return !pBox->isVisible(); }, 2000));
            }
            else if (auto* pFuses = qobject_cast<CUpdiFuseBitsDlg*>(&dialog); pFuses && m_fnInFuseDialog)
            {
                if (QGuiApplication::mouseButtons() & Qt::RightButton)
                    QTest::mouseRelease(m_pDlg->windowHandle(), Qt::RightButton, Qt::NoModifier, BlankPoint());
                dialog.show();
                ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
                dialog.activateWindow();
                ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
                m_fnInFuseDialog(*pFuses);
                QTest::keyClick(dialog.windowHandle(), Qt::Key_Escape);
            }
        });
        return dlg;
    }

    void Click(int nId)
    {
        ClickAt(*m_pDlg, CentreIn(*m_pDlg, *Button(nId)));
        EXPECT_FALSE(m_pDlg->IsBusy());
    }
    std::string Status() const { return m_pDlg->m_progress.GetWindowText().toStdString(); }

    std::unique_ptr<CEmulatedAdapter> m_pAdapter;
    std::vector<std::uint8_t> m_image;
    std::vector<std::string> m_questions;
    bool m_bAnswerYes = false;
    std::function<void(CUpdiFuseBitsDlg&)> m_fnInFuseDialog;
};

// Open, Program and Verify by their buttons reach the chip on the adapter;
// the caption names the part it found and the adapter. Then the fuse dialog:
// the UPDI pin given away is refused, then written once forced.
TEST_F(UpdiWindowTest, ProgramsVerifiesAndGuardsTheFusesOfAnAttiny1614)
{
    Dlg& dlg = OpenOnAdapter(3000);
    EXPECT_TRUE(dlg.windowTitle().contains(QStringLiteral("SerialUPDI adapter updi:"))) << dlg.windowTitle().toStdString();
    Click(Dlg::IDC_OPENHEX);
    Click(Dlg::IDC_PROGRAM);
    EXPECT_EQ(m_messages, std::vector<std::string>{});
    EXPECT_EQ(Status(), Texts::kProgramFlashOk);
    Click(Dlg::IDC_VERIFY);
    EXPECT_EQ(m_messages, std::vector<std::string>{});
    EXPECT_EQ(Status(), Texts::kVerifyOk);
    EXPECT_TRUE(dlg.windowTitle().contains(QStringLiteral(" - ATtiny1614 on the SerialUPDI adapter updi:")))
        << dlg.windowTitle().toStdString();
    // The fuse entries of the ISP parts are refused in words.
    Click(Dlg::IDC_FUSELOWBITS);
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_NE(m_messages[0].find("Fuse and lock bits..."), std::string::npos) << m_messages[0];
    m_messages.clear();

    bool bRan = false;
    m_fnInFuseDialog = [&](CUpdiFuseBitsDlg& fuses) {
        bRan = true;
        EXPECT_EQ(fuses.HexEntry("SYSCFG0")->text(), "F6");
        ClickAt(fuses, CentreIn(fuses, *fuses.HexEntry("SYSCFG0")));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("f2"));
        ClickAt(fuses, CentreIn(fuses, *fuses.WriteButton("SYSCFG0")));
        EXPECT_TRUE(fuses.Status()->text().contains(QStringLiteral("not written: it takes the UPDI pin away")))
            << fuses.Status()->text().toStdString();
        // Forced: through the window's operation to the chip.
        QCheckBox* pForce = fuses.Force();
        ASSERT_NE(pForce, nullptr);
        ClickAt(fuses, pForce->mapTo(&fuses, QPoint(pForce->height() / 2, pForce->height() / 2)));
        ASSERT_TRUE(pForce->isChecked());
        ClickAt(fuses, CentreIn(fuses, *fuses.WriteButton("SYSCFG0")));
        EXPECT_EQ(fuses.Status()->text(), QStringLiteral("SYSCFG0 F2 written."));
    };
    const std::size_t nModals = m_modals.size();
    EXPECT_TRUE(UseContextMenu(dlg, BlankPoint(), [](QMenu& menu) { ClickInMenu(menu, "Fuse and lock bits..."); }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_modals.size() > nModals; }, 5000));
    EXPECT_TRUE(bRan);
    EXPECT_EQ(Status(), "Write Fuse SYSCFG0 = F2 Passed.");
    // The pin is gone from the next reset: the chip no longer answers.
    m_messages.clear();
    Click(Dlg::IDC_VERIFY);
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_NE(m_messages[0].find("no chip answers on the UPDI wire"), std::string::npos) << m_messages[0];

    // The chip's own memory, as the emulation writes it (flash, EEPROM, user
    // row, fuses, lock): the image at 0, the rest erased, SYSCFG0 as forced.
    const CUpdiPart& part = *FindUpdiPart("ATtiny1614");
    const std::vector<std::uint8_t> abyChip = m_pAdapter->Stop();
    ASSERT_GE(abyChip.size(), part.nFlashBytes + part.nEepromBytes + part.nUserRowBytes + part.nFuseBytes);
    EXPECT_TRUE(std::equal(m_image.begin(), m_image.end(), abyChip.begin()));
    EXPECT_TRUE(std::all_of(abyChip.begin() + static_cast<std::ptrdiff_t>(m_image.size()),
                            abyChip.begin() + part.nFlashBytes, [](std::uint8_t by) { return by == 0xFF; }));
    EXPECT_EQ(abyChip[part.nFlashBytes + part.nEepromBytes + part.nUserRowBytes + FindUpdiFuse(part, "SYSCFG0")->nOffset],
              0xF2);
}

// A locked chip: every operation but Erase refused in words; Erase only after
// a question that says it erases everything, and No leaves the chip locked.
TEST_F(UpdiWindowTest, ALockedChipIsErasedOnlyWhenTheQuestionIsAnsweredYes)
{
    Dlg& dlg = OpenOnAdapter(512);
    Click(Dlg::IDC_OPENHEX);
    Click(Dlg::IDC_AUTO);
    EXPECT_EQ(Status(), Texts::kVerifyOk);
    Click(Dlg::IDC_LOCKBIT);
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_NE(m_messages[0].find("locks the ATtiny1614 from the next reset"), std::string::npos) << m_messages[0];
    m_messages.clear();

    Click(Dlg::IDC_VERIFY);
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_NE(m_messages[0].find("The chip is locked"), std::string::npos) << m_messages[0];
    EXPECT_NE(m_messages[0].find("Press Erase"), std::string::npos) << m_messages[0];
    EXPECT_TRUE(m_questions.empty());

    m_messages.clear();
    m_bAnswerYes = false;
    Click(Dlg::IDC_ERASE);
    ASSERT_EQ(m_questions.size(), 1u);
    EXPECT_NE(m_questions[0].find("that erases everything: the flash, the EEPROM and the lock"), std::string::npos)
        << m_questions[0];
    EXPECT_EQ(m_questions[0].find("Write it anyway"), std::string::npos) << m_questions[0];
    EXPECT_TRUE(m_messages.empty());
    Click(Dlg::IDC_BLANK);
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_NE(m_messages[0].find("The chip is locked"), std::string::npos) << m_messages[0];

    m_messages.clear();
    m_bAnswerYes = true;
    Click(Dlg::IDC_ERASE);
    EXPECT_EQ(m_questions.size(), 2u);
    EXPECT_EQ(m_messages, std::vector<std::string>{});
    EXPECT_EQ(Status(), Texts::kEraseOk);
    Click(Dlg::IDC_BLANK);
    EXPECT_EQ(m_messages, std::vector<std::string>{});
    EXPECT_EQ(Status(), Texts::kBlankOk);
    (void)dlg;
}
// Detect shows what info prints; the EEPROM entries of the context menu write
// a file's bytes to the chip's EEPROM and verify them, and a changed file fails.
TEST_F(UpdiWindowTest, DetectAndTheEepromEntriesReachTheChip)
{
    Dlg& dlg = OpenOnAdapter(16);
    Click(Dlg::IDC_DETECT);
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages[0].rfind("Part: ATtiny1614 (tinyAVR 1-series, NVM P:0)\n", 0), 0u) << m_messages[0];
    EXPECT_NE(m_messages[0].find("Signature: 1E 94 22"), std::string::npos) << m_messages[0];
    m_messages.clear();

    const std::string strEeprom = (m_dir / "eeprom.hex").string();
    const std::uint8_t abyEeprom[] = {0x12, 0x34, 0x56, 0x78, 0x9A};
    std::ofstream(strEeprom, std::ios::binary) << FormatIntelHex(abyEeprom, sizeof abyEeprom);
    dlg.SetEepromFileHook([&](bool, std::string& strPath) {
        strPath = strEeprom;
        return true;
    });
    const auto runEntry = [&](const char* pszEntry) {
        EXPECT_TRUE(UseContextMenu(dlg, BlankPoint(), [pszEntry](QMenu& menu) {
            if (QMenu* pEeprom = ClickInMenu(menu, "EEPROM"))
                ClickInMenu(*pEeprom, pszEntry);
        }));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !dlg.IsBusy(); }, 5000));
    };
    runEntry("Write EEPROM...");
    EXPECT_EQ(m_messages, std::vector<std::string>{});
    EXPECT_EQ(Status(), "Write EEPROM Ok");
    runEntry("Verify EEPROM...");
    EXPECT_EQ(m_messages, std::vector<std::string>{});
    EXPECT_EQ(Status(), Texts::kVerifyEepromOk);
    const std::uint8_t abyOther[] = {0x12, 0x34, 0x00};
    std::ofstream(strEeprom, std::ios::binary) << FormatIntelHex(abyOther, sizeof abyOther);
    runEntry("Verify EEPROM...");
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_NE(m_messages[0].find("0x0002: the chip holds 56, the file 00"), std::string::npos) << m_messages[0];
}
}  // namespace
