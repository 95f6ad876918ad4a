#pragma once

// A launched Delegate on a fake clock and machine, with its ledger and settings in fresh folders, and the menu as
// the user reads it.
#include "platform/SystemEvents.h"
#include "shell/Delegate.h"
#include "strip/TimerStripLayout.h"
#include "tracking/TrackerFixture.h"

#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QSettings>
#include <memory>

namespace horavel::testing {

struct DelegateFixture : TrackerFixture {
    std::unique_ptr<Delegate> delegate;
    SystemEvents events;

    DelegateFixture() { QSettings().clear(); }

    Delegate& make(bool launch = true)
    {
        delegate = std::make_unique<Delegate>(false, Tracker::Machine{clock, machine, machine, files});
        delegate->tracker().setCalendar(Calendar(QTimeZone::utc(), Qt::Monday));
        if (launch) delegate->launch(&events);
        return *delegate;
    }
    Tracker& tracker() { return delegate->tracker(); }

    // The menu as the user sees it when it opens: one line per item, "-" for a separator, with "[off]" for a
    // disabled item, the shortcut, "▸" and the submenu's lines for a submenu, "✓" for a checked item.
    QStringList openMenu() const { return open(delegate->menu()); }
    static QStringList open(QMenu* menu)
    {
        emit menu->aboutToShow();
        return lines(menu, QString());
    }
    static QStringList lines(QMenu* menu, const QString& indent)
    {
        QStringList out;
        for (QAction* action : menu->actions()) {
            if (action->isSeparator()) {
                out << indent + "-";
                continue;
            }
            QString line = indent + action->text();
            if (!action->isEnabled()) line += " [off]";
            if (!action->shortcut().isEmpty()) line += " " + action->shortcut().toString();
            if (action->isChecked()) line += " ✓";
            if (action->menu()) line += " ▸";
            out << line;
            if (action->menu()) out << lines(action->menu(), indent + "  ");
        }
        return out;
    }
    QAction* item(const QString& objectName) const { return find(delegate->menu(), objectName); }
    static QAction* find(QMenu* menu, const QString& objectName)
    {
        for (QAction* action : menu->actions()) {
            if (action->objectName() == objectName) return action;
            if (action->menu())
                if (QAction* inside = find(action->menu(), objectName)) return inside;
        }
        return nullptr;
    }
    QRect available() const { return QGuiApplication::primaryScreen()->availableGeometry(); }
    QPoint corner() const { return TimerStripLayout::topRightCorner(TimerStripLayout::size, available()); }
    QVariant stored(const QString& key) const { return QSettings().value(key); }
};

} // namespace horavel::testing
