#pragma once

#include <QCoreApplication>
#include <QString>
#include <array>
#include <cstdint>

namespace horavel {

// The workspace's four panes, in the order of the sidebar.
enum class WorkspaceTab : std::uint8_t { tasks, hours, apps, activity };

inline constexpr std::array<WorkspaceTab, 4> allWorkspaceTabs{WorkspaceTab::tasks, WorkspaceTab::hours,
                                                              WorkspaceTab::apps, WorkspaceTab::activity};

namespace detail {
inline const char* workspaceTabText(WorkspaceTab tab)
{
    switch (tab) {
    case WorkspaceTab::tasks:
        return QT_TRANSLATE_NOOP("WorkspaceTab", "Tasks");
    case WorkspaceTab::hours:
        return QT_TRANSLATE_NOOP("WorkspaceTab", "Hours");
    case WorkspaceTab::apps:
        return QT_TRANSLATE_NOOP("WorkspaceTab", "App usage");
    case WorkspaceTab::activity:
        return QT_TRANSLATE_NOOP("WorkspaceTab", "Activity");
    }
    return "";
}
} // namespace detail

// "Tasks", "Hours", "App usage", "Activity": the tab's identity, untranslated.
inline QString rawValue(WorkspaceTab tab)
{
    return QString::fromLatin1(detail::workspaceTabText(tab));
}

// The title shown on the tab button and as its tooltip, translated.
inline QString title(WorkspaceTab tab)
{
    return QCoreApplication::translate("WorkspaceTab", detail::workspaceTabText(tab));
}

// Whether the tab shows the reports pane (every tab but the task board).
inline bool isReportTab(WorkspaceTab tab)
{
    return tab != WorkspaceTab::tasks;
}

} // namespace horavel
