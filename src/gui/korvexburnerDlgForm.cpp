#include "korvexburnerDlg.h"
#include "HexText.h"

#include "LogPane.h"
#include "Texts.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QScopedValueRollback>
#include <QToolTip>

#include <algorithm>

// The main window's form and panel: the form exchange and the values it hands
// the programmer (fuse entries, lock radios, files), the profile's settings,
// and the message boxes, status line and file dialogs the programmer's words
// come through.
namespace
{
// The HEX filters first, as they always were; then the other formats the loader reads.
constexpr const char* kHexFilter = "Hex File (*.hex);;Hex File (*.rom);;S-Record File (*.srec *.s19 *.s28 *.s37);;"
                                   "ELF File (*.elf);;Binary File (*.bin);;All File (*)";
constexpr const char* kEepromOpenFilter =
    "EEPROM File (*.eep *.hex *.srec *.s19 *.s28 *.s37 *.bin *.elf);;Intel HEX (*.eep *.hex);;"
    "S-record (*.srec *.s19 *.s28 *.s37);;Raw binary (*.bin);;ELF (*.elf);;All File (*)";
constexpr const char* kEepromSaveFilter =
    "Intel HEX (*.eep *.hex);;S-record (*.srec *.s19 *.s28 *.s37);;Raw binary (*.bin);;All File (*)";
constexpr int kDelayMin = 1;
constexpr int kDelayMax = 10;

// An unsigned decimal number with blanks around it, as "%u" reads a delay edit;
// a number too large for the range saturates, so it still counts as too large.
bool ParseUnsigned(const QString& strText, unsigned& nValue)
{
    const QString strTrimmed = strText.trimmed();
    if (strTrimmed.isEmpty())
        return false;
    unsigned long long n = 0;
    for (const QChar ch : strTrimmed)
    {
        if (ch < QLatin1Char('0') || ch > QLatin1Char('9'))
            return false;
        n = std::min<unsigned long long>(n * 10 + static_cast<unsigned>(ch.unicode() - '0'), 0xFFFFFFFFull);
    }
    nValue = static_cast<unsigned>(n);
    return true;
}
}  // namespace

// The fuse entries say what the value typed means, field by field, in their
// tooltip; while one is typed into, the tooltip is shown as it changes.
void CKorvexburnerDlg::ShowFuseMeaning(int nId)
{
    QLineEdit* pEdit = Edit(nId);
    if (!pEdit)
        return;
    const ConfigByte which = nId == IDC_FUSELOW ? ConfigByte::Low : nId == IDC_FUSEHIGH ? ConfigByte::High
                                                                                         : ConfigByte::Ext;
    const std::string strByte = std::string("the ") + ConfigByteName(which) + " of the " + m_burner.Link().m_pPart->pszName;
    const QString strText = pEdit->text();
    bool bHex = false;
    const unsigned nValue = strText.toUInt(&bHex, 16);
    std::string strTip;
    if (strText.size() != 2 || !bHex)
        strTip = "Two hex digits: " + strByte + ".";
    else
    {
        const auto byValue = static_cast<std::uint8_t>(nValue);
        strTip = strText.toUpper().toStdString() + " as " + strByte + ":\n" + DescribeByte(*m_burner.Link().m_pPart, which, byValue);
        for (const CFuseHazard& hazard : FuseHazards(*m_burner.Link().m_pPart, which, byValue))
            strTip += "Danger, " + hazard.strBits + ":\n  " + hazard.strConsequence + ".\n";
        if (!strTip.empty() && strTip.back() == '\n')
            strTip.pop_back();
    }
    pEdit->setToolTip(QString::fromStdString(strTip));
    if (pEdit->hasFocus() && pEdit->isVisible())
        QToolTip::showText(pEdit->mapToGlobal(QPoint(0, pEdit->height())), pEdit->toolTip(), pEdit);
}

void CKorvexburnerDlg::ShowFuseMeanings()
{
    for (const int nId : {IDC_FUSELOW, IDC_FUSEHIGH, IDC_FUSEEXT})
        ShowFuseMeaning(nId);
}

