#include "LogPane.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QScrollBar>

CLogPane::CLogPane(std::function<long long()> fnNowNs, QWidget* pParent)
    : QPlainTextEdit(pParent), m_fnNowNs(std::move(fnNowNs))
{
    setReadOnly(true);
    // Selectable and copyable by keys as by the pointer; Tab leaves it.
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setTabChangesFocus(true);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setAcceptDrops(false);
}

QString CLogPane::Seconds(long long nNs)
{
    return QString::number(static_cast<double>(nNs) / 1e9, 'f', 2) + QStringLiteral(" s");
}

void CLogPane::Line(const QString& strText)
{
    if (InOperation() && !m_bHeaderWritten)
    {
        m_bHeaderWritten = true;
        if (m_strOperation.isEmpty())
            m_strOperation = QStringLiteral("Operation");
        appendPlainText(QStringLiteral("%1:").arg(m_strOperation));
    }
    appendPlainText(strText);
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void CLogPane::Begin(const QString& strOperation)
{
    // An operation started from a menu goes by its first status text.
    m_strOperation = strOperation.isEmpty() ? QString() : QString(strOperation).remove(QLatin1Char('&'));
    m_bInOperation = true;
    m_strStep.clear();
    m_strLastMessage.clear();
    m_bHeaderWritten = false;
    m_nOperationStartNs = m_fnNowNs();
}

void CLogPane::EndStep()
{
    if (m_strStep.isEmpty())
        return;
    Line(QStringLiteral("  %1 (%2)").arg(m_strStep, Seconds(m_fnNowNs() - m_nStepStartNs)));
    m_strStep.clear();
}

void CLogPane::Status(const std::string& strText)
{
    // "Verify Flash 42%" is the step "Verify Flash" going on.
    static const QRegularExpression kPercent(QStringLiteral(" \\d+%$"));
    QString strStep = QString::fromStdString(strText).remove(kPercent);
    if (strStep.isEmpty() || strStep == m_strStep)
        return;
    if (!InOperation())
    {
        Line(strStep);
        return;
    }
    if (m_strOperation.isEmpty())
        m_strOperation = strStep;
    EndStep();
    m_strStep = strStep;
    m_nStepStartNs = m_fnNowNs();
}

void CLogPane::Message(const std::string& strText)
{
    EndStep();
    m_strLastMessage = QString::fromStdString(strText);
    Line(QStringLiteral("  Message: ") + QString(m_strLastMessage).replace(QLatin1Char('\n'), QStringLiteral("\n    ")));
}

void CLogPane::Note(const std::string& strText)
{
    EndStep();
    Line((InOperation() ? QStringLiteral("  ") : QString()) + QString::fromStdString(strText));
}

void CLogPane::End(bool bRan, bool bFailed)
{
    if (!InOperation())
        return;
    if (!bRan && !m_bHeaderWritten)
    {
        m_bInOperation = false;
        return;
    }
    EndStep();
    const QString strTime = Seconds(m_fnNowNs() - m_nOperationStartNs);
    if (!bFailed)
        Line(QStringLiteral("%1 done in %2.").arg(m_strOperation, strTime));
    else if (m_strLastMessage.isEmpty())
        Line(QStringLiteral("%1 FAILED after %2.").arg(m_strOperation, strTime));
    else
        Line(QStringLiteral("%1 FAILED after %2: %3").arg(m_strOperation, strTime, m_strLastMessage.section(QLatin1Char('\n'), 0, 0)));
    m_bInOperation = false;
}

void CLogPane::CopyAll()
{
    QGuiApplication::clipboard()->setText(toPlainText());
}
