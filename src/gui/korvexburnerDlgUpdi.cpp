// The window on a UPDI chip: with a SerialUPDI adapter as the port, the
// buttons and menus run CUpdiBurner's operations, as the command line does,
// with the window as their panel (the same words in the status line and the
// log), inside RunOperation as the ISP operations run.
#include "korvexburnerDlg.h"

#include "ChipReport.h"
#include "FirmwareFile.h"
#include "FlashFileWatch.h"
#include "FuseMenu.h"
#include "LogPane.h"
#include "PortMenu.h"
#include "Texts.h"
#include "UpdiOperations.h"
#include "UpdiParts.h"

namespace
{
// What the window has for the ISP controls that a UPDI chip has no counterpart for.
constexpr const char* kUpdiFuseEntries =
    "A UPDI chip's fuses have names, not low, high and extended: open \"Fuse and lock bits...\" in the window's "
    "context menu to write them by name.";
// Any lock byte but the open one locks a UPDI chip; the window writes this one.
constexpr BYTE kUpdiLockByte = 0x00;
}  // namespace

bool CKorvexburnerDlg::IsUpdi()
{
    return m_burner.Programmer().Caps().bMemoryMap;
}

void CKorvexburnerDlg::RunUpdi(const std::function<void(CUpdiBurner&)>& fnOperation, bool bForce)
{
    CUpdiBurner updi(m_burner.Programmer(), *this, nullptr, bForce);
    updi.AskBeforeLockedErase(true);
    fnOperation(updi);
    ++m_nUpdiOperations;
    m_bUpdiFailed = updi.Failed();
    if (updi.Part())
        m_pUpdiPart = updi.Part();
    UpdateCaption();
}

void CKorvexburnerDlg::OnUpdiButton(int nId)
{
    const std::string strFile = m_pFlashFile ? m_pFlashFile->File().strPath : std::string();
    const bool bNeedsFile = nId == IDC_PROGRAM || nId == IDC_VERIFY || nId == IDC_AUTO;
    if (bNeedsFile && strFile.empty())
    {
        MessageBox(nId == IDC_VERIFY ? Texts::kNoImageVerify : nId == IDC_AUTO ? Texts::kNoImageAuto
                                                                               : Texts::kNoImageProgram);
        return;
    }
    switch (nId)
    {
    case IDC_ERASE:
        RunUpdi([](CUpdiBurner& updi) { updi.Erase(); });
        break;
    case IDC_BLANK:
        RunUpdi([](CUpdiBurner& updi) { updi.Blank(); });
        break;
    case IDC_PROGRAM:
        RunUpdi([&](CUpdiBurner& updi) { updi.Program(strFile); });
        break;
    case IDC_VERIFY:
        RunUpdi([&](CUpdiBurner& updi) { updi.Verify(strFile); });
        break;
    case IDC_AUTO:
        RunUpdi([&](CUpdiBurner& updi) { updi.Auto(strFile); });
        break;
    case IDC_LOCKBIT:
        // A UPDI chip has one lock, not two modes: either radio locks it.
        RunUpdi([](CUpdiBurner& updi) { updi.WriteLock(kUpdiLockByte); });
        break;
    default:
        MessageBox(kUpdiFuseEntries);
        break;
    }
}

bool CKorvexburnerDlg::LoadUpdiFlashFile(const std::string& strPath)
{
    // The file is read again at each operation, against the part the chip
    // names then; here it is only checked to be a firmware file.
    CFirmwareFile file;
    std::string strError;
    if (!ReadFirmwareFile(strPath, Memory::Flash, file, strError))
    {
        MessageBox(strError);
        return false;
    }
    m_pFlashFile->Loaded(strPath, file.flash.DefinedEnd());
    SetWindowText(Texts::kLoadOk);
    return true;
}

void CKorvexburnerDlg::RunUpdiEepromFile(bool bSave, void (CBurner::*operation)(const std::string&))
{
    std::string strPath;
    if (!ChooseEepromFile(bSave, strPath))
        return;
    if (operation == &CBurner::ReadEepromFile)
        RunUpdi([&](CUpdiBurner& updi) { updi.ReadToFile(MappedMemory::Eeprom, strPath); });
    else if (operation == &CBurner::WriteEepromFile)
        RunUpdi([&](CUpdiBurner& updi) { updi.WriteFile(MappedMemory::Eeprom, strPath); });
    else
        RunUpdi([&](CUpdiBurner& updi) { updi.VerifyFile(MappedMemory::Eeprom, strPath); });
}

void CKorvexburnerDlg::OnUpdiDetect()
{
    CUpdiChipInfo info;
    bool bRead = false;
    RunOperation(
        [&] {
            RunUpdi([&](CUpdiBurner& updi) { bRead = updi.ReadInfo(info); });
            if (!bRead)
                return;
            const std::string strReport = ChipReport::FormatUpdiInfo(info);
            m_pLog->Note(std::string("The chip: ") + info.pPart->pszName + ", as its signature says.");
            const QString strLines = QString::fromStdString(strReport);
            for (const QString& strLine : strLines.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                m_pLog->Note("  " + strLine.toStdString());
        },
        QStringLiteral("Detect"));
    if (bRead)
        MessageBox(ChipReport::FormatUpdiInfo(info));
}

void CKorvexburnerDlg::HandUpdiHooks()
{
    // The dialog opens on the fuses read now: the chip is read each time, so
    // that the part is the one on the adapter at that moment.
    m_pFuseMenu->SetUpdiHooks({
        [this]() -> const CUpdiPart* {
            if (!IsUpdi())
                return nullptr;
            bool bRead = false;
            RunOperation([&] { RunUpdi([&](CUpdiBurner& updi) { bRead = updi.ReadInfo(m_updiFuseInfo); }); },
                         QStringLiteral("Fuse and lock bits"));
            return bRead ? m_updiFuseInfo.pPart : nullptr;
        },
        [this](std::vector<std::uint8_t>& abyFuses) {
            abyFuses = m_updiFuseInfo.abyFuses;
            return true;
        },
        [this](const CUpdiFuse& fuse, std::uint8_t byValue, bool bForce) {
            RunOperation([&] { RunUpdi([&](CUpdiBurner& updi) { updi.WriteFuse(fuse.pszName, byValue); }, bForce); },
                         QStringLiteral("Write fuse"));
            return !m_bUpdiFailed;
        },
    });
}

QString CKorvexburnerDlg::UpdiCaption() const
{
    const QString strPart =
        m_pUpdiPart ? QString::fromLatin1(m_pUpdiPart->pszName) : QStringLiteral("UPDI chip (read at the next operation)");
    const QString strPort = m_pPortMenu ? m_pPortMenu->PortName() : QString();
    return m_strBaseCaption + QStringLiteral(" - ") + strPart + QStringLiteral(" on the SerialUPDI adapter ") + strPort;
}
