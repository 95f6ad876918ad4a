/*
 * Keeps two pages in one place, an empty state and a rounded panel with a scrolling list, and
 * shows the one that fits the model's row count. Nothing here listens to the model: whoever
 * changes its rows calls sync() afterwards, or the old page stays up.
 */
#include "ReportList.h"

#include "PaneKit.h"
#include "ReportRowDelegate.h"

#include <QListView>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace horavel {

ReportList::ReportList(const QString& emptyText, QWidget* parent) : QWidget(parent)
{
    m_model = new ActivityListModel(this);
    m_stack = new QStackedLayout(this);

    m_empty = new pane::EmptyState(emptyText, QString(), this);
    m_stack->addWidget(m_empty);

    m_panel = new pane::Backdrop(Palette::panel, 8, this);
    auto* panelLayout = new QVBoxLayout(m_panel);
    panelLayout->setContentsMargins(0, 2, 0, 2);
    m_view = new QListView(m_panel);
    m_view->setObjectName(QStringLiteral("reportListView"));
    m_view->setModel(m_model);
    // The view does not take ownership of a delegate it is given, so the delegate is made its
    // child and goes with it.
    m_view->setItemDelegate(new ReportRowDelegate(true, m_view));
    // Every row has the same height, so the view lays out hundreds of thousands of rows without asking for them.
    m_view->setUniformItemSizes(true);
    m_view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_view->verticalScrollBar()->setSingleStep(24);
    m_view->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setSelectionMode(QAbstractItemView::NoSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setFocusPolicy(Qt::StrongFocus);
    // Both the view and its viewport give up their background; either one filled would cover the
    // panel's rounded corners.
    m_view->viewport()->setAutoFillBackground(false);
    m_view->setAutoFillBackground(false);
    m_view->setAttribute(Qt::WA_TranslucentBackground);
    m_view->viewport()->setAttribute(Qt::WA_TranslucentBackground);
    pane::styleScrollBars(m_view);
    panelLayout->addWidget(m_view);
    m_stack->addWidget(m_panel);
    sync();
}

void ReportList::sync()
{
    // Rows left out by the model's filter do not count, so a search without a match brings up the
    // empty state too.
    m_stack->setCurrentWidget(m_model->rowCount() == 0 ? static_cast<QWidget*>(m_empty) : m_panel);
}

void ReportList::setEmptyDetail(const QString& detail)
{
    m_empty->setDetail(detail);
}

QString ReportList::emptyDetail() const
{
    return m_empty->detail();
}

bool ReportList::showsEmptyState() const
{
    return m_stack->currentWidget() == m_empty;
}

} // namespace horavel
