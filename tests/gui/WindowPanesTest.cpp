#include "GuiFixture.h"

#include "DetectMenu.h"
#include "FlashFileWatch.h"
#include "LogPane.h"
#include "Parts.h"
#include "SimulatedChip.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>

#include <chrono>
#include <filesystem>

namespace
{
using Dlg = CKorvexburnerDlg;

std::string ReadBytes(const std::string& strPath)
{
    std::ifstream file(strPath, std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

class WindowPanesTest : public DialogFixture
{
protected:
    std::string Row(int nId) const { return static_cast<QPushButton*>(m_pDlg->GetDlgItem(nId))->toolTip().toStdString(); }
    QString Log() const { return m_pDlg->LogPane()->toPlainText(); }
    void Click(int nId) const { ClickAt(*m_pDlg, CentreIn(*m_pDlg, *m_pDlg->GetDlgItem(nId))); }

    // A left click on a row brings its menu up; fnInMenu chooses from it.
    bool UseRowMenu(int nId, const std::function<void(QMenu&)>& fnInMenu)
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
        Click(nId);
        const bool bClosed = QTest::qWaitFor([&] { return bShown && QApplication::activePopupWidget() == nullptr; }, 3000);
        while (QWidget* pPopup = QApplication::activePopupWidget())
            pPopup->close();
        return bShown && bClosed;
    }

    // A file dropped at pt of the window, as the desktop delivers a drop.
    void DropFile(const std::string& strPath, QPoint pt)
    {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QString::fromStdString(strPath))});
        QDragEnterEvent enter(pt, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_pDlg.get(), &enter);
        ASSERT_TRUE(enter.isAccepted());
        QDropEvent drop(QPointF(pt), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_pDlg.get(), &drop);
        ASSERT_TRUE(drop.isAccepted());
    }
};

TEST_F(WindowPanesTest, RowsSayWhatTheNextOperationUsesAndOpenTheirMenus)
{
    Dlg& dlg = OpenActiveOnLpt1();
    EXPECT_EQ(Row(Dlg::IDC_ROWPART), "Part: ATmega163 (none chosen; Detect reads the chip's)");
    EXPECT_EQ(Row(Dlg::IDC_ROWPORT), "Port: Lpt1, the parallel port, to the simulated ATmega163");
    EXPECT_EQ(Row(Dlg::IDC_ROWCABLE).rfind("Cable: ", 0), 0u) << Row(Dlg::IDC_ROWCABLE);
    EXPECT_EQ(Row(Dlg::IDC_ROWTIMING), "Timing: the original delays (Bit 1, Byte 1), target clock 1000 kHz");
    EXPECT_EQ(Row(Dlg::IDC_ROWFILE).rfind("File: none loaded", 0), 0u) << Row(Dlg::IDC_ROWFILE);

    // The Part row opens the Part menu; the choice shows at once.
    EXPECT_TRUE(UseRowMenu(Dlg::IDC_ROWPART, [](QMenu& menu) { ClickPartInMenu(menu, "ATmega8"); }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return Row(Dlg::IDC_ROWPART) == "Part: ATmega8, as you chose"; }, 2000))
        << Row(Dlg::IDC_ROWPART);
    // The Timing row opens the timing entries.
    EXPECT_TRUE(UseRowMenu(Dlg::IDC_ROWTIMING, [](QMenu& menu) { ClickInMenu(menu, "Datasheet timing"); }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return Row(Dlg::IDC_ROWTIMING).rfind("Timing: the datasheet's", 0) == 0; }, 2000))
        << Row(Dlg::IDC_ROWTIMING);
    // Alt+P is the Part row's accelerator.
    ASSERT_EQ(QApplication::activePopupWidget(), nullptr);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_P, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activePopupWidget() == dlg.RowMenu(Dlg::IDC_ROWPART); }, 2000));
    while (QWidget* pPopup = QApplication::activePopupWidget())
        pPopup->close();
}

