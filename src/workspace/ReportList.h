#pragma once

#include "ActivityListModel.h"

#include <QWidget>

class QListView;
class QStackedLayout;

namespace horavel {

namespace pane {
class EmptyState;
}

// A report list on its rounded panel, scrolling, with a divider after every row; or, without rows, the empty state
// with the list's empty text.
class ReportList final : public QWidget {
    Q_OBJECT

public:
    ReportList(const QString& emptyText, QWidget* parent = nullptr);

    ActivityListModel& model() { return *m_model; }
    QListView* view() const { return m_view; }
    // Shows the list or the empty state, after the model changed.
    void sync();
    bool showsEmptyState() const;
    // What the empty state says under its text (why the list is empty); empty: nothing.
    void setEmptyDetail(const QString& detail);
    QString emptyDetail() const;

private:
    ActivityListModel* m_model;
    QListView* m_view;
    pane::EmptyState* m_empty;
    QWidget* m_panel;
    QStackedLayout* m_stack;
};

} // namespace horavel