bool CKorvexburnerDlg::ReadChipInfo(CChipInfo& info, const CPart*& pPart)
{
    // A UPDI chip's fuses open through the fuse menu's UPDI hooks; a read
    // that failed there has told why.
    if (IsUpdi())
        return false;
    int nRead = 0;
    RunOperation([&] {
        CChipReader reader(m_burner, *this);
        nRead = reader.ReadInfo(info);
    });
    pPart = m_burner.Link().m_pPart;
    return nRead == 1;
}

// The fuse and lock dialog writes through the window's own fuse entries and
// buttons, so a write there is the same operation as one from the window.
bool CKorvexburnerDlg::WriteFuseByte(ConfigByte which, std::uint8_t byValue)
{
    // The window has no edit for the lock byte: its buttons write the lock modes.
    if (which == ConfigByte::Lock)
    {
        RunOperation([this, byValue] { m_burner.WriteLockByte(byValue); });
        return !m_burner.m_bFailed;
    }
    const int nId = which == ConfigByte::Low ? IDC_FUSELOW : which == ConfigByte::High ? IDC_FUSEHIGH : IDC_FUSEEXT;
    QLineEdit* pEdit = Edit(nId);
    if (!pEdit)
        return false;
    pEdit->setText(QString::fromStdString(HexByte(byValue)));
    RunOperation([this, which] { OnFuseBits(which); });
    return !m_burner.m_bFailed;
}

void CKorvexburnerDlg::OnOK()
{
    if (UpdateData(true))
        accept();
}

void CKorvexburnerDlg::LoadDelays()
{
    // The session has read the delays (not stored: 1); the window keeps what
    // its edits show in the profile, from the first start on.
    if (m_session.Profile().GetDelay(CProfile::kDelayBit) == 0)
        StoreSetting(CProfile::kDelayBit, static_cast<int>(m_burner.Link().m_nDelayBit));
    if (m_session.Profile().GetDelay(CProfile::kDelayByte) == 0)
        StoreSetting(CProfile::kDelayByte, static_cast<int>(m_burner.Link().m_nDelayByte));
    UpdateData(false);
}

bool CKorvexburnerDlg::StoreSetting(const char* pszKey, int nValue)
{
    if (m_session.Profile().WriteProfileInt(CProfile::kSection, pszKey, nValue))
        return true;
    ReportStoreFault();
    return false;
}

void CKorvexburnerDlg::ReportStoreFault()
{
    ReportProfileFault(m_session.Profile().WriteError() +
                       " The settings are kept until korvexburner ends: make the profile a file you may write, "
                       "or name another one in KORVEXBURNER_PROFILE.");
}

// The session keeps a port the profile could not store for the run.
void CKorvexburnerDlg::StorePort(int nPort)
{
    if (!m_session.ChooseLptPort(nPort))
        ReportStoreFault();
}

// Once a run: every later save would fail the same way, at every keystroke.
void CKorvexburnerDlg::ReportProfileFault(const std::string& strText)
{
    if (m_bProfileFaultShown)
        return;
    m_bProfileFaultShown = true;
    MessageBox(strText);
}

// A radio click only stores the choice: the next operation's port selection
// picks it up.
void CKorvexburnerDlg::OnLpt1()
{
    StorePort(1);
}

void CKorvexburnerDlg::OnLpt2()
{
    StorePort(2);
}

void CKorvexburnerDlg::OnLpt3()
{
    StorePort(3);
}

void CKorvexburnerDlg::OnChangeDelayBit()
{
    if (m_bExchanging)
        return;
    if (UpdateData(true))
        StoreSetting(CProfile::kDelayBit, static_cast<int>(m_burner.Link().m_nDelayBit));
}

void CKorvexburnerDlg::OnChangeDelayByte()
{
    if (m_bExchanging)
        return;
    if (UpdateData(true))
        StoreSetting(CProfile::kDelayByte, static_cast<int>(m_burner.Link().m_nDelayByte));
}

QLineEdit* CKorvexburnerDlg::Edit(int nId) const
{
    return static_cast<QLineEdit*>(GetDlgItem(nId));
}

bool CKorvexburnerDlg::IsChecked(int nId) const
{
    return static_cast<QAbstractButton*>(GetDlgItem(nId))->isChecked();
}

