#pragma once

#include "tracking/TrackerFixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QWidget>
#include <algorithm>
#include <vector>

namespace horavel::testing {

// A tracker on a fake clock in UTC with weeks from Monday and American English dates, loaded from a ledger the test
// prepares. The clock starts on Monday 2024-01-01 at 10:00.
struct PaneFixture : TrackerFixture {
    static constexpr Instant day0 = t0 - 10 * 3600; // 2024-01-01T00:00:00Z

    static Calendar calendar()
    {
        return Calendar(QTimeZone::utc(), Qt::Monday, QLocale(QLocale::English, QLocale::UnitedStates));
    }

    // An instant on 2024-01-01 (or days later) at the given UTC time.
    static Instant on(int hour, int minute = 0, int days = 0)
    {
        return day0 + days * 86400.0 + hour * 3600.0 + minute * 60.0;
    }

    static Activity stretch(Instant start, Instant end, Kind kind = Kind::app, const QString& name = "Editor")
    {
        Activity a;
        a.id = QUuid::createUuid();
        a.start = start;
        a.end = end;
        a.kind = kind;
        a.name = name;
        if (kind == Kind::app) a.appID = name.toLower();
        return a;
    }

    Tracker& startWith(const Ledger& ledger)
    {
        writeLedgerFile(ledger);
        Tracker& t = start();
        t.setCalendar(calendar());
        return t;
    }
};

// The visible children of a widget with an object name, top to bottom.
template<typename T> std::vector<T*> visibleChildren(const QWidget* root, const QString& name)
{
    std::vector<T*> found;
    for (T* child : root->findChildren<T*>(name))
        if (child->isVisibleTo(root)) found.push_back(child);
    std::sort(found.begin(), found.end(),
              [root](T* a, T* b) { return a->mapTo(root, QPoint()).y() < b->mapTo(root, QPoint()).y(); });
    return found;
}

} // namespace horavel::testing
