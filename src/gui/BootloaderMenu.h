#pragma once

#include "BoardChoice.h"

#include <QDialog>
#include <QObject>

#include <functional>
#include <string>
#include <vector>

class CBurner;
class CPanel;
class QAction;
class QCheckBox;
class QListWidget;
class QWidget;

// The board list of "Burn bootloader...": the boards of the installed cores
// a burn can use, with the IDE's two wishes it does not grant (the EEPROM
// kept, the fuses only).
class CBootloaderDlg : public QDialog
{
    Q_OBJECT

public:
    CBootloaderDlg(const std::vector<const CBoard*>& boards, QWidget* pParent);

    QListWidget* Boards() const { return m_pBoards; }
    QCheckBox* KeepEeprom() const { return m_pKeepEeprom; }
    QCheckBox* FusesOnly() const { return m_pFusesOnly; }
    // The board chosen, or nullptr.
    const CBoard* Chosen() const;

private:
    std::vector<const CBoard*> m_boards;
    QListWidget* m_pBoards = nullptr;
    QCheckBox* m_pKeepEeprom = nullptr;
    QCheckBox* m_pFusesOnly = nullptr;
};

// "Burn bootloader..." in the window's context menu: the board list, then the
// burn as one of the window's operations, its questions in the window's own
// Yes/No box as "Write fuses from file..." asks them. The board's part must be
// the window's part.
class CBootloaderMenu : public QObject
{
    Q_OBJECT

public:
    using RunOperation = std::function<void(const std::function<void()>&)>;

    CBootloaderMenu(QWidget& window, CBurner& burner, CPanel& panel, RunOperation fnRun,
                    std::function<void(QDialog&)> fnRunModal);

    QAction* Action() const { return m_pAction; }
    // The boards files besides the installed cores' (a test's own core).
    void SetExtraBoardsFile(const std::string& strFile) { m_strExtraFile = strFile; }
    void OnBurn();

private:
    QWidget& m_window;
    CBurner& m_burner;
    CPanel& m_panel;
    RunOperation m_fnRun;
    std::function<void(QDialog&)> m_fnRunModal;
    QAction* m_pAction = nullptr;
    std::optional<std::string> m_strExtraFile;
};
