#pragma once

#include "Sleep.h"

#include <QCursor>
#include <QPointer>
#include <QWidget>

#include <vector>

// Lets the window's thread handle its pending events (paints, the desktop's
// pings, input to controls that are disabled and so drop it) while an operation
// runs on that thread: at the first chance after it is armed, then at most once
// every kIntervalNs. When it is not due it costs one clock read. It never runs
// inside itself, and does nothing while disarmed.
class CEventPump : public QObject
{
public:
    static constexpr long long kIntervalNs = 25'000'000;

    void Arm(bool bArmed);
    // A widget the pump does not draw: the operation draws it itself, and only
    // when it has to (the progress bar at a change of its length in pixels).
    // Its paints are put off to the operation's next repaint of it, or its end.
    void HoldPaints(QWidget* pWidget) { m_pHeld = pWidget; }
    bool IsArmed() const { return m_bArmed; }
    void PumpIfDue();
    // When the next pump is due, on CRealSleep's clock.
    long long NextDueNs() const { return m_nNextDueNs; }

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
    QPointer<QWidget> m_pHeld;
    bool m_bPaintHeld = false;
    bool m_bArmed = false;
    bool m_bPumping = false;
    long long m_nNextDueNs = 0;
};

// The waits the window gives the programmer. A real wait ends at the same
// deadline as CRealSleep's, pumping the window's events on the way whenever they
// are due and sleeping in between, so a wait grows only by an event that takes
// longer than the time left in it. A virtual wait takes no time and pumps when due.
class CWindowSleep : public CSleep
{
public:
    explicit CWindowSleep(CEventPump& pump) : m_pump(pump) {}

    // nullptr: real waits.
    void UseVirtualClock(CSleep* pVirtual) { m_pVirtual = pVirtual; }
    void Sleep(unsigned nMilliseconds) override;
    CTimeSource& Time() override { return m_pVirtual ? m_pVirtual->Time() : CSleep::Time(); }
    void CountedDown(unsigned nPasses) override
    {
        if (m_pVirtual)
            m_pVirtual->CountedDown(nPasses);
    }
    bool SkipsCountDown() const override { return m_pVirtual && m_pVirtual->SkipsCountDown(); }

private:
    CEventPump& m_pump;
    CSleep* m_pVirtual = nullptr;
};

// Holds a window still while an operation runs on its thread and the pump lets
// events in: its controls are disabled, so a click or key meanwhile is dropped
// instead of waiting to run afterwards; no context menu; a wait cursor. End
// gives everything back as it was, with the focus where it was or where the
// operation asked for it.
class CBusyWindow
{
public:
    CBusyWindow(QWidget& window, CEventPump& pump) : m_window(window), m_pump(pump) {}

    void Begin(const std::vector<QWidget*>& controls);
    void End();
    bool IsBusy() const { return m_bBusy; }
    // A disabled control cannot take the focus: it gets it at End.
    void SetFocusAfter(QWidget* pWidget) { m_pFocus = pWidget; }

private:
    QWidget& m_window;
    CEventPump& m_pump;
    bool m_bBusy = false;
    std::vector<QPointer<QWidget>> m_disabled;
    QPointer<QWidget> m_pFocus;
    Qt::ContextMenuPolicy m_contextMenuPolicy = Qt::DefaultContextMenu;
    bool m_bHadCursor = false;
    QCursor m_cursor;
};