// The Menu key brings the window's context menu up wherever the focus is, with
// Read Flash beside the EEPROM entries.
TEST_F(WindowPanesTest, TheMenuKeyOpensTheContextMenuWithReadFlashBesideTheEepromEntries)
{
    Dlg& dlg = OpenActiveOnLpt1();
    QStringList entries;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* pMenu = qobject_cast<QMenu*>(QApplication::activePopupWidget()))
        {
            for (QAction* pAction : pMenu->actions())
                entries << QString(pAction->text()).remove(QLatin1Char('&'));
            pMenu->close();
        }
    });
    poll.start(10);
    for (const QKeyCombination key : {QKeyCombination(Qt::Key_Menu), QKeyCombination(Qt::ShiftModifier, Qt::Key_F10)})
    {
        entries.clear();
        dlg.GetDlgItem(Dlg::IDC_ROWFILE)->setFocus();
        QTest::keyClick(QApplication::focusWidget(), key.key(), key.keyboardModifiers());
        EXPECT_TRUE(QTest::qWaitFor([&] { return !entries.isEmpty(); }, 2000));
        const qsizetype nEeprom = entries.indexOf("EEPROM");
        ASSERT_GE(nEeprom, 0) << entries.join(", ").toStdString();
        EXPECT_EQ(entries.value(nEeprom + 1), "Read Flash...") << entries.join(", ").toStdString();
    }
}

TEST_F(WindowPanesTest, ADroppedFileIsLoadedAndAChangeOnDiskIsReadAgainBeforeProgram)
{
    Dlg& dlg = OpenActiveOnLpt1();
    const std::string strFile = (m_dir / "build.bin").string();
    std::ofstream(strFile, std::ios::binary) << std::string("\x11\x22\x33\x44", 4);
    DropFile(strFile, CentreIn(dlg, *dlg.GetDlgItem(Dlg::IDC_PROGRESS)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg.Burner().Flash().m_nLastAddress == 3; }, 2000));
    EXPECT_EQ(Row(Dlg::IDC_ROWFILE), "File: build.bin (raw binary, 4 bytes, last address 0x0003)");

    // A new build of the same file, later and longer.
    std::ofstream(strFile, std::ios::binary) << std::string("\x55\x66\x77\x88\x99\xAA", 6);
    std::filesystem::last_write_time(strFile, std::filesystem::last_write_time(strFile) + std::chrono::seconds(5));
    // The window sees it without being asked.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Row(Dlg::IDC_ROWFILE).find("changed on disk") != std::string::npos; }, 3000))
        << Row(Dlg::IDC_ROWFILE);
    Click(Dlg::IDC_PROGRAM);
    EXPECT_TRUE(m_messages.empty()) << m_messages.front();
    EXPECT_EQ(dlg.SimulatedChip()->Flash()[0], 0x55);
    EXPECT_EQ(dlg.SimulatedChip()->Flash()[5], 0xAA);
    EXPECT_TRUE(Log().contains("build.bin changed on disk since it was loaded: read again.")) << Log().toStdString();
    EXPECT_EQ(Row(Dlg::IDC_ROWFILE), "File: build.bin (raw binary, 6 bytes, last address 0x0005)");

    // The files loaded are offered again in the next run, newest first.
    m_pDlg.reset();
    Dlg& again = Open();
    const std::vector<std::string> recent = again.FlashFile()->Recent();
    EXPECT_EQ(recent, std::vector<std::string>{strFile});
    EXPECT_TRUE(UseRowMenu(Dlg::IDC_ROWFILE, [](QMenu& menu) { ClickInMenu(menu, "1 build.bin"); }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return again.Burner().Flash().m_nLastAddress == 5; }, 2000));
}

