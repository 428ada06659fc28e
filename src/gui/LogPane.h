#pragma once

#include <QPlainTextEdit>
#include <QString>

#include <functional>
#include <string>

// The window's "Log": what each operation did, kept for the run. An operation
// begins with its name; each status text it shows is a step, written with the
// time it took once the next one begins; its messages come in full, so that a
// failure says what to check; it ends with its outcome and its whole time. The
// times are the programmer's clock (the virtual one on a dry run). Notes (what
// the session said at start, a file read again) go in between operations.
class CLogPane : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit CLogPane(std::function<long long()> fnNowNs, QWidget* pParent = nullptr);

    void Begin(const QString& strOperation);
    // A status text; the same text again (a count going on) is the same step.
    void Status(const std::string& strText);
    void Message(const std::string& strText);
    void Note(const std::string& strText);
    // bRan: the programmer ran an operation (a cancelled file dialog runs
    // none, and leaves no trace); bFailed: it told the user of a failure.
    void End(bool bRan, bool bFailed);
    bool InOperation() const { return m_bInOperation; }

    // The whole log on the clipboard.
    void CopyAll();

private:
    void Line(const QString& strText);
    // Writes the step under way with its time, if there is one.
    void EndStep();
    static QString Seconds(long long nNs);

    std::function<long long()> m_fnNowNs;
    QString m_strOperation;
    bool m_bInOperation = false;
    bool m_bHeaderWritten = false;
    QString m_strStep;
    QString m_strLastMessage;
    long long m_nOperationStartNs = 0;
    long long m_nStepStartNs = 0;
};
