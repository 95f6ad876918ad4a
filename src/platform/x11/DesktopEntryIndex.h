#pragma once

#include <QFileSystemWatcher>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace horavel {

// How an application is named: the display name and the stable identifier, either possibly unknown.
struct AppNaming {
    std::optional<QString> name;
    std::optional<QString> identifier;
};

// Names X11 applications by their installed desktop entries (*.desktop under the XDG data folders' applications/).
// The folders are scanned once, on the first lookup after construction or invalidate(); each window class is
// resolved once and remembered, because the lookup runs every second.
class DesktopEntryIndex final {
public:
    // applicationFolders in priority order (an earlier folder's entry hides a later one with the same id);
    // locale as in LC_MESSAGES ("de_AT.UTF-8@euro"), for the localized Name.
    DesktopEntryIndex(QStringList applicationFolders, QString locale);

    // $XDG_DATA_HOME/applications, then each of $XDG_DATA_DIRS/applications (with the standard defaults).
    static QStringList applicationFoldersFromEnvironment();
    // The message locale of this process: LC_ALL, else LC_MESSAGES, else LANG.
    static QString localeFromEnvironment();

    // The naming for a window's WM_CLASS property value ("instance\0class\0"): the matching entry's localized Name
    // and id without ".desktop"; else the class (the instance when there is no class) as both; else nothing.
    const AppNaming& lookup(std::string_view wmClassProperty);

    // The Icon key of the entry with this desktop file id (without ".desktop", letter case aside): a theme icon's
    // name or an absolute path; nothing without such an entry or key. Scans the folders on first use, as lookup().
    std::optional<QString> iconName(const QString& identifier);

    // Forgets everything: the next lookup scans the folders again (applications were installed or removed).
    void invalidate();

    const QStringList& folders() const { return m_folders; }
    // Has watcher invalidate this index whenever one of its folders changes. The index must outlive the watcher.
    void invalidateOnChange(QFileSystemWatcher& watcher);

private:
    struct Entry {
        QString id;
        QString name;
        QString execName;
        QString startupWMClass;
        QString icon;
    };

    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };

    void scan();
    void scanFolder(const QString& folder, const QString& prefix, int depth);
    std::optional<Entry> readEntry(const QString& path, const QString& id) const;
    const Entry* match(const QString& instance, const QString& wmClass) const;
    AppNaming resolve(std::string_view wmClassProperty) const;

    QStringList m_folders;
    QStringList m_localeKeys; // "Name[de_AT@euro]", "Name[de_AT]", "Name[de@euro]", "Name[de]", in that order
    bool m_scanned = false;
    QSet<QString> m_seenIds;
    std::vector<Entry> m_entries; // in priority order
    // First (highest-priority) entry for each key; id and Exec name keys are case-folded.
    QHash<QString, qsizetype> m_byStartupWMClass;
    QHash<QString, qsizetype> m_byId;
    QHash<QString, qsizetype> m_byExecName;
    std::unordered_map<std::string, AppNaming, Hash, std::equal_to<>> m_resolved;
};

} // namespace horavel
