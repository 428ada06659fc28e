#include "korvexburnerDlg.h"
#include "HexText.h"

#include "SimulatedChip.h"
#include "StatusPanel.h"
#include "SystemMenu.h"
#include "FuseFileMenu.h"
#include "BootloaderMenu.h"
#include "FuseMenu.h"
#include "LogPane.h"
#include "PartMenu.h"
#include "WireMenu.h"
#include "PortMenu.h"
#include "PartSettings.h"
#include "Texts.h"
#include "TimingMenu.h"

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScreen>
#include <QToolTip>

#include <cstdio>
#include <cstdlib>
#include <iterator>

namespace
{
using namespace DialogStyle;

constexpr CDialogItem kAboutItems[] = {
    {IDC_STATIC, EControl::Bitmap, "", 5, 11, 41, 26, kModalFrame},
    {IDC_STATIC, EControl::Static, "korvexburner Version 1.0", 52, 10, 119, 8, kGroup | kNoPrefix},
    {IDC_STATIC, EControl::Static, "Copyright (C) korvexburner developers", 52, 62, 119, 8, kGroup},
    {IDOK, EControl::DefPushButton, "OK", 178, 7, 50, 14, kGroup | kTabStop},
    {IDC_STATIC, EControl::Static, "For Wondows 95.", 52, 19, 74, 8, kGroup},
    {IDC_STATIC, EControl::Static, "See README.md for the sources and help", 52, 71, 140, 8, kGroup},
    {IDC_STATIC, EControl::Static, "For Window NT/2000/XP , please access printer port", 51, 29, 170, 8, kGroup},
    {IDC_STATIC, EControl::Static, "before use this program.", 51, 39, 170, 8, kGroup},
    {IDC_STATIC, EControl::Static, "Licence: GNU GPL version 2 or later", 52, 80, 140, 8, kGroup},
};

// Taller than the first About box by the licence line and a margin under it.
constexpr CDialogTemplate kAboutTemplate{"About korvexburner", 235, 96, kAboutItems};

using Dlg = CKorvexburnerDlg;

constexpr CDialogItem kMainItems[] = {
    {IDC_STATIC, EControl::GroupBox, "Flash Memory", 7, 7, 63, 128, 0},
    {IDC_STATIC, EControl::GroupBox, "Security", 75, 7, 65, 63, 0},
    {IDC_STATIC, EControl::GroupBox, "Lpt Port", 195, 7, 42, 63, 0},
    {Dlg::IDC_ERASE, EControl::PushButton, "Erase", 15, 20, 45, 15, kTabStop},
    {Dlg::IDC_BLANK, EControl::PushButton, "Blank", 15, 40, 45, 15, kTabStop},
    {Dlg::IDC_PROGRAM, EControl::PushButton, "Program", 15, 60, 45, 15, kTabStop},
    {Dlg::IDC_VERIFY, EControl::PushButton, "Verify", 15, 80, 45, 15, kTabStop},
    {Dlg::IDC_AUTO, EControl::PushButton, "Auto", 15, 115, 45, 15, kTabStop},
    {Dlg::IDC_LOCK1, EControl::AutoRadio, "Lock 1 Bit", 85, 20, 45, 10, kGroup},
    {Dlg::IDC_LOCK2, EControl::AutoRadio, "Lock 2 Bit", 85, 35, 45, 10, 0},
    {Dlg::IDC_LOCKBIT, EControl::PushButton, "Lock Bit", 85, 50, 45, 15, kTabStop},
    {Dlg::IDC_LPT1, EControl::AutoRadio, "Lpt1", 201, 21, 30, 10, kGroup},
    {Dlg::IDC_LPT2, EControl::AutoRadio, "Lpt2", 201, 36, 30, 10, 0},
    {Dlg::IDC_LPT3, EControl::AutoRadio, "Lpt3", 201, 51, 30, 10, 0},
    {IDC_STATIC, EControl::Bitmap, "", 91, 80, 38, 24, kBorder},
    {Dlg::IDC_OPENHEX, EControl::PushButton, "Open Hex File", 82, 115, 55, 16, kTabStop},
    {IDC_STATIC, EControl::GroupBox, "Delay", 146, 7, 44, 63, 0},
    {IDC_STATIC, EControl::Static, "Bit", 153, 15, 23, 8, kGroup},
    {Dlg::IDC_DELAYBIT, EControl::Edit, "", 153, 25, 30, 12, kBorder | kTabStop},
    {IDC_STATIC, EControl::Static, "Byte", 153, 39, 21, 10, kGroup},
    {Dlg::IDC_DELAYBYTE, EControl::Edit, "", 153, 50, 30, 12, kBorder | kTabStop},
    {Dlg::IDC_PROGRESS, EControl::Progress, "Progress1", 7, 140, 230, 16, kBorder},
    {IDC_STATIC, EControl::GroupBox, "Write Fuse", 147, 74, 90, 61, 0},
    {Dlg::IDC_FUSELOWBITS, EControl::PushButton, "Low bits", 155, 90, 35, 15, kTabStop},
    {Dlg::IDC_FUSELOW, EControl::Edit, "", 195, 90, 20, 14, kBorder | kTabStop | kUpperCase},
    {Dlg::IDC_FUSEHIGHBITS, EControl::PushButton, "High bits", 155, 115, 35, 15, kTabStop},
    {Dlg::IDC_FUSEHIGH, EControl::Edit, "", 195, 115, 20, 15, kBorder | kTabStop | kUpperCase},
    {IDC_STATIC, EControl::Static, "hex", 219, 95, 15, 8, kGroup},
    {IDC_STATIC, EControl::Static, "hex", 219, 120, 15, 10, kGroup},
};

constexpr CDialogTemplate kMainTemplate{"korvexburner", 244, 163, kMainItems};

constexpr CDialogItem kExtFuseItems[] = {
    {Dlg::IDC_FUSEEXTBITS, EControl::PushButton, "Ext bits", 155, 118, 35, 15, kTabStop},
    {Dlg::IDC_FUSEEXT, EControl::Edit, "", 195, 118, 20, 15, kBorder | kTabStop | kUpperCase},
    {IDC_STATIC, EControl::Static, "hex", 219, 123, 15, 10, kGroup},
};

// With three fuse rows the low and high rows move up in the Write Fuse group:
// the template's top of a row's control and where it lies then.
struct CFuseRowMove
{
    int nY;
    int nExtY;
};
constexpr CFuseRowMove kFuseRowMoves[] = {{90, 84}, {95, 89}, {115, 101}, {120, 106}};
constexpr int kFuseGroupLeft = 147;

constexpr const char* kCaptionSimulated = " - simulated ";
constexpr const char* kAboutText = "&About korvexburner...";
constexpr const char* kCloseWhenDone = "The operation is still running. korvexburner closes when it ends.";
}  // namespace

