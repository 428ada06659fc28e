#pragma once

#include <QObject>

#include <functional>
#include <string>

class CBurner;
class QAction;
class QWidget;

// "Write fuses from file..." in the window's context menu, beside the EEPROM
// entry: the window's open-file dialog for an ELF file, then the burner's
// fuse-file operation as one of the window's operations. A value that takes
// the chip off the cable is asked about in the window's own Yes/No box, and
// every byte written is read back, as with the fuse buttons.
class CFuseFileMenu : public QObject
{
    Q_OBJECT

public:
    using RunOperation = std::function<void(const std::function<void()>&)>;

    CFuseFileMenu(QWidget& window, CBurner& burner, RunOperation fnRun);

    QAction* Action() const { return m_pAction; }

private:
    void OnWrite();

    QWidget& m_window;
    CBurner& m_burner;
    RunOperation m_fnRun;
    QAction* m_pAction = nullptr;
};
