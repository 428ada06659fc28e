// "Open Hex File" with the platform's own file dialog, as a person uses it:
// a click on the button, the file's name typed into the dialog, Return.
#include "GuiFixture.h"

#include <QApplication>
#include <QFileDialog>
#include <QTimer>
#include <QWindow>

#include <fstream>
#include <iterator>

namespace
{
using Dlg = CKorvexburnerDlg;

std::string ReadBytes(const std::string& strPath)
{
    std::ifstream file(strPath, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

class FileDialogTest : public DialogFixture
{
protected:
    // Clicks "Open Hex File"; when the file dialog is up, keeps its filters and
    // answers it by typing strPath and Return into whatever has the focus.
    QStringList OpenThroughDialog(Dlg& dlg, const std::string& strPath)
    {
        QStringList filters;
        bool bAnswered = false;
        std::function<void()> answer = [&] {
            auto* pDialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!pDialog || !QApplication::focusWidget())
            {
                QTimer::singleShot(20, answer);
                return;
            }
            filters = pDialog->nameFilters();
            QTest::keyClicks(QApplication::focusWidget(), QString::fromStdString(strPath));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            bAnswered = true;
        };
        QTimer::singleShot(0, answer);
        const QWidget& button = *dlg.GetDlgItem(Dlg::IDC_OPENHEX);
        QTest::mouseClick(dlg.windowHandle(), Qt::LeftButton, Qt::NoModifier,
                          button.mapTo(&dlg, button.rect().center()));
        EXPECT_TRUE(bAnswered) << "no file dialog came up";
        return filters;
    }
};

TEST_F(FileDialogTest, OffersEachFormatAndOpensARawBinaryFile)
{
    Dlg& dlg = Open();
    dlg.SetHexFileHook(nullptr);
    const std::string strFile = std::string(KORVEX_FIXTURES_DIR) + "/blink.bin";

    const QStringList filters = OpenThroughDialog(dlg, strFile);

    EXPECT_EQ(filters, (QStringList{"Hex File (*.hex)", "Hex File (*.rom)", "S-Record File (*.srec *.s19 *.s28 *.s37)",
                                    "ELF File (*.elf)", "Binary File (*.bin)", "All File (*)"}));
    EXPECT_TRUE(m_messages.empty()) << m_messages.front();
    EXPECT_EQ(dlg.m_progress.GetWindowText(), "Load Hex File Ok");
    const std::string strBytes = ReadBytes(strFile);
    ASSERT_FALSE(strBytes.empty());
    EXPECT_EQ(dlg.Burner().Flash().m_nLastAddress, strBytes.size() - 1);
    for (std::uint32_t a = 0; a < strBytes.size(); ++a)
        ASSERT_EQ(dlg.Burner().Flash().ImageByte(a), static_cast<std::uint8_t>(strBytes[a])) << "at " << a;
    EXPECT_FALSE(dlg.Burner().Flash().AnyDefined(static_cast<std::uint32_t>(strBytes.size()), CFlashImage::kWindowSize));
}

TEST_F(FileDialogTest, AFileOfNoKnownFormatKeepsTheHexLoadersWordsAndNamesTheOthers)
{
    Dlg& dlg = Open();
    dlg.SetHexFileHook(nullptr);
    const std::string strFile = (m_dir / "notes.txt").string();
    std::ofstream(strFile) << "not firmware at all\n";

    OpenThroughDialog(dlg, strFile);

    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_TRUE(m_messages[0].starts_with("File not intel hex format\n(nor a Motorola S-record")) << m_messages[0];
    EXPECT_NE(m_messages[0].find("*.bin"), std::string::npos) << m_messages[0];
}
}  // namespace