CAboutDlg::CAboutDlg(QWidget* pParent) : CTemplateDialog(pParent)
{
    CreateFromTemplate(kAboutTemplate);
}

const CDialogTemplate& CAboutDlg::Template()
{
    return kAboutTemplate;
}

// A port that cannot be used, the part and cable missing and the port of pins
// are told once the window is up (OnInitDialog); the other notes go to
// standard error, where they always went.
CBurner& CBurnerSetup::StartSession(CPanel& panel)
{
    m_startNotes = m_session.Start(panel, &m_windowSleep);
    m_windowSleep.UseVirtualClock(m_session.UsesVirtualClock() ? &m_session.VirtualClock() : nullptr);
    std::string strTiming;  // said in one go, a line each
    for (const CSessionNote& note : m_startNotes)
    {
        if (note.setting == SessionSetting::VirtualClock)
            std::fprintf(stderr, "korvexburner: KORVEXBURNER_VIRTUAL_CLOCK is only honoured with the simulated "
                                 "chip; the waits are real.\n");
        else if (note.setting == SessionSetting::Timing || note.setting == SessionSetting::TargetClock)
            strTiming += (strTiming.empty() ? "" : "\n") + note.strText;
        else if (note.setting == SessionSetting::SimTiming)
            std::fprintf(stderr, "korvexburner: %s\n", note.strText.c_str());
    }
    if (!strTiming.empty())
        std::fprintf(stderr, "korvexburner: %s\n", strTiming.c_str());
    return m_session.Burner();
}

