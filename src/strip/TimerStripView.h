#pragma once

#include "ledger/Time.h"

#include <QAbstractButton>
#include <QString>
#include <QWidget>
#include <functional>

class QTimer;

namespace horavel {

class Clock;
class RoundButton;
class Tracker;

// The strip's content: a dark rounded tile with a grip, the start/pause/resume control, the stop control and
// today's worked time. It redraws from the tracker whenever the tracker changes (coalesced into one refresh per
// turn of the event loop), and repaints only what changed.
class TimerStripView final : public QWidget {
    Q_OBJECT

public:
    TimerStripView(Tracker& tracker, const Clock& clock, std::function<void()> openWorkspace,
                   QWidget* parent = nullptr);

    // The one-line state for assistive technology: "Ready to track", the session's name, "Idle · " or "Paused · "
    // before it, or "Computer unavailable".
    static QString summary(const Tracker& tracker);

    // Recomputes everything from the tracker now.
    void refresh();
    // Asks for a refresh at the next turn of the event loop; several asks make one refresh.
    void scheduleRefresh();

    // The clock's size in pixels: 9, smaller (down to three quarters of it) when the text would not fit the column.
    static qreal clockPixels(const QString& text);

    // The two round controls, for the panel to route presses to.
    QAbstractButton* primaryControl() const;
    QAbstractButton* stopControl() const;

    // Today's active time as last shown.
    Duration today() const { return m_today; }
    QString clockText() const { return m_clockText; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void primaryClicked();

    Tracker& m_tracker;
    const Clock& m_clock;
    QAbstractButton* m_expand;
    RoundButton* m_primary;
    RoundButton* m_stop;
    QWidget* m_todayColumn;
    QTimer* m_pending;
    Duration m_today = 0;
    QString m_clockText;
};

} // namespace horavel
