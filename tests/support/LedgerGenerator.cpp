/*
 * Builds a ledger for tests out of a count and a seed. One random generator supplies all the
 * variation, so the order of the draws is part of the result: adding, removing or moving one
 * changes what comes after it. The tasks are drawn first, then the imported ids, then activities
 * in sessions, where each activity begins at the instant the previous one in its session ended.
 * The last activity becomes the open one instead of joining the history.
 */
#include "LedgerGenerator.h"

#include <array>

namespace horavel::testing {

namespace {

// SplitMix64: tiny, fast and identical everywhere, unlike the standard distributions.
class Random {
public:
    explicit Random(std::uint64_t seed) : m_state(seed) {}
    std::uint64_t next()
    {
        // The state only moves on by a constant, and the mixing works on a copy. Unsigned overflow
        // wraps by definition, which the result relies on.
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Keeps the top 53 bits, as many as a double holds exactly, and scales them to the range from
    // 0 up to but not including 1.
    double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    // The bound must not be zero, since it is the divisor. The result runs from 0 to n - 1.
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
    double between(double low, double high) { return low + (high - low) * unit(); }
    QUuid uuid()
    {
        // Two separate declarators fix which draw comes first. The masks then set the version to 4
        // and the variant bits to 10: low bits of 0xABC become 0x4ABC.
        const std::uint64_t a = next(), b = next();
        QUuid id(uint(a >> 32), ushort(a >> 16), ushort((a & 0x0FFF) | 0x4000), uchar(((b >> 56) & 0x3F) | 0x80),
                 uchar(b >> 48), uchar(b >> 40), uchar(b >> 32), uchar(b >> 24), uchar(b >> 16), uchar(b >> 8),
                 uchar(b));
        return id;
    }

private:
    std::uint64_t m_state;
};

struct App {
    const char* name;
    const char* id;
};

// Some names contain multi-byte UTF-8, quotes or a backslash, so encoding and escaping get
// exercised. One literal is split because a hex escape takes in all hex digits that follow, and
// would swallow the "be" of the next word.
constexpr std::array<App, 24> apps{{
    {"Firefox", "firefox"},
    {"Terminal", "org.gnome.Terminal"},
    {"Visual Studio Code", "code"},
    {"Slack", "com.slack.Slack"},
    {"Thunderbird", "org.mozilla.Thunderbird"},
    {"LibreOffice Writer", "libreoffice-writer"},
    {"LibreOffice Calc", "libreoffice-calc"},
    {"Files", "org.gnome.Nautilus"},
    {"Qt Creator", "org.qt-project.qtcreator"},
    {"Inkscape", "org.inkscape.Inkscape"},
    {"GIMP", "org.gimp.GIMP"},
    {"Spotify", "com.spotify.Client"},
    {"Zoom", "us.zoom.Zoom"},
    {"Signal", "org.signal.Signal"},
    {"Okular", "org.kde.okular"},
    {"Kate", "org.kde.kate"},
    {"Chromium", "chromium"},
    {"Evolution", "org.gnome.Evolution"},
    {"Calculator", "org.gnome.Calculator"},
    {"Notizen \xC3\xBC"
     "ber alles",
     "notes-de"},
    {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x82\xA8\xE3\x83\x87\xE3\x82\xA3\xE3\x82\xBF", "nihongo-editor"},
    {"Caf\xC3\xA9 \"Quotes\" \\ Tool", "cafe-tool"},
    {"xterm", "xterm"},
    {"Emacs \xF0\x9F\x98\x80", "emacs"},
}};

struct TaskSeed {
    const char* name;
    const char* project; // nullptr: no project
    RepeatCadence cadence;
};

// The order counts: the last two entries become the deleted tasks.
constexpr std::array<TaskSeed, 8> taskSeeds{{
    {"Write report", "Acme", RepeatCadence::weekly},
    {"Email", nullptr, RepeatCadence::daily},
    {"Code review", "Horizon", RepeatCadence::daily},
    {"Planning", "Horizon", RepeatCadence::weekly},
    {"Invoices", "Acme", RepeatCadence::weekly},
    {"Reading", nullptr, RepeatCadence::daily},
    {"Design \xE2\x80\x94 v2", "Studio \xC3\x85", RepeatCadence::daily},
    {"Support", "General", RepeatCadence::daily},
}};

} // namespace

Ledger generateLedger(std::size_t activities, std::uint64_t seed)
{
    Random random(seed);
    Ledger ledger;
    ledger.idleThreshold = 300;
    ledger.history.reserve(activities);

    std::vector<RecurringTask> tasks;
    for (const TaskSeed& t : taskSeeds) {
        tasks.push_back({random.uuid(), QString::fromUtf8(t.name), t.cadence,
                         t.project ? std::optional(QString::fromUtf8(t.project)) : std::nullopt});
    }
    // With eight seeds, six go to the active list and two to the deleted one. The local list keeps
    // all eight, so sessions can also belong to a deleted task.
    ledger.recurringTasks = std::vector<RecurringTask>(tasks.begin(), tasks.end() - 2);
    ledger.deletedTasks = std::vector<RecurringTask>(tasks.end() - 2, tasks.end());
    for (int i = 0; i < 12; ++i)
        ledger.importedIDs.insert(QStringLiteral("web-%1").arg(random.next() % 1000000));

    std::array<QString, apps.size()> names, ids;
    for (std::size_t i = 0; i < apps.size(); ++i) {
        names[i] = QString::fromUtf8(apps[i].name);
        ids[i] = QString::fromUtf8(apps[i].id);
    }
    const QString idle = QStringLiteral("Idle"), paused = QStringLiteral("Paused"),
                  unavailable = QStringLiteral("Computer unavailable");

    // Instants count seconds from the start of 2001, and 8400 days of 86400 seconds lead to this
    // date.
    Instant day = 725760000.0; // 2024-01-01T00:00:00Z
    Instant t = day;
    std::size_t sessionLeft = 0;
    std::optional<RecurringTask> sessionTask;
    std::size_t lastApp = 0;
    // Counts the open activity too, so setting it ends the loop. For a count of zero the loop
    // doesn't run and nothing is open.
    auto total = [&] { return ledger.history.size() + (ledger.current ? 1 : 0); };
    while (total() < activities) {
        if (sessionLeft == 0) {
            // A new session: later the same day, or the next working day.
            t += random.between(600, 5400);
            // A start that would fall after 17:00, say 16:50 plus half an hour, moves to the next
            // day between 7:30 and 9:30.
            if (t - day > 17 * 3600.0) {
                day += 86400.0;
                t = day + random.between(7.5 * 3600, 9.5 * 3600);
            }
            // Gives 20 to 139 activities per session, all sharing the task chosen here or having
            // none.
            sessionLeft = 20 + random.below(120);
            sessionTask = random.unit() < 0.4 ? std::optional(tasks[random.below(tasks.size())]) : std::nullopt;
        }
        Activity a;
        a.id = random.uuid();
        a.start = t;
        const double roll = random.unit();
        // The limits are cumulative, so the shares are the gaps between them: a roll of 0.93 lies
        // between 0.90 and 0.95 and gives a pause.
        if (roll < 0.70) {
            std::size_t app = random.below(apps.size());
            // Staying in the same application is not a switch, and the second draw is then
            // skipped. The comparison must come before lastApp is overwritten.
            a.switched = app != lastApp && random.unit() < 0.8;
            lastApp = app;
            a.kind = Kind::app;
            a.name = names[app];
            a.appID = ids[app];
            t += random.between(5, 900);
        } else if (roll < 0.90) {
            a.kind = Kind::idle;
            a.name = idle;
            t += random.between(60, 1800);
        } else if (roll < 0.95) {
            a.kind = Kind::pause;
            a.name = paused;
            t += random.between(60, 2400);
        } else {
            a.kind = Kind::sleep;
            a.name = unavailable;
            t += random.between(300, 7200);
        }
        a.end = t;
        if (sessionTask) {
            a.project = sessionTask->project;
            a.task = sessionTask->name;
            a.recurringTaskID = sessionTask->id;
        }
        --sessionLeft;
        // Asks whether this activity completes the count. The session's task is copied to the
        // ledger as well, so that its own fields agree with the open activity.
        if (total() + 1 == activities) {
            // The last stretch is the open one of a running session.
            ledger.current = a;
            ledger.startedAt = a.start - 3600;
            if (sessionTask) {
                ledger.project = sessionTask->project;
                ledger.task = sessionTask->name;
                ledger.recurringTaskID = sessionTask->id;
            }
        } else {
            ledger.history.push_back(std::move(a));
        }
    }
    return ledger;
}

} // namespace horavel::testing