bool CBurnerSetup::HasStartNote(SessionSetting setting) const
{
    for (const CSessionNote& note : m_startNotes)
        if (note.setting == setting)
            return true;
    return false;
}

CKorvexburnerDlg::CKorvexburnerDlg(QWidget* pParent)
    : CTemplateDialog(pParent), m_burner(StartSession(*this)), m_btnLpt1(this), m_btnLpt2(this),
      m_btnLpt3(this), m_progress(this), m_hIcon(QStringLiteral(":/korvexburner/icon128.png"))
{
    CreateFromTemplate(kMainTemplate, {{IDC_LPT1, &m_btnLpt1},
                                       {IDC_LPT2, &m_btnLpt2},
                                       {IDC_LPT3, &m_btnLpt3},
                                       {IDC_PROGRESS, &m_progress}});
    m_session.SetLptChoice(this);
    m_strBaseCaption = windowTitle();
    // So that nobody mistakes a dry run for a programmed chip.
    if (m_session.Chip())
        setWindowTitle(windowTitle() + QString::fromLatin1(kCaptionSimulated) +
                       QString::fromLatin1(m_session.Chip()->Part().pszName));
    // An application window of fixed size: minimise box, no maximise box.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    for (const int nId : {IDC_FUSEHIGH, IDC_FUSELOW})
        Edit(nId)->setMaxLength(kFuseMaxChars);
    // The bar repaints itself when its length in pixels changes; a new status
    // text shows with that repaint, as it always has, not at every pump.
    m_pump.HoldPaints(&m_progress);
    ConnectHandlers();
}

CKorvexburnerDlg::~CKorvexburnerDlg() = default;

const CDialogTemplate& CKorvexburnerDlg::Template()
{
    return kMainTemplate;
}

// The simulated chip writes its memory file when it leaves programming mode;
// a fuse write leaves it in reset, and a failed write must not go unseen, or
// the next start would find an older chip.
void CKorvexburnerDlg::SaveSimulatedChip()
{
    std::string strError;
    if (m_session.Chip() && !m_session.Chip()->Flush(strError))
        MessageBox(strError);
}

void CKorvexburnerDlg::ConnectHandlers()
{
    const auto onClick = [this](int nId, std::function<void()> fnHandler) {
        auto* pButton = static_cast<QAbstractButton*>(GetDlgItem(nId));
        connect(pButton, &QAbstractButton::clicked, this,
                [this, fnHandler, pButton] { RunOperation(fnHandler, pButton->text()); });
    };
    // On a SerialUPDI adapter the chip's buttons run the UPDI operations.
    const auto onChipClick = [this, &onClick](int nId, std::function<void()> fnIsp) {
        onClick(nId, [this, nId, fnIsp] {
            if (IsUpdi())
                OnUpdiButton(nId);
            else
                fnIsp();
        });
    };
    CBurner& burner = m_burner;
    onClick(IDC_OPENHEX, [this] { OnOpenHexFile(); });
    onChipClick(IDC_ERASE, [&burner] { burner.OnErase(); });
    onChipClick(IDC_BLANK, [&burner] { burner.OnBlank(); });
    // The file as it is now: a build made since it was loaded is the one written.
    onChipClick(IDC_PROGRAM, [this, &burner] { if (ReloadIfChanged()) burner.OnProgram(); });
    onChipClick(IDC_VERIFY, [this, &burner] { if (ReloadIfChanged()) burner.OnVerify(); });
    onChipClick(IDC_AUTO, [this, &burner] { if (ReloadIfChanged()) burner.OnAuto(); });
    onChipClick(IDC_LOCKBIT, [this] { OnLockBit(); });
    onClick(IDC_LPT1, [this] { OnLpt1(); });
    onClick(IDC_LPT2, [this] { OnLpt2(); });
    onClick(IDC_LPT3, [this] { OnLpt3(); });
    onChipClick(IDC_FUSEHIGHBITS, [this] { OnFuseBits(ConfigByte::High); });
    onChipClick(IDC_FUSELOWBITS, [this] { OnFuseBits(ConfigByte::Low); });
    connect(Edit(IDC_DELAYBIT), &QLineEdit::textChanged, this, &CKorvexburnerDlg::OnChangeDelayBit);
    connect(Edit(IDC_DELAYBYTE), &QLineEdit::textChanged, this, &CKorvexburnerDlg::OnChangeDelayByte);
    for (const int nId : {IDC_FUSELOW, IDC_FUSEHIGH})
        connect(Edit(nId), &QLineEdit::textChanged, this, [this, nId] { ShowFuseMeaning(nId); });
}

