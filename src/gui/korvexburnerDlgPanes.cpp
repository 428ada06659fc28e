#include "korvexburnerDlg.h"
#include "UpdiParts.h"

#include "ChipReport.h"
#include "DetectMenu.h"
#include "FlashFileWatch.h"
#include "LogPane.h"
#include "PartMenu.h"
#include "PortCatalog.h"
#include "PortMenu.h"
#include "StatusPanel.h"
#include "TimingMenu.h"

#include <QAction>
#include <QActionGroup>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>

#include <filesystem>
#include <iterator>

// The panes around the template's controls: a "Chip" column beside them with
// Detect and Read Flash, the rows of what the next operation uses, and the
// Log. The template's own controls stay where it puts them; the window grows
// to the right and downwards.
namespace
{
using namespace DialogStyle;
using Dlg = CKorvexburnerDlg;

constexpr CDialogItem kPaneItems[] = {
    {IDC_STATIC, EControl::GroupBox, "Chip", 244, 7, 63, 128, 0},
    {Dlg::IDC_DETECT, EControl::PushButton, "&Detect", 251, 20, 49, 15, kTabStop},
    {Dlg::IDC_READFLASH, EControl::PushButton, "&Read Flash...", 251, 40, 49, 15, kTabStop},
    {Dlg::IDC_SHOWLOG, EControl::PushButton, "Hide &Log", 251, 115, 49, 16, kTabStop},
    {IDC_STATIC, EControl::GroupBox, "Next operation uses (click to change)", 7, 160, 300, 78, 0},
    {Dlg::IDC_ROWPART, EControl::PushButton, "", 12, 172, 290, 12, kTabStop},
    {Dlg::IDC_ROWPORT, EControl::PushButton, "", 12, 185, 290, 12, kTabStop},
    {Dlg::IDC_ROWCABLE, EControl::PushButton, "", 12, 198, 290, 12, kTabStop},
    {Dlg::IDC_ROWTIMING, EControl::PushButton, "", 12, 211, 290, 12, kTabStop},
    {Dlg::IDC_ROWFILE, EControl::PushButton, "", 12, 224, 290, 12, kTabStop},
    {Dlg::IDC_LOGGROUP, EControl::GroupBox, "Log", 7, 242, 300, 105, 0},
    {Dlg::IDC_LOG, EControl::Custom, "", 13, 254, 288, 74, kTabStop},
    {Dlg::IDC_COPYLOG, EControl::PushButton, "Cop&y", 252, 331, 49, 12, kTabStop},
};
// The window's client area in dialog units, with the Log and without.
constexpr int kPanesWidth = 314;
constexpr int kPanesHeight = 351;
constexpr int kPanesHeightNoLog = 242;
constexpr int kRows[] = {Dlg::IDC_ROWPART, Dlg::IDC_ROWPORT, Dlg::IDC_ROWCABLE, Dlg::IDC_ROWTIMING, Dlg::IDC_ROWFILE};

constexpr const char* kFlashSaveFilter =
    "Intel HEX (*.hex);;S-record (*.srec *.s19 *.s28 *.s37);;Raw binary (*.bin);;All File (*)";
constexpr const char* kSimulatedHint =
    "To try korvexburner without a chip, start it on the simulated chip: "
    "KORVEXBURNER_PORT_ACCESS=simulated korvexburner";

bool MachineHasParallelPort()
{
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/dev", error))
        if (entry.path().filename().string().rfind("parport", 0) == 0)
            return true;
    return false;
}

Dlg::CPortSurvey SurveyPorts()
{
    Dlg::CPortSurvey survey;
    survey.bParallelPort = MachineHasParallelPort();
    // Every other kind of the catalog: adapters, GPIO chips, USB programmers, serial ports.
    for (const CPortKind* pKind : PortCatalog::kKinds)
    {
        if (pKind == &kParallelPortKind)
            continue;
        std::string strNone;
        for (const std::string& strPort : pKind->pfnList(strNone))
            survey.ports.push_back(strPort);
    }
    return survey;
}
}  // namespace

void CKorvexburnerDlg::SetFlashFileHook(std::function<bool(std::string&)> fnChooseFlashFile)
{
    m_fnChooseFlashFile = std::move(fnChooseFlashFile);
}

void CKorvexburnerDlg::SetPortSurveyHook(std::function<CPortSurvey()> fnSurvey)
{
    m_fnPortSurvey = std::move(fnSurvey);
}

