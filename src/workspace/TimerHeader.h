#pragma once

#include "ledger/Time.h"

#include <QString>
#include <QWidget>
#include <functional>

class QAbstractButton;
class QLabel;
class QMenu;
class QTimer;
class QToolButton;

namespace horavel {

class Clock;
class ElidedLabel;
class RoundButton;
class Tracker;

// The band across the top of the workspace: what is being timed and in which state, the session's clock, today's
// worked time, the start, pause, resume and stop controls, and the control that collapses the workspace to the
// strip. Everything is read from the tracker on each refresh; only what changed is repainted.
class TimerHeader final : public QWidget {
    Q_OBJECT

public:
    TimerHeader(Tracker& tracker, const Clock& clock, std::function<void()> collapse, QWidget* parent = nullptr);

    void refresh();
    // Shows the menu button at the end of the first row, opening this menu (shared with the tray and the strip).
    void setAppMenu(QMenu* menu);

    // The round timer button of the header and the task rows: a symbol on a filled circle, muted when not enabled.
    static RoundButton* timerButton(const QString& glyph, const QColor& fill, qreal diameter, bool enabled,
                                    QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Tracker& m_tracker;
    const Clock& m_clock;
    QLabel* m_worked;
    ElidedLabel* m_title;
    ElidedLabel* m_subtitle;
    QLabel* m_session;
    RoundButton* m_start; // start or resume
    QAbstractButton* m_pause;
    RoundButton* m_stop;
    QToolButton* m_menuButton;
};

} // namespace horavel