void CKorvexburnerDlg::RunOperation(const std::function<void()>& fnHandler, const QString& strName)
{
    // Input cannot reach a disabled control; this keeps out any other way in.
    if (m_busy.IsBusy())
        return;
    if (m_pLog)
        m_pLog->Begin(strName);
    std::vector<QWidget*> controls;
    for (QWidget* pItem : Items())
        if (qobject_cast<QAbstractButton*>(pItem) || qobject_cast<QLineEdit*>(pItem))
            controls.push_back(pItem);
    m_busy.Begin(controls);
    const unsigned nOperations = m_burner.OperationCount();
    const unsigned nUpdiOperations = m_nUpdiOperations;
    fnHandler();
    const bool bRefusedForChoice = m_burner.OperationCount() != nOperations && m_burner.m_bRefusedForChoice;
    if (m_pWireMenu)
        m_pWireMenu->OperationDone();
    SaveSimulatedChip();
    const bool bIspRan = m_burner.OperationCount() != nOperations;
    const bool bUpdiRan = m_nUpdiOperations != nUpdiOperations;
    if (m_pLog)
        m_pLog->End(bIspRan || bUpdiRan, (bIspRan && m_burner.m_bFailed) || (bUpdiRan && m_bUpdiFailed));
    m_busy.End();
    UpdatePanes();
    if (bRefusedForChoice && !m_bCloseWhenDone && m_pPartMenu)
        m_pPartMenu->OfferMissingChoice();
    if (m_bCloseWhenDone)
    {
        m_bCloseWhenDone = false;
        if (m_pCloseNotice)
            m_pCloseNotice->close();
        CTemplateDialog::done(m_nCloseResult);
    }
}

void CKorvexburnerDlg::done(int nResult)
{
    if (!m_busy.IsBusy())
    {
        CTemplateDialog::done(nResult);
        return;
    }
    // Cutting the operation short could leave the chip half written.
    if (m_bCloseWhenDone)
        return;
    m_bCloseWhenDone = true;
    m_nCloseResult = nResult;
    ShowCloseNotice();
}

// Said without waiting for an answer: a modal box would stop the operation's
// clock while it is open.
void CKorvexburnerDlg::ShowCloseNotice()
{
    const QString strText = QString::fromLatin1(kCloseWhenDone);
    if (m_fnMessageBox)
    {
        m_fnMessageBox(strText.toStdString());
        return;
    }
    auto* pBox = new QMessageBox(QMessageBox::Information, QCoreApplication::applicationName(), strText,
                                 QMessageBox::Ok, this);
    pBox->setAttribute(Qt::WA_DeleteOnClose);
    pBox->setModal(false);
    pBox->show();
    m_pCloseNotice = pBox;
}

void CKorvexburnerDlg::SetMessageBoxHook(std::function<void(const std::string&)> fnMessageBox)
{
    m_fnMessageBox = std::move(fnMessageBox);
}

void CKorvexburnerDlg::SetModalHook(std::function<void(QDialog&)> fnRunModal)
{
    m_fnRunModal = std::move(fnRunModal);
}

void CKorvexburnerDlg::SetHexFileHook(std::function<bool(std::string&)> fnChooseHexFile)
{
    m_fnChooseHexFile = std::move(fnChooseHexFile);
}