void CKorvexburnerDlg::AddPanes()
{
    CTimeSource& time = m_windowSleep.Time();
    m_pLog = new CLogPane([&time] { return time.NowNs(); }, this);
    MakeExtendedFuseRow();
    AddItems(kPaneItems, {{IDC_LOG, m_pLog}});
    for (const int nId : kRows)
    {
        auto* pRow = static_cast<QPushButton*>(GetDlgItem(nId));
        pRow->setFlat(true);
        pRow->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding-left: 4px; }"));
    }
    m_pFlashFile = new CFlashFileWatch(*this, m_session.Profile(), [this](const std::string& strPath) {
        RunOperation([this, strPath] { LoadFlashFile(strPath); }, QStringLiteral("Open Hex File"));
    });
    m_pFlashFile->SetAccepting([this] { return !m_busy.IsBusy(); });
    connect(m_pFlashFile, &CFlashFileWatch::Changed, this, &CKorvexburnerDlg::UpdatePanes);
    ShowLog(true);
    // What the session said at start, for the record.
    for (const CSessionNote& note : m_startNotes)
        m_pLog->Note(note.strText);
    if (!m_session.PortError().empty())
        m_pLog->Note(m_session.PortError());
}

void CKorvexburnerDlg::ConnectPanes()
{
    const auto onClick = [this](int nId, std::function<void()> fnHandler) {
        connect(static_cast<QAbstractButton*>(GetDlgItem(nId)), &QAbstractButton::clicked, this, std::move(fnHandler));
    };
    onClick(IDC_DETECT, [this] { OnDetect(); });
    onClick(IDC_READFLASH, [this] { OnReadFlash(); });
    onClick(IDC_SHOWLOG, [this] { ShowLog(!IsLogShown()); });
    onClick(IDC_COPYLOG, [this] { m_pLog->CopyAll(); });
    for (const int nId : kRows)
        onClick(nId, [this, nId] { PopupRowMenu(nId); });
    // A part chosen in the menu is the user's, not the signature's.
    connect(m_pPartMenu->PartGroup(), &QActionGroup::triggered, this, [this] { m_pDetectedPart = nullptr; });
    for (const int nId : {IDC_DELAYBIT, IDC_DELAYBYTE})
        connect(static_cast<QLineEdit*>(GetDlgItem(nId)), &QLineEdit::textChanged, this, &CKorvexburnerDlg::UpdatePanes,
                Qt::QueuedConnection);
    // A choice in any menu shows in the rows once it has been taken.
    for (QAction* pAction : actions())
    {
        if (pAction->menu())
            connect(pAction->menu(), &QMenu::triggered, this, &CKorvexburnerDlg::UpdatePanes, Qt::QueuedConnection);
        else
            connect(pAction, &QAction::triggered, this, &CKorvexburnerDlg::UpdatePanes, Qt::QueuedConnection);
    }
    UpdatePanes();
}

void CKorvexburnerDlg::UpdatePanes()
{
    if (!m_pLog)
        return;
    // A UPDI chip names its part by its signature at every operation.
    const QString strPart =
        !IsUpdi()     ? StatusTexts::Part(m_burner, m_pDetectedPart)
        : m_pUpdiPart ? QStringLiteral("&Part: %1, read from the UPDI chip's signature").arg(QString::fromLatin1(m_pUpdiPart->pszName))
                      : QStringLiteral("&Part: read from the UPDI chip's signature at each operation");
    const QString astrRows[] = {strPart, StatusTexts::Port(m_session),
                                StatusTexts::Cable(m_burner, m_session), StatusTexts::Timing(m_burner),
                                StatusTexts::File(m_pFlashFile->File(), m_pFlashFile->ChangedOnDisk())};
    for (std::size_t i = 0; i < std::size(kRows); ++i)
    {
        auto* pRow = static_cast<QPushButton*>(GetDlgItem(kRows[i]));
        // A row too long for its place ends in "..."; the tooltip has it whole.
        const int nRoom = pRow->width() - 12;
        pRow->setText(pRow->fontMetrics().elidedText(astrRows[i], Qt::ElideRight, nRoom));
        pRow->setToolTip(QString(astrRows[i]).remove(QLatin1Char('&')));
    }
}

void CKorvexburnerDlg::ShowLog(bool bShow)
{
    for (const int nId : {IDC_LOGGROUP, IDC_LOG, IDC_COPYLOG})
        GetDlgItem(nId)->setVisible(bShow);
    static_cast<QPushButton*>(GetDlgItem(IDC_SHOWLOG))->setText(bShow ? QStringLiteral("Hide &Log") : QStringLiteral("Show &Log"));
    setFixedSize(MapDialogRect(QRect(0, 0, kPanesWidth, bShow ? kPanesHeight : kPanesHeightNoLog), BaseUnits()).size());
}

