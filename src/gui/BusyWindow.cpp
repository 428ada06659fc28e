#include "BusyWindow.h"

#include <QCoreApplication>
#include <QEvent>

void CEventPump::Arm(bool bArmed)
{
    m_bArmed = bArmed;
    m_nNextDueNs = CSteadyTime::MonotonicNs();
}

void CEventPump::PumpIfDue()
{
    if (!m_bArmed || m_bPumping || CSteadyTime::MonotonicNs() < m_nNextDueNs)
        return;
    m_bPumping = true;
    // The held widget keeps its last picture (it paints every pixel itself, so
    // nothing is drawn under it), and a paint held back is asked for again.
    m_bPaintHeld = false;
    if (m_pHeld)
        m_pHeld->installEventFilter(this);
    // All events, input included: input that waited would otherwise run after the
    // operation, and the controls it is meant for are disabled, which drops it.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (m_pHeld)
    {
        m_pHeld->removeEventFilter(this);
        if (m_bPaintHeld)
            m_pHeld->update();
    }
    m_bPumping = false;
    m_nNextDueNs = CSteadyTime::MonotonicNs() + kIntervalNs;
}

bool CEventPump::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    if (pWatched != m_pHeld || pEvent->type() != QEvent::Paint)
        return false;
    m_bPaintHeld = true;
    return true;
}

void CWindowSleep::Sleep(unsigned nMilliseconds)
{
    if (m_pVirtual)
    {
        m_pVirtual->Sleep(nMilliseconds);
        m_pump.PumpIfDue();
        return;
    }
    const long long nDeadline = CSteadyTime::MonotonicNs() + static_cast<long long>(nMilliseconds) * 1'000'000LL;
    for (;;)
    {
        m_pump.PumpIfDue();
        if (!m_pump.IsArmed() || m_pump.NextDueNs() >= nDeadline)
            break;
        CRealSleep::SleepUntil(m_pump.NextDueNs());
    }
    CRealSleep::SleepUntil(nDeadline);
}

void CBusyWindow::Begin(const std::vector<QWidget*>& controls)
{
    m_bBusy = true;
    // The focus leaves first, so that it does not hop from control to control
    // as they are disabled one by one.
    m_pFocus = m_window.focusWidget();
    if (m_pFocus)
        m_pFocus->clearFocus();
    m_disabled.clear();
    for (QWidget* pControl : controls)
    {
        if (!pControl->isEnabled())
            continue;
        pControl->setEnabled(false);
        m_disabled.emplace_back(pControl);
    }
    m_contextMenuPolicy = m_window.contextMenuPolicy();
    m_window.setContextMenuPolicy(Qt::PreventContextMenu);
    m_bHadCursor = m_window.testAttribute(Qt::WA_SetCursor);
    m_cursor = m_window.cursor();
    m_window.setCursor(Qt::WaitCursor);
    m_pump.Arm(true);
}

void CBusyWindow::End()
{
    m_pump.Arm(false);
    if (m_bHadCursor)
        m_window.setCursor(m_cursor);
    else
        m_window.unsetCursor();
    m_window.setContextMenuPolicy(m_contextMenuPolicy);
    for (const QPointer<QWidget>& pControl : m_disabled)
        if (pControl)
            pControl->setEnabled(true);
    m_disabled.clear();
    if (m_pFocus)
        m_pFocus->setFocus(Qt::OtherFocusReason);
    m_pFocus = nullptr;
    m_bBusy = false;
}