void CKorvexburnerDlg::SetEepromFileHook(std::function<bool(bool, std::string&)> fnChooseEepromFile)
{
    m_fnChooseEepromFile = std::move(fnChooseEepromFile);
}

// After Part and Cable. Each entry runs as the buttons' operations do: the
// controls and the context menu are held still meanwhile.
void CKorvexburnerDlg::AddEepromMenu()
{
    auto* pMenu = new QMenu(this);
    const auto add = [this, pMenu](const char* pszText, bool bSave, void (CBurner::*operation)(const std::string&)) {
        connect(pMenu->addAction(QString::fromLatin1(pszText)), &QAction::triggered, this,
                [this, bSave, operation] { RunOperation([=, this] { RunWithEepromFile(bSave, operation); }); });
    };
    add("&Read EEPROM...", true, &CBurner::ReadEepromFile);
    add("&Write EEPROM...", false, &CBurner::WriteEepromFile);
    add("&Verify EEPROM...", false, &CBurner::VerifyEepromFile);
    auto* pEntry = new QAction(QStringLiteral("&EEPROM"), this);
    pEntry->setMenu(pMenu);
    addAction(pEntry);
    setContextMenuPolicy(Qt::ActionsContextMenu);
}

void CKorvexburnerDlg::RunWithEepromFile(bool bSave, void (CBurner::*operation)(const std::string&))
{
    if (IsUpdi())
    {
        RunUpdiEepromFile(bSave, operation);
        return;
    }
    std::string strPath;
    if (ChooseEepromFile(bSave, strPath))
        (m_burner.*operation)(strPath);
}

void CKorvexburnerDlg::setVisible(bool bVisible)
{
    // The dialog initialises itself before it first appears, as a dialog does
    // on its creation: the first-run dialog comes before the main window.
    if (bVisible && !m_bInitialised)
    {
        m_bInitialised = true;
        OnInitDialog();
    }
    CTemplateDialog::setVisible(bVisible);
}

bool CKorvexburnerDlg::OnInitDialog()
{
    UpdateData(false);
    AddAboutEntry();
    m_pTimingMenu = new CTimingMenu(*this, m_session, m_burner, *this, [this](QDialog& dialog) { RunModal(dialog); });
    m_pPartMenu = new CPartMenu(*this, m_session, m_burner, m_startNotes, [this] { OnPartChanged(); },
                                [this](const std::string& strText) { MessageBox(strText); });
    // Another port may hold another chip: a UPDI part is read again.
    m_pPortMenu = new CPortMenu(*this, m_session, m_burner, [this] { m_pUpdiPart = nullptr; OnPartChanged(); },
                                [this](const std::string& strText) { MessageBox(strText); });
    AddEepromMenu();
    AddReadFlashEntry();
    new CFuseFileMenu(*this, m_burner, [this](const std::function<void()>& fn) { RunOperation(fn); });
    new CBootloaderMenu(
        *this, m_burner, *this, [this](const std::function<void()>& fn) { RunOperation(fn); },
        [this](QDialog& dialog) { RunModal(dialog); });
    m_pWireMenu = new CWireMenu(
        *this, m_session, m_burner, *m_pPartMenu, [this](const std::function<void()>& fn) { RunOperation(fn); },
        [this](const std::string& strText) { MessageBox(strText); });
    m_pFuseMenu = new CFuseMenu(
        *this, [this](CChipInfo& info, const CPart*& pPart) { return ReadChipInfo(info, pPart); },
        [this](ConfigByte which, std::uint8_t byValue) { return WriteFuseByte(which, byValue); },
        [this](QDialog& dialog) { RunModal(dialog); });
    HandUpdiHooks();
    AddPanes();
    OnPartChanged();
    setWindowIcon(m_hIcon);
    if (std::string strError; !m_session.Profile().CheckReadable(strError))
        ReportProfileFault(strError);
    // No parallel port stored: the first-run dialog asks, before the window is shown.
    if (HasStartNote(SessionSetting::LptPort))
    {
        RunModal(m_dlgLptPort);
        AdviseOnPorts();
    }
    else if (m_session.PinPort().empty())
        PortSelected(m_session.LptPort());  // ticks its radio
    LoadDelays();
    m_burner.Flash().m_nLastAddress = 0;
    m_progress.ShowLabel(true);
    if (!m_session.PortError().empty())
        MessageBox(m_session.PortError());
    // Without a cable the Part menu has told them, with the choice it offers.
    if (m_burner.Link().m_cableSource != ChoiceSource::None)
        for (const CSessionNote& note : m_startNotes)
            if (note.setting == SessionSetting::PinPort)
                MessageBox(note.strText);
    ConnectPanes();
    CenterWindow();
    GetDlgItem(IDC_ERASE)->setFocus();
    return true;
}