TEST_F(WindowPanesTest, DetectReadsTheChipWhateverPartIsChosenAndOffersItsPart)
{
    WriteProfile("[KORVEXBURNER]\nLPT PORT=1\nDELAY BIT=1\nDELAY BYTE=1\nPART=ATmega8\n");
    std::optional<bool> bChoose;
    QString strReport;
    Dlg& dlg = Open();
    dlg.Burner().Link().m_nDelayBit = 0;
    dlg.SetModalHook([&](QDialog& dialog) {
        auto* pDetect = qobject_cast<CDetectDlg*>(&dialog);
        ASSERT_NE(pDetect, nullptr);
        strReport = pDetect->Report()->toPlainText();
        ASSERT_NE(pDetect->ChooseButton(), nullptr);
        EXPECT_EQ(pDetect->ChooseButton()->text(), "&Choose ATmega163");
        if (*bChoose)
            pDetect->ChooseButton()->click();
    });
    // Looked at and closed: the part chosen stays.
    bChoose = false;
    Click(Dlg::IDC_DETECT);
    EXPECT_TRUE(m_messages.empty()) << m_messages.front();
    // ATmega163: signature 1E 94 02 (avr-libc's iom163.h).
    EXPECT_TRUE(strReport.startsWith("Signature: 1E 94 02 (ATmega163)\n")) << strReport.toStdString();
    EXPECT_TRUE(strReport.contains("Fuse high byte")) << strReport.toStdString();
    EXPECT_EQ(dlg.Burner().Link().m_pPart, FindPart("ATmega8"));
    EXPECT_FALSE(dlg.Burner().m_bAutoPart);
    EXPECT_EQ(Row(Dlg::IDC_ROWPART), "Part: ATmega8, from the profile");
    EXPECT_TRUE(Log().contains("  The chip: ATmega163 (signature 1E 94 02)\n    Signature: 1E 94 02 (ATmega163)\n")) << Log().toStdString();

    bChoose = true;
    Click(Dlg::IDC_DETECT);
    EXPECT_EQ(dlg.Burner().Link().m_pPart, FindPart("ATmega163"));
    EXPECT_EQ(Row(Dlg::IDC_ROWPART), "Part: ATmega163, read from the chip's signature by Detect");
    EXPECT_NE(ReadProfile().find("PART=ATmega163"), std::string::npos) << ReadProfile();
    // Chosen again from the menu, it is the user's choice.
    EXPECT_TRUE(UseRowMenu(Dlg::IDC_ROWPART, [](QMenu& menu) { ClickPartInMenu(menu, "ATmega163"); }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return Row(Dlg::IDC_ROWPART) == "Part: ATmega163, as you chose"; }, 2000))
        << Row(Dlg::IDC_ROWPART);
}

TEST_F(WindowPanesTest, ReadFlashWritesTheChipsFlashToTheFileChosen)
{
    Dlg& dlg = OpenActiveOnLpt1();
    m_strHexFile = KORVEX_FIXTURES_DIR "/blink.hex";
    Click(Dlg::IDC_OPENHEX);
    Click(Dlg::IDC_AUTO);
    ASSERT_TRUE(m_messages.empty()) << m_messages.front();
    const std::string strOut = (m_dir / "flash.bin").string();
    std::optional<std::string> chosen;
    dlg.SetFlashFileHook([&](std::string& strPath) {
        if (!chosen)
            return false;
        strPath = *chosen;
        return true;
    });
    Click(Dlg::IDC_READFLASH);  // cancelled: nothing is read
    EXPECT_FALSE(std::filesystem::exists(strOut));
    chosen = strOut;
    Click(Dlg::IDC_READFLASH);
    EXPECT_TRUE(m_messages.empty()) << m_messages.front();
    // avr-objcopy's binary of the same program, then the erased rest of the 16 KB.
    const std::string strBlink = ReadBytes(KORVEX_FIXTURES_DIR "/blink.bin");
    const std::string strRead = ReadBytes(strOut);
    ASSERT_EQ(strRead.size(), 16384u);
    EXPECT_EQ(strRead.substr(0, strBlink.size()), strBlink);
    EXPECT_EQ(strRead.find_first_not_of('\xFF', strBlink.size()), std::string::npos);
    EXPECT_TRUE(Log().contains("Read Flash done in")) << Log().toStdString();
}

TEST_F(WindowPanesTest, TheLogKeepsEachStepAndSaysWhatFailedAndCanBeHiddenAndCopied)
{
    Dlg& dlg = OpenActiveOnLpt1();
    Click(Dlg::IDC_PROGRAM);  // no file loaded
    ASSERT_EQ(m_messages.size(), 1u);
    const QString strLog = Log();
    EXPECT_TRUE(strLog.contains("Program:\n")) << strLog.toStdString();
    EXPECT_TRUE(strLog.contains(QStringLiteral("Program FAILED after 0.00 s: ") +
                                QString::fromStdString(m_messages.front()).section('\n', 0, 0)))
        << strLog.toStdString();
    // A cancelled file dialog leaves no trace.
    Click(Dlg::IDC_OPENHEX);
    EXPECT_EQ(Log(), strLog);
    m_strHexFile = KORVEX_FIXTURES_DIR "/blink.hex";
    Click(Dlg::IDC_OPENHEX);
    Click(Dlg::IDC_ERASE);
    EXPECT_TRUE(QRegularExpression("Erase:\n  Erase \\(\\d+\\.\\d\\d s\\)\n  Erase Ok \\(0\\.00 s\\)\nErase done in \\d+\\.\\d\\d s\\.")
                    .match(Log())
                    .hasMatch())
        << Log().toStdString();

    const int nShown = dlg.height();
    // An accelerator clicks its button a moment later, as a click is shown.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_L, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dlg.IsLogShown(); }, 2000));
    EXPECT_LT(dlg.height(), nShown);
    Click(Dlg::IDC_SHOWLOG);
    EXPECT_TRUE(dlg.IsLogShown());
    EXPECT_EQ(dlg.height(), nShown);
    Click(Dlg::IDC_COPYLOG);
    EXPECT_EQ(QApplication::clipboard()->text(), Log());
}

