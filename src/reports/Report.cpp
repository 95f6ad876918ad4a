#include "Report.h"

#include <QHash>
#include <algorithm>
#include <array>

namespace horavel {

const QString Report::generalTracking = QStringLiteral("General tracking");
const QString Report::recurringTasks = QStringLiteral("Recurring tasks");

namespace {

// Recorded texts of one application usually share one storage, so most lookups are answered by the address of the
// text before it is hashed.
template<typename Key> class GroupFinder {
public:
    template<typename Hash> int find(const void* address, qsizetype size, const Key& key, Hash&& hashed)
    {
        auto& slot = m_recent[(reinterpret_cast<std::uintptr_t>(address) >> 4) % m_recent.size()];
        if (slot.address == address && slot.size == size && address) return slot.group;
        const int group = hashed(key);
        slot = {address, size, group};
        return group;
    }

private:
    struct Recent {
        const void* address = nullptr;
        qsizetype size = -1;
        int group = -1;
    };
    std::array<Recent, 64> m_recent{};
};

} // namespace

bool ordinalLess(QStringView a, QStringView b)
{
    // UTF-16 code units order surrogates (U+D800..U+DFFF) before U+E000..U+FFFF; code points order them after.
    const auto fixup = [](char16_t u) -> std::uint32_t {
        if (u >= 0xD800) return u >= 0xE000 ? u - 0x800u : u + 0x2000u;
        return u;
    };
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t x = a[i].unicode(), y = b[i].unicode();
        if (x != y) return fixup(x) < fixup(y);
    }
    return a.size() < b.size();
}

Report::Report(const ActivityIndex& index, const std::vector<Activity>& history, const Activity* current,
               DateInterval range)
    : m_range(range)
{
    if (!index.matches(history)) {
        for (const Activity& a : history)
            if (a.seconds(range) > 0) m_rows.push_back(&a);
        if (current && current->seconds(range) > 0) m_rows.push_back(current);
        sortNewestFirst();
        return;
    }
    index.visitCandidates(range, [&](std::size_t position) {
        const Activity& a = history[position];
        if (a.seconds(range) > 0) m_rows.push_back(&a);
    });
    if (current && current->seconds(range) > 0) {
        // The open stretch comes last in the entries, so it follows every row with the same start.
        const auto at = std::partition_point(m_rows.begin(), m_rows.end(),
                                             [&](const Activity* a) { return !(a->start < current->start); });
        m_rows.insert(at, current);
    }
}

void Report::sortNewestFirst()
{
    std::stable_sort(m_rows.begin(), m_rows.end(),
                     [](const Activity* a, const Activity* b) { return a->start > b->start; });
}

Duration Report::total(Kind kind) const
{
    Duration sum = 0;
    for (const Activity* a : m_rows)
        if (a->kind == kind) sum += a->seconds(m_range);
    return sum;
}

Duration Report::active() const
{
    Duration app = 0, imported = 0;
    for (const Activity* a : m_rows) {
        if (a->kind == Kind::app)
            app += a->seconds(m_range);
        else if (a->kind == Kind::imported)
            imported += a->seconds(m_range);
    }
    return app + imported;
}

bool Report::switchedInRange(const Activity& row) const
{
    return row.switched && row.start >= m_range.start && row.start < m_range.end;
}

qsizetype Report::switches() const
{
    return std::count_if(m_rows.begin(), m_rows.end(), [&](const Activity* a) { return switchedInRange(*a); });
}

std::vector<Report::AppTime> Report::apps() const
{
    std::vector<AppTime> result;
    QHash<QStringView, int> groups;
    GroupFinder<QStringView> finder;
    for (const Activity* a : m_rows) {
        if (a->kind != Kind::app) continue;
        const QString& key = a->appID ? *a->appID : a->name;
        const int group = finder.find(key.constData(), key.size(), QStringView(key), [&](QStringView k) {
            auto it = groups.constFind(k);
            if (it == groups.constEnd()) {
                it = groups.insert(k, int(result.size()));
                result.push_back({a->name, 0});
            }
            return it.value();
        });
        result[std::size_t(group)].seconds += a->seconds(m_range);
    }
    std::sort(result.begin(), result.end(), [](const AppTime& x, const AppTime& y) {
        if (x.seconds != y.seconds) return x.seconds > y.seconds;
        return ordinalLess(x.name, y.name);
    });
    return result;
}

std::vector<Report::TaskTime> Report::tasks() const
{
    std::vector<TaskTime> result;
    QHash<std::pair<QStringView, QStringView>, int> groups;
    for (const Activity* a : m_rows) {
        if (a->kind != Kind::app && a->kind != Kind::imported) continue;
        const QString& project = a->project ? *a->project : a->recurringTaskID ? recurringTasks : generalTracking;
        const QString& task = a->task ? *a->task : generalTracking;
        const std::pair<QStringView, QStringView> key{project, task};
        auto it = groups.constFind(key);
        if (it == groups.constEnd()) {
            it = groups.insert(key, int(result.size()));
            result.push_back({{project, task}, 0});
        }
        result[std::size_t(it.value())].seconds += a->seconds(m_range);
    }
    std::sort(result.begin(), result.end(), [](const TaskTime& x, const TaskTime& y) {
        if (x.key.project != y.key.project) return ordinalLess(x.key.project, y.key.project);
        if (x.seconds != y.seconds) return x.seconds > y.seconds;
        return ordinalLess(x.key.task, y.key.task);
    });
    return result;
}

} // namespace horavel