// The part chosen, and the simulated chip when there is one: "simulated
// ATmega8" when the two are the same part, "ATmega8 (simulated ATtiny85)" when
// they are not. The first part on a real port needs no word.
void CKorvexburnerDlg::UpdateCaption()
{
    if (IsUpdi())
    {
        setWindowTitle(UpdiCaption());
        return;
    }
    QString strCaption = m_strBaseCaption;
    const CSimulatedChip* pChip = StatusTexts::ChipOnPort(m_session);
    const CPart* pSimulated = pChip ? &pChip->Part() : nullptr;
    const QString strChosen = m_burner.m_bAutoPart ? QStringLiteral("AUTO") : QString::fromLatin1(m_burner.Link().m_pPart->pszName);
    if (pSimulated && !m_burner.m_bAutoPart && pSimulated == m_burner.Link().m_pPart)
        strCaption += QStringLiteral(" - simulated ") + strChosen;
    else if (pSimulated)
        strCaption += QStringLiteral(" - ") + strChosen + QStringLiteral(" (simulated ") +
                      QString::fromLatin1(pSimulated->pszName) + QStringLiteral(")");
    else if (m_burner.m_bAutoPart || m_burner.Link().m_pPart != kDefaultPart)
        strCaption += QStringLiteral(" - ") + strChosen;
    if (m_pPortMenu && !m_pPortMenu->PortName().isEmpty())
        strCaption += QStringLiteral(" on ") + m_pPortMenu->PortName();
    setWindowTitle(strCaption);
}

void CKorvexburnerDlg::OnPartChanged()
{
    UpdateCaption();
    UpdatePanes();
    ShowExtendedFuse();
    ShowFuseMeanings();
}

void CKorvexburnerDlg::ShowExtendedFuse()
{
    const bool bShow = m_burner.m_bAutoPart || m_burner.Link().m_pPart->bExtendedFuse;
    if (!GetDlgItem(IDC_FUSEEXT))
        MakeExtendedFuseRow();
    const std::size_t nTemplateItems = std::size(kMainItems);
    for (std::size_t i = 0; i < nTemplateItems; ++i)
    {
        const CDialogItem& item = kMainItems[i];
        if (item.x <= kFuseGroupLeft)
            continue;
        for (const CFuseRowMove& move : kFuseRowMoves)
            if (item.y == move.nY)
                Items()[i]->move(MapDialogRect(QRect(item.x, bShow ? move.nExtY : move.nY, item.cx, item.cy),
                                               BaseUnits())
                                     .topLeft());
    }
    for (std::size_t i = m_nExtFuseFirst; i < m_nExtFuseFirst + std::size(kExtFuseItems); ++i)
        Items()[i]->setVisible(bShow);
}

// Right after the template's items, so that Tab runs on from the high fuse
// into the extended one; hidden until a part has that fuse.
void CKorvexburnerDlg::MakeExtendedFuseRow()
{
    m_nExtFuseFirst = Items().size();
    AddItems(kExtFuseItems);
    for (std::size_t i = m_nExtFuseFirst; i < Items().size(); ++i)
        Items()[i]->setVisible(false);
    Edit(IDC_FUSEEXT)->setMaxLength(kFuseMaxChars);
    Edit(IDC_FUSEEXT)->setText(QString::fromStdString(m_strFuseExt));
    connect(static_cast<QAbstractButton*>(GetDlgItem(IDC_FUSEEXTBITS)), &QAbstractButton::clicked, this,
            [this] {
                RunOperation([this] { IsUpdi() ? OnUpdiButton(IDC_FUSEEXTBITS) : OnFuseBits(ConfigByte::Ext); },
                             QStringLiteral("Ext bits"));
            });
    connect(Edit(IDC_FUSEEXT), &QLineEdit::textChanged, this, [this] { ShowFuseMeaning(IDC_FUSEEXT); });
}

