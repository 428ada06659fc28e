#include "FuseFileMenu.h"

#include "Burner.h"

#include <QAction>
#include <QFile>
#include <QFileDialog>
#include <QWidget>

namespace
{
constexpr const char* kMenuText = "Write f&uses from file...";
constexpr const char* kFilter = "ELF File (*.elf);;All File (*)";
}  // namespace

CFuseFileMenu::CFuseFileMenu(QWidget& window, CBurner& burner, RunOperation fnRun)
    : QObject(&window), m_window(window), m_burner(burner), m_fnRun(std::move(fnRun))
{
    m_pAction = new QAction(QString::fromLatin1(kMenuText), &window);
    connect(m_pAction, &QAction::triggered, this, &CFuseFileMenu::OnWrite);
    window.addAction(m_pAction);
}

// The dialog belongs to the operation, as the EEPROM entries' do: the window
// is held still while it is up.
void CFuseFileMenu::OnWrite()
{
    m_fnRun([this] {
        const QString strChosen = QFileDialog::getOpenFileName(&m_window, QStringLiteral("Write fuses from file"),
                                                               QString(), QString::fromLatin1(kFilter));
        if (strChosen.isEmpty())
            return;
        // The window asks before a value that takes the chip off the cable: nothing is agreed beforehand.
        m_burner.WriteFusesFromFile(QFile::encodeName(strChosen).toStdString(), false);
    });
}
