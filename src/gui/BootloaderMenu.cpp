#include "BootloaderMenu.h"

#include "Burner.h"
#include "Panel.h"
#include "Parts.h"

#include <QAction>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

namespace
{
constexpr const char* kMenuText = "Burn &bootloader...";
constexpr const char* kCaption = "Burn bootloader";
constexpr const char* kHint = "As the Arduino IDE burns it: chip erase, the unlock bits, the extended, high and low "
                              "fuse, the bootloader, the lock bits, each read back. A board with a crystal has its "
                              "crystal fuse written without a question.";
}  // namespace

CBootloaderDlg::CBootloaderDlg(const std::vector<const CBoard*>& boards, QWidget* pParent)
    : QDialog(pParent), m_boards(boards)
{
    setWindowTitle(QString::fromLatin1(kCaption));
    auto* pLayout = new QVBoxLayout(this);
    auto* pHint = new QLabel(QString::fromLatin1(kHint), this);
    pHint->setWordWrap(true);
    pLayout->addWidget(pHint);
    m_pBoards = new QListWidget(this);
    for (const CBoard* pBoard : m_boards)
    {
        const CPart* pPart = FindPart(pBoard->strMcu);
        m_pBoards->addItem(QString::fromStdString(pBoard->strName + "  (" + pBoard->strId + ", " +
                                                  (pPart ? pPart->pszName : pBoard->strMcu) + ", " +
                                                  std::to_string(pBoard->nClockKhz) + " kHz)"));
    }
    pLayout->addWidget(m_pBoards);
    m_pKeepEeprom = new QCheckBox(QStringLiteral("&Keep the EEPROM (EESAVE, or read and written back)"), this);
    m_pFusesOnly = new QCheckBox(QStringLiteral("&Fuses only (no erase, no bootloader, no lock bits)"), this);
    pLayout->addWidget(m_pKeepEeprom);
    pLayout->addWidget(m_pFusesOnly);
    auto* pButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    pButtons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("&Burn"));
    connect(pButtons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(pButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    pLayout->addWidget(pButtons);
    // The two wishes exclude each other: the fuses alone erase nothing.
    connect(m_pKeepEeprom, &QCheckBox::toggled, this, [this](bool bOn) { m_pFusesOnly->setEnabled(!bOn); });
    connect(m_pFusesOnly, &QCheckBox::toggled, this, [this](bool bOn) { m_pKeepEeprom->setEnabled(!bOn); });
    const auto Enable = [this, pButtons] {
        pButtons->button(QDialogButtonBox::Ok)->setEnabled(m_pBoards->currentRow() >= 0);
    };
    connect(m_pBoards, &QListWidget::currentRowChanged, this, Enable);
    Enable();
}

const CBoard* CBootloaderDlg::Chosen() const
{
    const int nRow = m_pBoards->currentRow();
    return nRow >= 0 && static_cast<std::size_t>(nRow) < m_boards.size() ? m_boards[static_cast<std::size_t>(nRow)]
                                                                         : nullptr;
}

CBootloaderMenu::CBootloaderMenu(QWidget& window, CBurner& burner, CPanel& panel, RunOperation fnRun,
                                 std::function<void(QDialog&)> fnRunModal)
    : QObject(&window), m_window(window), m_burner(burner), m_panel(panel), m_fnRun(std::move(fnRun)),
      m_fnRunModal(std::move(fnRunModal))
{
    m_pAction = new QAction(QString::fromLatin1(kMenuText), &window);
    // Once the menu has gone: the dialog does not run inside its event.
    connect(m_pAction, &QAction::triggered, this, &CBootloaderMenu::OnBurn, Qt::QueuedConnection);
    window.addAction(m_pAction);
}

void CBootloaderMenu::OnBurn()
{
    CBoardChoice choice;
    std::string strError;
    if (!choice.Load(m_strExtraFile, strError))
    {
        m_panel.MessageBox(strError);
        return;
    }
    const std::vector<const CBoard*> boards = choice.Usable();
    if (boards.empty())
    {
        m_panel.MessageBox("No board to burn: install arduino-core-avr or arduino-mighty-1284p, whose boards.txt "
                           "name the bootloaders.");
        return;
    }
    CBootloaderDlg dialog(boards, &m_window);
    if (m_fnRunModal)
        m_fnRunModal(dialog);
    else
        dialog.exec();
    const CBoard* pBoard = dialog.result() == QDialog::Accepted ? dialog.Chosen() : nullptr;
    if (!pBoard)
        return;
    const CPart* pPart = nullptr;
    CBootloaderBurn burn;
    if (!choice.Resolve(pBoard->strId, pPart, burn, strError))
    {
        m_panel.MessageBox(strError);
        return;
    }
    const CPart* pWindowPart = m_burner.m_bAutoPart ? nullptr : m_burner.Link().m_pPart;
    if (pWindowPart != pPart)
    {
        m_panel.MessageBox("The " + burn.strBoard + " has an " + pPart->pszName + ", and the window's part is " +
                           (pWindowPart ? std::string("the ") + pWindowPart->pszName : std::string("AUTO")) +
                           ": choose the " + pPart->pszName + " in the Part menu, then burn the bootloader.");
        return;
    }
    burn.bKeepEeprom = dialog.KeepEeprom()->isChecked();
    burn.bFusesOnly = dialog.FusesOnly()->isChecked();
    // The window asks before a value that takes the chip off the cable: nothing is agreed beforehand.
    m_fnRun([this, burn] { CBootloaderBurner(m_burner, m_panel).Burn(burn, false); });
}