void CKorvexburnerDlg::AddAboutEntry()
{
#ifdef Q_OS_WIN
    AppendToSystemMenu(winId(), IDM_ABOUTBOX, QString::fromLatin1(kAboutText));
#else
    // Without a system menu the entry lives in the window's context menu, and
    // the Help key opens the About box too (keyPressEvent).
    m_pAboutAction = new QAction(QString::fromLatin1(kAboutText), this);
    connect(m_pAboutAction, &QAction::triggered, this, [this] { OnSysCommand(IDM_ABOUTBOX); });
    addAction(m_pAboutAction);
    setContextMenuPolicy(Qt::ActionsContextMenu);
#endif
}

void CKorvexburnerDlg::CenterWindow()
{
    const QScreen* pScreen = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!pScreen)
        return;
    QRect rcFrame = frameGeometry();
    rcFrame.moveCenter(pScreen->availableGeometry().center());
    move(rcFrame.topLeft());
}

void CKorvexburnerDlg::OnSysCommand(unsigned nID)
{
    if ((nID & 0xFFF0) == IDM_ABOUTBOX)
    {
        CAboutDlg dlgAbout;
        RunModal(dlgAbout);
    }
}

void CKorvexburnerDlg::keyPressEvent(QKeyEvent* pEvent)
{
    // No control has the focus while an operation runs, so every key lands
    // here: only Esc counts, as a close that waits for the operation's end.
    if (m_busy.IsBusy())
    {
        if (pEvent->key() == Qt::Key_Escape && pEvent->modifiers() == Qt::NoModifier)
            reject();
        return;
    }
    if (pEvent->matches(QKeySequence::HelpContents))
    {
        OnSysCommand(IDM_ABOUTBOX);
        return;
    }
    // The context menu from the keyboard, under the control with the focus.
    if (pEvent->key() == Qt::Key_Menu || (pEvent->key() == Qt::Key_F10 && pEvent->modifiers() == Qt::ShiftModifier))
    {
        const QWidget* pFocus = focusWidget() ? focusWidget() : this;
        const QPoint pt = pFocus->mapTo(this, pFocus->rect().center());
        QContextMenuEvent menuEvent(QContextMenuEvent::Keyboard, pt, mapToGlobal(pt));
        QCoreApplication::sendEvent(this, &menuEvent);
        return;
    }
    const bool bEnter = pEvent->key() == Qt::Key_Return || pEvent->key() == Qt::Key_Enter;
    const bool bPlain = pEvent->modifiers() == Qt::NoModifier ||
                        (pEvent->modifiers() == Qt::KeypadModifier && pEvent->key() == Qt::Key_Enter);
    if (bEnter && bPlain)
    {
        // Enter presses the focused push button; anywhere else it is the OK command.
        if (auto* pButton = qobject_cast<QPushButton*>(focusWidget()))
            pButton->click();
        else
            OnOK();
        return;
    }
    CTemplateDialog::keyPressEvent(pEvent);
}

#ifdef Q_OS_WIN
bool CKorvexburnerDlg::nativeEvent(const QByteArray& eventType, void* pMessage, qintptr* pResult)
{
    if (const unsigned nID = SystemCommandOf(pMessage); nID != 0 && (nID & 0xFFF0) == IDM_ABOUTBOX)
    {
        // No About box in the middle of an operation.
        if (!m_busy.IsBusy())
            OnSysCommand(nID);
        *pResult = 0;
        return true;
    }
    return CTemplateDialog::nativeEvent(eventType, pMessage, pResult);
}
#endif

