#include "DesktopEntryIndex.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace horavel {

namespace {

// Folders nested deeper than this under applications/ are not followed (a symlink loop must not hang us).
constexpr int maxFolderDepth = 8;

QString unescape(QStringView value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c != u'\\' || i + 1 == value.size()) {
            out += c;
            continue;
        }
        switch (value[++i].unicode()) {
        case 's':
            out += u' ';
            break;
        case 'n':
            out += u'\n';
            break;
        case 't':
            out += u'\t';
            break;
        case 'r':
            out += u'\r';
            break;
        default:
            out += value[i];
            break;
        }
    }
    return out;
}

// The program's file name from an Exec line: its first word, quoted or not, without its folder.
QString execName(const QString& exec)
{
    QString program;
    qsizetype i = 0;
    while (i < exec.size() && exec[i].isSpace())
        ++i;
    if (i < exec.size() && exec[i] == u'"') {
        for (++i; i < exec.size() && exec[i] != u'"'; ++i) {
            if (exec[i] == u'\\' && i + 1 < exec.size()) ++i;
            program += exec[i];
        }
    } else {
        while (i < exec.size() && !exec[i].isSpace())
            program += exec[i++];
    }
    return program.mid(program.lastIndexOf(u'/') + 1);
}

// WM_CLASS is of type STRING, which X defines as Latin-1.
QString fromLatin1(std::string_view bytes)
{
    return QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
}

} // namespace

DesktopEntryIndex::DesktopEntryIndex(QStringList applicationFolders, QString locale)
    : m_folders(std::move(applicationFolders))
{
    // LC_MESSAGES form: lang_COUNTRY.ENCODING@MODIFIER; the encoding plays no part in matching.
    QString lang = locale;
    QString modifier;
    if (const qsizetype at = lang.indexOf(u'@'); at >= 0) {
        modifier = lang.mid(at + 1);
        lang.truncate(at);
    }
    if (const qsizetype dot = lang.indexOf(u'.'); dot >= 0) lang.truncate(dot);
    if (lang.isEmpty() || lang == u"C" || lang == u"POSIX") return;
    QString country;
    if (const qsizetype underscore = lang.indexOf(u'_'); underscore >= 0) {
        country = lang.mid(underscore + 1);
        lang.truncate(underscore);
    }
    const auto key = [](const QString& l) { return QStringLiteral("Name[%1]").arg(l); };
    if (!country.isEmpty() && !modifier.isEmpty()) m_localeKeys << key(lang + u'_' + country + u'@' + modifier);
    if (!country.isEmpty()) m_localeKeys << key(lang + u'_' + country);
    if (!modifier.isEmpty()) m_localeKeys << key(lang + u'@' + modifier);
    m_localeKeys << key(lang);
}

QStringList DesktopEntryIndex::applicationFoldersFromEnvironment()
{
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (dataHome.isEmpty()) dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dataDirs.isEmpty()) dataDirs = QStringLiteral("/usr/local/share/:/usr/share/");

    QStringList folders{QDir::cleanPath(dataHome + QStringLiteral("/applications"))};
    for (const QString& dir : dataDirs.split(u':', Qt::SkipEmptyParts)) {
        const QString folder = QDir::cleanPath(dir + QStringLiteral("/applications"));
        if (!folders.contains(folder)) folders << folder;
    }
    return folders;
}

QString DesktopEntryIndex::localeFromEnvironment()
{
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString value = qEnvironmentVariable(name);
        if (!value.isEmpty()) return value;
    }
    return {};
}

const AppNaming& DesktopEntryIndex::lookup(std::string_view wmClassProperty)
{
    if (const auto found = m_resolved.find(wmClassProperty); found != m_resolved.end()) return found->second;
    if (!m_scanned) scan();
    return m_resolved.emplace(std::string(wmClassProperty), resolve(wmClassProperty)).first->second;
}

std::optional<QString> DesktopEntryIndex::iconName(const QString& identifier)
{
    if (!m_scanned) scan();
    const auto it = m_byId.constFind(identifier.toCaseFolded());
    if (it == m_byId.cend() || m_entries[size_t(*it)].icon.isEmpty()) return std::nullopt;
    return m_entries[size_t(*it)].icon;
}

void DesktopEntryIndex::invalidateOnChange(QFileSystemWatcher& watcher)
{
    for (const QString& folder : m_folders)
        if (QFileInfo(folder).isDir()) watcher.addPath(folder);
    QObject::connect(&watcher, &QFileSystemWatcher::directoryChanged, &watcher,
                     [this](const QString&) { invalidate(); });
}

void DesktopEntryIndex::invalidate()
{
    m_scanned = false;
    m_seenIds.clear();
    m_entries.clear();
    m_byStartupWMClass.clear();
    m_byId.clear();
    m_byExecName.clear();
    m_resolved.clear();
}

