#pragma once

#include "WireRecording.h"

#include <QObject>

#include <functional>
#include <string>

class CBurner;
class CPartMenu;
class CSession;
class QAction;
class QWidget;

// The window's entries for the wire: "Record the wire to a file..." in its
// context menu arms a recording of the next operation's lines (a Value Change
// Dump, as --trace-vcd writes), and "Find the cable" at the end of the Cable
// menu tries each cable's wiring, says what answers, and ticks the cable found
// (the profile keeps it). A wiring fault found is said, never chosen.
class CWireMenu : public QObject
{
    Q_OBJECT

public:
    using RunOperation = std::function<void(const std::function<void()>&)>;
    using Message = std::function<void(const std::string&)>;

    CWireMenu(QWidget& window, CSession& session, CBurner& burner, CPartMenu& partMenu, RunOperation fnRun,
              Message fnMessage);

    // Where the recording goes; by default the save file dialog. False: cancelled.
    void SetFileHook(std::function<bool(std::string&)> fnChooseFile) { m_fnChooseFile = std::move(fnChooseFile); }

    // The window ran an operation: an armed recording ends with it.
    void OperationDone();

    QAction* RecordAction() const { return m_pRecord; }
    QAction* FindAction() const { return m_pFind; }
    bool Armed() const { return m_recording.Recording(); }

private:
    void OnRecord();
    void OnFind();

    QWidget& m_window;
    CSession& m_session;
    CBurner& m_burner;
    CPartMenu& m_partMenu;
    RunOperation m_fnRun;
    Message m_fnMessage;
    std::function<bool(std::string&)> m_fnChooseFile;
    QAction* m_pRecord = nullptr;
    QAction* m_pFind = nullptr;
    CWireRecording m_recording;
};
