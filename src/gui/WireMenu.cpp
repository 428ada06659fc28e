#include "WireMenu.h"

#include "Burner.h"
#include "CableFinder.h"
#include "PartMenu.h"
#include "PortCatalog.h"
#include "Session.h"

#include <QAction>
#include <QActionGroup>
#include <QFileDialog>
#include <QMenu>
#include <QWidget>

#include <iterator>

CWireMenu::CWireMenu(QWidget& window, CSession& session, CBurner& burner, CPartMenu& partMenu, RunOperation fnRun,
                     Message fnMessage)
    : QObject(&window), m_window(window), m_session(session), m_burner(burner), m_partMenu(partMenu),
      m_fnRun(std::move(fnRun)), m_fnMessage(std::move(fnMessage))
{
    m_fnChooseFile = [this](std::string& strPath) {
        const QString strChosen = QFileDialog::getSaveFileName(&m_window, QStringLiteral("Record the wire"), QString(),
                                                               QStringLiteral("Value Change Dump (*.vcd)"));
        strPath = strChosen.toStdString();
        return !strPath.empty();
    };

    m_pRecord = new QAction(QStringLiteral("Record the &wire to a file..."), &window);
    m_pRecord->setCheckable(true);
    connect(m_pRecord, &QAction::triggered, this, &CWireMenu::OnRecord);
    window.addAction(m_pRecord);

    QMenu* pCables = partMenu.CableMenuAction()->menu();
    pCables->addSeparator();
    m_pFind = pCables->addAction(QStringLiteral("&Find the cable"));
    connect(m_pFind, &QAction::triggered, this, &CWireMenu::OnFind);
    // A programmer of fixed wiring (a USBasp) has no lines to look through.
    connect(pCables, &QMenu::aboutToShow, this, [this] {
        const CPortKind* pKind = PortCatalog::KindOf(m_session.PinPort());
        m_pFind->setEnabled(!pKind || !pKind->bFixedWiring);
    });
}

void CWireMenu::OnRecord()
{
    // A second choice while armed puts the recording off.
    if (m_recording.Recording())
    {
        std::string strIgnored;
        m_recording.Finish(strIgnored);
        m_pRecord->setChecked(false);
        return;
    }
    m_pRecord->setChecked(false);
    std::string strPath;
    if (!m_fnChooseFile(strPath))
        return;
    std::string strError;
    // Time 0 is the first change of the operation's, not the click here.
    if (!m_recording.Start(m_burner.Link(), strPath, -1, strError))
    {
        m_fnMessage(strError);
        return;
    }
    m_pRecord->setChecked(true);
}

void CWireMenu::OperationDone()
{
    if (!m_recording.Recording())
        return;
    m_pRecord->setChecked(false);
    if (std::string strError; !m_recording.Finish(strError))
        m_fnMessage(strError);
}

void CWireMenu::OnFind()
{
    // The cable in use is of the kind of the port in use (the Port menu sees to it).
    const PortKind kind = m_burner.Link().m_pCable->kind;
    CCableFinding finding;
    m_fnRun([&] { finding = FindCable(m_burner, PortCatalog::Row(kind).lines, [this] { return m_session.PortWords(); }); });
    if (finding.bPortFailed)
        return;
    if (finding.Usable())
    {
        m_session.ChooseCable(m_burner, *finding.wiring.pLike);
        // The Cable menu's entries are the cables by their index in the one table.
        for (QAction* pAction : m_partMenu.CableGroup()->actions())
        {
            const int nIndex = pAction->data().toInt();
            if (nIndex >= 0 && nIndex < static_cast<int>(std::size(kCables)) && &kCables[nIndex] == finding.wiring.pLike)
                pAction->setChecked(true);
        }
    }
    m_fnMessage(finding.strText);
}