bool CKorvexburnerDlg::UpdateData(bool bSaveAndValidate)
{
    // Text changes made by the exchange itself are not the user's.
    const QScopedValueRollback<bool> exchanging(m_bExchanging, true);
    if (!bSaveAndValidate)
    {
        Edit(IDC_DELAYBIT)->setText(QString::number(m_burner.Link().m_nDelayBit));
        Edit(IDC_DELAYBYTE)->setText(QString::number(m_burner.Link().m_nDelayByte));
        Edit(IDC_FUSEHIGH)->setText(QString::fromStdString(m_strFuseHigh));
        Edit(IDC_FUSELOW)->setText(QString::fromStdString(m_strFuseLow));
        if (GetDlgItem(IDC_FUSEEXT))
            Edit(IDC_FUSEEXT)->setText(QString::fromStdString(m_strFuseExt));
        return true;
    }

    // All or nothing: a form that fails leaves every member as it was.
    unsigned nDelayBit = 0;
    unsigned nDelayByte = 0;
    std::string strFuseHigh;
    std::string strFuseLow;
    std::string strFuseExt = m_strFuseExt;
    if (!ReadDelay(IDC_DELAYBIT, nDelayBit) || !ReadDelay(IDC_DELAYBYTE, nDelayByte) ||
        !ReadFuse(IDC_FUSEHIGH, strFuseHigh) || !ReadFuse(IDC_FUSELOW, strFuseLow) ||
        (GetDlgItem(IDC_FUSEEXT) && !ReadFuse(IDC_FUSEEXT, strFuseExt)))
        return false;
    m_burner.Link().SetDelays(nDelayBit, nDelayByte);
    m_strFuseHigh = strFuseHigh;
    m_strFuseLow = strFuseLow;
    m_strFuseExt = strFuseExt;
    return true;
}

bool CKorvexburnerDlg::ReadDelay(int nId, unsigned& nValue)
{
    if (!ParseUnsigned(Edit(nId)->text(), nValue))
    {
        FailExchange(nId, QString::fromLatin1(Texts::kEnterPositive), false);
        return false;
    }
    if (nValue < kDelayMin || nValue > kDelayMax)
    {
        FailExchange(nId, QString::fromLatin1(Texts::kEnterBetween).arg(kDelayMin).arg(kDelayMax), true);
        return false;
    }
    return true;
}

bool CKorvexburnerDlg::ReadFuse(int nId, std::string& strValue)
{
    const QString strText = Edit(nId)->text();
    if (strText.size() > kFuseMaxChars)
    {
        FailExchange(nId, QString::fromLatin1(Texts::kEnterAtMost).arg(kFuseMaxChars), true);
        return false;
    }
    strValue = strText.toStdString();
    return true;
}

void CKorvexburnerDlg::FailExchange(int nId, const QString& strMessage, bool bWarning)
{
    ShowMessage(strMessage, bWarning);
    QLineEdit* pEdit = Edit(nId);
    if (m_busy.IsBusy())
        m_busy.SetFocusAfter(pEdit);
    else
        pEdit->setFocus();
    pEdit->selectAll();
}

void CKorvexburnerDlg::ShowMessage(const QString& strText, bool bWarning)
{
    if (m_fnMessageBox)
    {
        m_fnMessageBox(strText.toStdString());
        return;
    }
    // OK only, captioned with the application's title.
    QMessageBox box(bWarning ? QMessageBox::Warning : QMessageBox::NoIcon, QCoreApplication::applicationName(),
                    strText, QMessageBox::Ok, this);
    box.exec();
}

void CKorvexburnerDlg::RunModal(QDialog& dialog)
{
    if (m_fnRunModal)
        m_fnRunModal(dialog);
    else
        dialog.exec();
}

void CKorvexburnerDlg::MessageBox(const std::string& strText)
{
    if (m_pLog)
        m_pLog->Message(strText);
    ShowMessage(QString::fromStdString(strText), false);
}