void DesktopEntryIndex::scan()
{
    m_scanned = true;
    for (const QString& folder : m_folders)
        scanFolder(folder, QString(), 0);
    // Filled from the lowest priority up, so that the highest-priority entry for each key is the one left.
    for (qsizetype i = qsizetype(m_entries.size()) - 1; i >= 0; --i) {
        const Entry& e = m_entries[size_t(i)];
        if (!e.startupWMClass.isEmpty()) m_byStartupWMClass.insert(e.startupWMClass, i);
        m_byId.insert(e.id.toCaseFolded(), i);
        if (!e.execName.isEmpty()) m_byExecName.insert(e.execName.toCaseFolded(), i);
    }
}

void DesktopEntryIndex::scanFolder(const QString& folder, const QString& prefix, int depth)
{
    QDir dir(folder);
    // Sorted, so that which of two equally good entries wins does not depend on the file system's order.
    const QFileInfoList items =
        dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Readable, QDir::Name);
    for (const QFileInfo& item : items) {
        if (item.isDir()) {
            // Desktop file ids of entries in subfolders join the folder names with '-' (kde/foo.desktop: kde-foo).
            if (depth < maxFolderDepth) scanFolder(item.filePath(), prefix + item.fileName() + u'-', depth + 1);
            continue;
        }
        if (!item.fileName().endsWith(QStringLiteral(".desktop"))) continue;
        const QString id = prefix + item.fileName().chopped(8);
        if (m_seenIds.contains(id)) continue; // hidden by the same id in an earlier folder
        m_seenIds.insert(id);
        if (auto entry = readEntry(item.filePath(), id)) m_entries.push_back(std::move(*entry));
    }
}

std::optional<DesktopEntryIndex::Entry> DesktopEntryIndex::readEntry(const QString& path, const QString& id) const
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;

    Entry entry{id, {}, {}, {}, {}};
    QString type;
    QString exec;
    bool hidden = false;
    bool inMainGroup = false;
    // The best localized name found so far, by its index in m_localeKeys (lower is better).
    qsizetype nameRank = m_localeKeys.size() + 1;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(u'#')) continue;
        if (line.startsWith(u'[')) {
            inMainGroup = line == u"[Desktop Entry]";
            continue;
        }
        if (!inMainGroup) continue;
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0) continue;
        const QString key = line.left(eq).trimmed();
        const QStringView value = QStringView(line).mid(eq + 1).trimmed();
        if (key == u"Type" && type.isEmpty())
            type = value.toString();
        else if (key == u"Exec" && exec.isEmpty())
            exec = unescape(value);
        else if (key == u"StartupWMClass" && entry.startupWMClass.isEmpty())
            entry.startupWMClass = unescape(value);
        else if (key == u"Icon" && entry.icon.isEmpty())
            entry.icon = unescape(value);
        else if (key == u"Hidden")
            hidden = value == u"true";
        else if (key == u"Name" && nameRank > m_localeKeys.size()) {
            entry.name = unescape(value);
            nameRank = m_localeKeys.size();
        } else if (key.startsWith(QStringLiteral("Name["))) {
            const qsizetype rank = m_localeKeys.indexOf(key);
            if (rank >= 0 && rank < nameRank && !value.isEmpty()) {
                entry.name = unescape(value);
                nameRank = rank;
            }
        }
    }
    // A hidden entry stands for a deleted one, but it still hides the same id in later folders.
    if (hidden || type != u"Application") return std::nullopt;
    entry.execName = execName(exec);
    return entry;
}

const DesktopEntryIndex::Entry* DesktopEntryIndex::match(const QString& instance, const QString& wmClass) const
{
    const auto find = [this](const QHash<QString, qsizetype>& map, const QString& key) -> const Entry* {
        if (key.isEmpty()) return nullptr;
        const auto it = map.constFind(key);
        return it == map.cend() ? nullptr : &m_entries[size_t(*it)];
    };
    // The application's own declaration first, then its file name, then the program it runs.
    for (const QString& name : {instance, wmClass})
        if (const Entry* e = find(m_byStartupWMClass, name)) return e;
    for (const QString& name : {instance.toCaseFolded(), wmClass.toCaseFolded()})
        if (const Entry* e = find(m_byId, name)) return e;
    for (const QString& name : {instance.toCaseFolded(), wmClass.toCaseFolded()})
        if (const Entry* e = find(m_byExecName, name)) return e;
    return nullptr;
}

AppNaming DesktopEntryIndex::resolve(std::string_view wmClassProperty) const
{
    // WM_CLASS is two NUL-terminated strings, instance then class; be lenient about a missing final NUL.
    const size_t split = wmClassProperty.find('\0');
    const std::string_view instanceBytes = wmClassProperty.substr(0, split);
    std::string_view classBytes;
    if (split != std::string_view::npos) {
        classBytes = wmClassProperty.substr(split + 1);
        classBytes = classBytes.substr(0, classBytes.find('\0'));
    }
    const QString instance = fromLatin1(instanceBytes);
    const QString wmClass = fromLatin1(classBytes);

    if (const Entry* e = match(instance, wmClass)) {
        if (!e->name.isEmpty()) return {e->name, e->id};
        return {wmClass.isEmpty() ? instance : wmClass, e->id};
    }
    const QString fallback = wmClass.isEmpty() ? instance : wmClass;
    if (fallback.isEmpty()) return {};
    return {fallback, fallback};
}

} // namespace horavel