bool CKorvexburnerDlg::IsLogShown() const
{
    return GetDlgItem(IDC_LOG)->isVisibleTo(this);
}

QMenu* CKorvexburnerDlg::RowMenu(int nId)
{
    switch (nId)
    {
    case IDC_ROWPART:
        return m_pPartMenu->PartMenuAction()->menu();
    case IDC_ROWCABLE:
        return m_pPartMenu->CableMenuAction()->menu();
    case IDC_ROWPORT:
        return m_pPortMenu->MenuAction()->menu();
    default:
        break;
    }
    // The timing's and the file's entries gathered for their row.
    if (nId == IDC_ROWTIMING)
    {
        if (!m_pTimingRowMenu)
        {
            m_pTimingRowMenu = new QMenu(this);
            m_pTimingRowMenu->addAction(m_pTimingMenu->DatasheetAction());
            m_pTimingRowMenu->addAction(m_pTimingMenu->ClockAction());
            connect(m_pTimingRowMenu, &QMenu::triggered, this, &CKorvexburnerDlg::UpdatePanes, Qt::QueuedConnection);
        }
        return m_pTimingRowMenu;
    }
    // The recent files as the profile has them now.
    if (!m_pFileRowMenu)
        m_pFileRowMenu = new QMenu(this);
    QMenu* pMenu = m_pFileRowMenu;
    pMenu->clear();
    // The menu goes once it has closed: what it starts runs after that.
    connect(pMenu->addAction(QStringLiteral("&Open Hex File...")), &QAction::triggered, this, [this] {
        QTimer::singleShot(0, this, [this] { static_cast<QAbstractButton*>(GetDlgItem(IDC_OPENHEX))->click(); });
    });
    const std::vector<std::string> recent = m_pFlashFile->Recent();
    if (!recent.empty())
        pMenu->addSection(QStringLiteral("Recent files"));
    int n = 0;
    for (const std::string& strPath : recent)
    {
        const QString strFile = QFile::decodeName(strPath.c_str());
        QAction* pAction = pMenu->addAction(QStringLiteral("&%1 %2").arg(++n).arg(QFileInfo(strFile).fileName()));
        pAction->setToolTip(strFile);
        connect(pAction, &QAction::triggered, this, [this, strPath] {
            QTimer::singleShot(0, this, [this, strPath] {
                RunOperation([this, strPath] { LoadFlashFile(strPath); }, QStringLiteral("Open Hex File"));
            });
        });
    }
    pMenu->setToolTipsVisible(true);
    return pMenu;
}

void CKorvexburnerDlg::PopupRowMenu(int nId)
{
    if (m_busy.IsBusy())
        return;
    const QWidget* pRow = GetDlgItem(nId);
    QMenu* pMenu = RowMenu(nId);
    pMenu->popup(pRow->mapToGlobal(QPoint(0, pRow->height())));
}

void CKorvexburnerDlg::LoadFlashFile(const std::string& strPath)
{
    if (IsUpdi())
    {
        LoadUpdiFlashFile(strPath);
        return;
    }
    m_burner.LoadFlashFile(strPath);
    if (!m_burner.m_bFailed)
        m_pFlashFile->Loaded(strPath, m_burner.Flash().m_nLastAddress);
}

bool CKorvexburnerDlg::ReloadIfChanged()
{
    if (!m_pFlashFile || !m_pFlashFile->ChangedOnDisk() || m_burner.Flash().m_nLastAddress == 0)
        return true;
    const std::string strPath = m_pFlashFile->File().strPath;
    const QString strName = QFileInfo(QFile::decodeName(strPath.c_str())).fileName();
    const std::string strNote = strName.toStdString() + " changed on disk since it was loaded: read again.";
    m_pLog->Status(strNote);
    m_progress.SetWindowText(QString::fromStdString(strNote));
    LoadFlashFile(strPath);
    return !m_burner.m_bFailed;
}

void CKorvexburnerDlg::AddReadFlashEntry()
{
    auto* pAction = new QAction(QStringLiteral("Read &Flash..."), this);
    connect(pAction, &QAction::triggered, this, &CKorvexburnerDlg::OnReadFlash);
    addAction(pAction);
}