// The Log on a clock of its own: each step with the time until the next began.
TEST(LogPaneTest, StepsAreTimedCountsAreOneStepAndAnOperationFromAMenuGoesByItsFirstStep)
{
    long long nNowNs = 0;
    CLogPane log([&nNowNs] { return nNowNs; });
    log.Begin(QString());
    log.Status("Write Fuse Low Bits");
    nNowNs += 250'000'000;
    log.Status("Verify Flash 10%");
    nNowNs += 1'000'000'000;
    log.Status("Verify Flash 99%");
    log.Message("Verify Error at 0x0010\nchip 00, file 12");
    nNowNs += 10'000'000;
    log.End(true, true);
    log.Begin(QStringLiteral("&Open Hex File"));
    log.End(false, false);  // the file dialog was cancelled
    EXPECT_EQ(log.toPlainText().toStdString(), "Write Fuse Low Bits:\n"
                                               "  Write Fuse Low Bits (0.25 s)\n"
                                               "  Verify Flash (1.00 s)\n"
                                               "  Message: Verify Error at 0x0010\n"
                                               "    chip 00, file 12\n"
                                               "Write Fuse Low Bits FAILED after 1.26 s: Verify Error at 0x0010");
}

struct PortSurveyCase
{
    const char* pszName;
    bool bParallelPort;
    std::vector<std::string> ports;
    std::vector<std::string> said;  // what the message must hold; none: no message
    bool bPortMenu;
};

void PrintTo(const PortSurveyCase& survey, std::ostream* pStream)
{
    *pStream << survey.pszName;
}

class NoParallelPortTest : public WindowPanesTest, public ::testing::WithParamInterface<PortSurveyCase>
{
};

TEST_P(NoParallelPortTest, TheFirstRunSaysWhichPortsThereAreOrWhatToPlugIn)
{
    const PortSurveyCase& survey = GetParam();
    m_pDlg = std::make_unique<Dlg>();
    m_pDlg->SetMessageBoxHook([this](const std::string& strText) { m_messages.push_back(strText); });
    m_pDlg->SetModalHook([this](QDialog& dialog) { m_modals.push_back(dialog.windowTitle()); });
    m_pDlg->SetPortSurveyHook([&] { return Dlg::CPortSurvey{survey.bParallelPort, survey.ports}; });
    bool bPortMenu = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (QWidget* pPopup = QApplication::activePopupWidget())
        {
            bPortMenu = pPopup == m_pDlg->RowMenu(Dlg::IDC_ROWPORT);
            pPopup->close();
        }
    });
    poll.start(10);
    m_pDlg->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_pDlg.get()));
    QTest::qWait(100);
    // The original first-run dialog comes first, as it always did.
    ASSERT_FALSE(m_modals.empty());
    EXPECT_EQ(m_modals.front(), "First Run KORVEXBURNER");
    if (survey.said.empty())
        EXPECT_TRUE(m_messages.empty()) << m_messages.front();
    else
    {
        ASSERT_EQ(m_messages.size(), 1u);
        for (const std::string& strPart : survey.said)
            EXPECT_NE(m_messages.front().find(strPart), std::string::npos) << m_messages.front();
    }
    EXPECT_EQ(bPortMenu, survey.bPortMenu);
}

INSTANTIATE_TEST_SUITE_P(
    Machines, NoParallelPortTest,
    ::testing::Values(PortSurveyCase{"ParallelPort", true, {"ftdi:A1 (FT232R)"}, {}, false},
                      PortSurveyCase{"AdapterOnly",
                                     false,
                                     {"ftdi:A1 (FT232R)", "gpiochip0 (pinctrl-bcm2835, 54 lines)"},
                                     {"no parallel port", "ftdi:A1 (FT232R)", "gpiochip0", "Port menu"},
                                     true},
                      PortSurveyCase{"Nothing",
                                     false,
                                     {},
                                     {"no parallel port", "Plug in a USBasp", "an FTDI adapter", "Port row", "KORVEXBURNER_PORT_ACCESS=simulated"},
                                     false}),
    [](const auto& info) { return std::string(info.param.pszName); });
}  // namespace