// Run as the window's other modal dialogs, so that a test without a hand on it
// gets No.
bool CKorvexburnerDlg::Confirm(const std::string& strText)
{
    // A text that asks its own question needs none after it.
    const bool bAsks = !strText.empty() && strText.back() == '?';
    QMessageBox box(QMessageBox::Warning, QCoreApplication::applicationName(),
                    QString::fromStdString(bAsks ? strText : strText + "\n\nWrite it anyway?"),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    RunModal(box);
    if (m_pLog)
        m_pLog->Message(strText + (box.clickedButton() == box.button(QMessageBox::Yes) ? "\nYou answered Yes."
                                                                                       : "\nYou answered No."));
    return box.clickedButton() == box.button(QMessageBox::Yes);
}

// The bar's operations are where a stretch without waits (a blank check, a
// verify) lets the window's events in, when they are due.
void CKorvexburnerDlg::SetWindowText(const std::string& strText)
{
    if (m_pLog)
        m_pLog->Status(strText);
    m_progress.SetWindowText(QString::fromStdString(strText));
    m_pump.PumpIfDue();
}

// The bar takes the whole count through the control's 32-bit range: a flash of
// 64 KB and more counts past 65535, where SetRange's 16-bit ends would wrap.
void CKorvexburnerDlg::Progress(const std::string& strStatus, int nDone, int nTotal, int nPercent)
{
    if (!strStatus.empty())
    {
        if (m_pLog)
            m_pLog->Status(strStatus);
        m_progress.SetWindowText(QString::fromStdString(ProgressText(strStatus, nPercent)));
    }
    m_progress.SetRange32(0, nTotal);
    m_progress.SetPos(nDone);
    m_pump.PumpIfDue();
}

int CKorvexburnerDlg::StoredPort()
{
    return m_session.LptPort();
}

void CKorvexburnerDlg::PortSelected(int nPort)
{
    QRadioButton* const apRadio[] = {&m_btnLpt1, &m_btnLpt2, &m_btnLpt3};
    if (nPort == 0)
        RunModal(m_dlgLptPort);
    else if (nPort >= 1 && nPort <= 3)
        apRadio[nPort - 1]->setChecked(true);
    UpdateData(false);
}

bool CKorvexburnerDlg::IsLock1Checked() const
{
    return IsChecked(IDC_LOCK1);
}

bool CKorvexburnerDlg::IsLock2Checked() const
{
    return IsChecked(IDC_LOCK2);
}

void CKorvexburnerDlg::OnLockBit()
{
    m_burner.WriteLock(IsLock1Checked()   ? CBurner::LockMode::Lock1
                       : IsLock2Checked() ? CBurner::LockMode::Lock2
                                          : CBurner::LockMode::None);
}

void CKorvexburnerDlg::OnFuseBits(ConfigByte which)
{
    const char* pszStatus = which == ConfigByte::Low    ? Texts::kFuseLow
                            : which == ConfigByte::High ? Texts::kFuseHigh
                                                        : Texts::kFuseExt;
    SetWindowText(pszStatus);
    Progress(pszStatus, 0, 1, kNoPercent);
    UpdateData(true);
    const std::string& strEntry = which == ConfigByte::Low    ? m_strFuseLow
                                  : which == ConfigByte::High ? m_strFuseHigh
                                                              : m_strFuseExt;
    if (const std::optional<BYTE> byValue = CBurner::FuseEntryValue(strEntry))
        m_burner.WriteFuse(which, *byValue);
    else
        m_burner.RefuseFuseEntry(which);
}

void CKorvexburnerDlg::OnOpenHexFile()
{
    std::string strPath;
    if (ChooseHexFile(strPath))
        LoadFlashFile(strPath);
}

bool CKorvexburnerDlg::ChooseHexFile(std::string& strPath)
{
    if (m_fnChooseHexFile)
        return m_fnChooseHexFile(strPath);
    const QString strChosen =
        QFileDialog::getOpenFileName(this, QStringLiteral("Open"), QString(), QString::fromLatin1(kHexFilter));
    if (strChosen.isEmpty())
        return false;
    strPath = QFile::encodeName(strChosen).toStdString();
    return true;
}

bool CKorvexburnerDlg::ChooseEepromFile(bool bSave, std::string& strPath)
{
    if (m_fnChooseEepromFile)
        return m_fnChooseEepromFile(bSave, strPath);
    const QString strChosen =
        bSave ? QFileDialog::getSaveFileName(this, QStringLiteral("Save EEPROM"), QString(),
                                             QString::fromLatin1(kEepromSaveFilter))
              : QFileDialog::getOpenFileName(this, QStringLiteral("Open EEPROM File"), QString(),
                                             QString::fromLatin1(kEepromOpenFilter));
    if (strChosen.isEmpty())
        return false;
    strPath = QFile::encodeName(strChosen).toStdString();
    return true;
}