void CKorvexburnerDlg::OnReadFlash()
{
    if (m_busy.IsBusy())
        return;
    std::string strPath;
    if (m_fnChooseFlashFile)
    {
        if (!m_fnChooseFlashFile(strPath))
            return;
    }
    else
    {
        const QString strChosen = QFileDialog::getSaveFileName(this, QStringLiteral("Save Flash"), QString(),
                                                               QString::fromLatin1(kFlashSaveFilter));
        if (strChosen.isEmpty())
            return;
        strPath = QFile::encodeName(strChosen).toStdString();
    }
    if (IsUpdi())
    {
        RunOperation(
            [this, strPath] {
                RunUpdi([&](CUpdiBurner& updi) { updi.ReadToFile(MappedMemory::Flash, strPath); });
                if (!m_bUpdiFailed)
                    m_pLog->Note("Flash written to " + strPath);
            },
            QStringLiteral("Read Flash"));
        return;
    }
    RunOperation(
        [this, strPath] {
            m_burner.ReadMemoryToFile(Memory::Flash, strPath);
            if (!m_burner.m_bFailed)
                m_pLog->Note("Flash written to " + strPath);
        },
        QStringLiteral("Read Flash"));
}

void CKorvexburnerDlg::OnDetect()
{
    if (m_busy.IsBusy())
        return;
    if (IsUpdi())
    {
        OnUpdiDetect();
        return;
    }
    // Whatever part is chosen, the chip says which it is: the read runs as
    // AUTO, and the choice is given back afterwards.
    const bool bAuto = m_burner.m_bAutoPart;
    const ChoiceSource source = m_burner.m_partSource;
    const CPart* pChosen = m_burner.Link().m_pPart;
    CChipInfo info;
    int nRead = 0;
    RunOperation(
        [&] {
            m_burner.SetPart(nullptr, ChoiceSource::User);
            CChipReader reader(m_burner, *this);
            nRead = reader.ReadInfo(info);
            if (nRead == 1)
            {
                m_pLog->Note("The chip: " + CDetectDlg::PartLine(info).toStdString());
                const QString strReport = QString::fromStdString(ChipReport::FormatPart(info));
                for (const QString& strLine : strReport.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                    m_pLog->Note("  " + strLine.toStdString());
            }
            m_burner.SetPart(bAuto ? nullptr : pChosen, source);
            m_burner.Link().m_pPart = pChosen;
        },
        QStringLiteral("Detect"));
    if (nRead != 1)
        return;
    CDetectDlg dialog(info, bAuto || source == ChoiceSource::None ? nullptr : pChosen, this);
    RunModal(dialog);
    if (!dialog.ChoseDetected() || !dialog.Detected())
        return;
    for (QAction* pAction : m_pPartMenu->PartGroup()->actions())
        if (pAction->text() == QString::fromLatin1(dialog.Detected()->pszName))
        {
            pAction->trigger();
            m_pDetectedPart = dialog.Detected();
            m_pLog->Note(std::string("Part chosen: ") + dialog.Detected()->pszName + ", as its signature says.");
            break;
        }
    UpdatePanes();
}

void CKorvexburnerDlg::AdviseOnPorts()
{
    // The simulated chip is a parallel port of its own.
    if (m_session.IsSimulated() && !m_fnPortSurvey)
        return;
    const CPortSurvey survey = m_fnPortSurvey ? m_fnPortSurvey() : SurveyPorts();
    if (survey.bParallelPort)
        return;
    std::string strText = "This machine has no parallel port (no /dev/parport*): Lpt1, Lpt2 and Lpt3 cannot reach a chip.";
    if (survey.ports.empty())
        strText += "\n\nNo programmer, adapter or GPIO chip was found either. Plug in a USBasp or a USBtinyISP, an "
                   "Arduino board (its bootloader, on /dev/ttyACM* or /dev/ttyUSB*), or an FTDI adapter "
                   "(FT232R) wired to the chip's MOSI, MISO, SCK and RESET, or use a board's GPIO chip "
                   "(/dev/gpiochipN); then choose it with the window's Port row (Alt+O).\n\n" +
                   std::string(kSimulatedHint);
    else
    {
        strText += "\n\nFound:";
        for (const std::string& strPort : survey.ports)
            strText += "\n  " + strPort;
        strText += "\n\nChoose one in the Port menu, which opens now (later: the window's Port row, Alt+O).";
    }
    MessageBox(strText);
    if (!survey.ports.empty())
        QTimer::singleShot(0, this, [this] {
            if (isVisible() && !m_busy.IsBusy())
                PopupRowMenu(IDC_ROWPORT);
        });
}
