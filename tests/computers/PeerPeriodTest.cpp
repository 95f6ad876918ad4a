// A reader of one period (horavel-cli without the running app) reads only the other computers' files whose
// stretches can touch the period, and its report is the one from every file. The record is published by the real
// publisher over weeks with irregular gaps between publications, so that day files hold several days, long
// stretches cross midnight and the months' edges, and the month's days are gathered into a month file.
#include "cli/CliFixture.h"
#include "computers/PeerReader.h"
#include "computers/Publisher.h"
#include "platform/Clock.h"
#include "reports/ReportSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

using namespace horavel;
using namespace horavel::testing;

namespace {

const QString self = QStringLiteral("bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb");
const QString current = QStringLiteral("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"); // publishes when its stretches lie
const QString earlier = QStringLiteral("cccccccccccccccccccccccccccccccc"); // a manifest without them

QString inFolder(const QString& shared, const QString& id, const QString& name)
{
    return QDir(SharedFolder::computerFolder(shared, id)).filePath(name);
}

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// The manifest's files, each passed through edit.
template<typename Edit> void editListed(const QString& path, Edit&& edit)
{
    QJsonObject o = QJsonDocument::fromJson(fileBytes(path)).object();
    QJsonArray files = o.value(QStringLiteral("files")).toArray();
    for (qsizetype i = 0; i < files.size(); ++i) {
        QJsonObject f = files.at(i).toObject();
        edit(f);
        files.replace(i, f);
    }
    o.insert(QStringLiteral("files"), files);
    writeFile(path, QJsonDocument(o).toJson());
}

// A stretch that is not an application's is named by its kind.
QString kindName(Kind kind)
{
    const std::string_view text = kindText(kind);
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

// A computer's record from 20 October to 12 January, published as the app publishes it: the history so far on
// first use, then at irregular times (an hour to two and a half days apart, as when the computer sleeps or is off),
// each time with the stretches closed since and the open one. Stretches mostly follow each other; some last a day
// or more (a computer left idle or asleep), some come after a gap. Returns the instant of the last publication, and
// gives the ledger as it was then.
Instant publishRecord(const QString& shared, const QString& id, quint32 seed, Ledger* published = nullptr)
{
    QRandomGenerator random(seed);
    const QString names[] = {QStringLiteral("Editor"), QStringLiteral("Firefox"), QStringLiteral("Terminal")};
    std::vector<Activity> stream;
    for (Instant at = utc(2026, 10, 20, 7); at < utc(2027, 1, 13);) {
        const int roll = random.bounded(100);
        // Some take no time at all (a switch and back within the sampling), some end on a UTC midnight.
        Duration length = roll < 4 ? random.bounded(20 * 3600, 60 * 3600) : roll >= 97 ? 0 : random.bounded(30, 2400);
        if (roll == 96) length = std::ceil(at / 86400) * 86400 - at;
        const Kind kind = roll < 4    ? (roll < 2 ? Kind::sleep : Kind::idle)
                          : roll < 15 ? Kind::idle
                          : roll < 18 ? Kind::pause
                                      : Kind::app;
        Activity a = stretch(at, at + length + (length > 0 && roll != 96 ? random.bounded(1000) / 1000.0 : 0), kind,
                             kind == Kind::app ? names[random.bounded(3)] : kindName(kind));
        if (kind == Kind::app) a.appID = QStringLiteral("org.example.") + a.name;
        if (random.bounded(3) == 0) a.project = QStringLiteral("Work");
        at = a.end + (random.bounded(10) == 0 ? random.bounded(60, 8 * 3600) : 0);
        stream.push_back(std::move(a));
    }
    Ledger ledger;
    Publisher publisher(shared, id, QStringLiteral("Peer %1").arg(seed), QStringLiteral("n"), QString());
    std::size_t next = 0;
    Instant last = 0;
    for (Instant now = utc(2026, 11, 18, 10); now < utc(2027, 1, 12); now += random.bounded(3600, 60 * 3600)) {
        while (next < stream.size() && stream[next].end <= now)
            ledger.history.push_back(stream[next++]);
        ledger.current.reset();
        if (next < stream.size() && stream[next].start < now) {
            ledger.current = stream[next];
            ledger.current->end = now;
        }
        if (auto publication = publisher.prepare(ledger, now)) {
            const Publication::Outcome outcome = publication->carryOut();
            if (!outcome.ok) return 0;
            publisher.succeeded(outcome);
        }
        last = now;
    }
    if (published) *published = ledger;
    return last;
}

// Everything a report of the merged computers shows.
QString shown(const MergedReport& report)
{
    QString out = QStringLiteral("active %1 idle %2 switches %3\n")
                      .arg(report.active(), 0, 'g', 17)
                      .arg(report.idle(), 0, 'g', 17)
                      .arg(report.switches());
    for (const auto& app : report.apps())
        out += QStringLiteral("app %1 %2\n").arg(app.name).arg(app.seconds, 0, 'g', 17);
    for (const auto& task : report.tasks())
        out += QStringLiteral("task %1\n").arg(task.seconds, 0, 'g', 17);
    for (const auto& computer : report.computers())
        out += QStringLiteral("computer %1 %2\n").arg(computer.computer.name).arg(computer.active, 0, 'g', 17);
    return out + report.csv();
}

} // namespace

class PeerPeriodTest final : public QObject {
    Q_OBJECT

private slots:
    void aPeriodsReportFromItsFilesIsTheOneFromEveryFile()
    {
        QTemporaryDir shared;
        const Instant now = publishRecord(shared.path(), current, 1);
        QVERIFY(now > 0);
        QVERIFY(publishRecord(shared.path(), earlier, 2) > 0);
        // The other computer as an earlier version published it: its manifest does not say when its files lie.
        editListed(inFolder(shared.path(), earlier, SharedFolder::manifestName), [](QJsonObject& f) {
            f.remove(QStringLiteral("from"));
            f.remove(QStringLiteral("to"));
        });

        const auto manifest = Manifest::decode(fileBytes(inFolder(shared.path(), current, SharedFolder::manifestName)));
        QVERIFY(manifest);
        QStringList names;
        for (const PublishedFile& f : manifest->files) {
            names << f.name;
            QVERIFY2((f.from && f.to) || (f.stretches == 0 && f.sealed), qPrintable(f.name));
        }
        // Month files from the first publication, the days gathered into December's, day files of January (some
        // holding several days), and the open day's.
        QVERIFY2(names.contains(QStringLiteral("2026-10.json")) && names.contains(QStringLiteral("2026-12.json")) &&
                     names.filter(QStringLiteral("2027-01-")).size() >= 3,
                 qPrintable(names.join(u' ')));

        const Peers whole = PeerReader(shared.path(), self, 0).read(now);
        QCOMPARE(whole.computers.size(), std::size_t(2));
        for (const auto& peer : whole.computers)
            QVERIFY2(peer->problem.isEmpty(), qPrintable(peer->problem));

        // Periods of every length around random instants and at the edges of UTC's days and months, in zones
        // from -10 to +14 hours; and ranges that begin or end exactly where a file's stretches begin or end.
        struct Case {
            DateInterval range;
            bool day = false;
        };
        std::vector<Case> cases;
        QRandomGenerator random(7);
        const char* zones[] = {"UTC",           "Pacific/Honolulu", "America/New_York",
                               "Europe/Berlin", "Asia/Kolkata",     "Pacific/Kiritimati"};
        std::vector<Instant> instants{utc(2026, 11, 1),
                                      utc(2026, 12, 1),
                                      utc(2027, 1, 1),
                                      utc(2026, 11, 30, 23, 59),
                                      utc(2026, 12, 31, 23, 59, 59),
                                      now,
                                      utc(2026, 10, 20)};
        for (int i = 0; i < 40; ++i)
            instants.push_back(utc(2026, 10, 18) + random.bounded(int(now + 3 * 86400 - utc(2026, 10, 18))));
        for (int i = 0; i < 8; ++i) // UTC midnights, where a day's file ends
            instants.push_back(std::floor(instants[std::size_t(7 + i)] / 86400) * 86400);
        for (const char* zone : zones)
            for (const Instant at : instants)
                for (const Period period : {Period::day, Period::week, Period::month})
                    cases.push_back({range(period, at, calendarIn(zone)), period == Period::day});
        for (const PublishedFile& f : manifest->files) {
            if (!f.from) continue;
            cases.push_back({{*f.to, *f.to + 3600}});
            cases.push_back({{*f.to, *f.to}});
            cases.push_back({{*f.from - 3600, *f.from}});
            cases.push_back({{*f.from, *f.from}});
        }

        const Computer here{self, QStringLiteral("Here"), true};
        const ActivityIndex noIndex;
        const std::vector<Activity> noHistory;
        qint64 selectedBytes = 0, dayCases = 0;
        for (const Case& c : cases) {
            PeerReader reader(shared.path(), self, 0, c.range);
            const Peers peers = reader.read(now);
            QCOMPARE(peers.computers.size(), std::size_t(2));
            const auto ofBoth = [&](const Peers& from) {
                return shown(reportOfComputers(here, Report(noIndex, noHistory, nullptr, c.range), from, c.range, now));
            };
            const QString expected = ofBoth(whole), got = ofBoth(peers);
            if (got != expected)
                QFAIL(qPrintable(QStringLiteral("[%1, %2]: %3 files read\n%4\nwhere every file gives\n%5")
                                     .arg(c.range.start, 0, 'f', 3)
                                     .arg(c.range.end, 0, 'f', 3)
                                     .arg(peers.computers[0]->files.size())
                                     .arg(got.left(2000), expected.left(2000))));
            // The earlier version's files are all read; of this version's, a day's reads a few.
            QCOMPARE(peers.computers[1]->files.size(), whole.computers[1]->files.size());
            if (c.day) {
                const auto& files = peers.computers[0]->files;
                QVERIFY2(std::count_if(files.begin(), files.end(),
                                       [](const auto& f) { return f->stretches.size() > 0; }) <= 4,
                         qPrintable(QString::number(files.size())));
                QVERIFY(peers.computers[0]->files.size() < whole.computers[0]->files.size());
                for (const auto& f : files)
                    selectedBytes += f->size;
                ++dayCases;
            }
        }
        // Of nearly three months, a day reads about one month's file, or a few days' files.
        qint64 wholeBytes = 0;
        for (const auto& f : whole.computers[0]->files)
            wholeBytes += f->size;
        QVERIFY2(selectedBytes / dayCases < wholeBytes / 2,
                 qPrintable(QStringLiteral("%1 bytes a day of %2").arg(selectedBytes / dayCases).arg(wholeBytes)));
    }

    // A file whose stretches lie outside the times its manifest lists would be passed over by a period it holds:
    // every reader refuses it, so that no report counts it in one period and misses it in another.
    void aFileThatBeliesItsTimesIsRefused()
    {
        QTemporaryDir shared;
        const Instant now = publishRecord(shared.path(), current, 3);
        QVERIFY(now > 0);
        editListed(inFolder(shared.path(), current, SharedFolder::manifestName), [](QJsonObject& f) {
            if (f.value(QStringLiteral("name")).toString() == u"2026-11.json")
                f.insert(QStringLiteral("from"), f.value(QStringLiteral("from")).toDouble() + 1);
        });
        const Peers peers = PeerReader(shared.path(), self, 0).read(now);
        QCOMPARE(peers.computers.size(), std::size_t(1));
        QCOMPARE(peers.computers[0]->problem,
                 QStringLiteral("2026-11.json holds stretches outside the times its manifest lists"));
    }

    // A computer that published with an earlier version, whose manifest names no times, names them for its sealed
    // files at its next publication, from the ledger that holds their stretches, without writing them again.
    void anEarlierVersionsFilesGetTheirTimes()
    {
        QTemporaryDir shared;
        Ledger ledger;
        const Instant now = publishRecord(shared.path(), current, 5, &ledger);
        QVERIFY(now > 0);
        const QString path = inFolder(shared.path(), current, SharedFolder::manifestName);
        const auto published = Manifest::decode(fileBytes(path));
        QVERIFY(published);
        editListed(path, [](QJsonObject& f) {
            f.remove(QStringLiteral("from"));
            f.remove(QStringLiteral("to"));
        });
        const QDateTime october =
            QFileInfo(inFolder(shared.path(), current, QStringLiteral("2026-10.json"))).lastModified();

        Publisher next(shared.path(), current, QStringLiteral("Peer 5"), QStringLiteral("n2"), QStringLiteral("n"));
        auto publication = next.prepare(ledger, now + 60);
        QVERIFY(publication);
        QVERIFY(publication->carryOut().ok);
        const auto again = Manifest::decode(fileBytes(path));
        QVERIFY(again);
        QCOMPARE(again->files.size(), published->files.size());
        for (std::size_t i = 0; i < again->files.size(); ++i) {
            if (!published->files[i].sealed) continue;
            QCOMPARE(again->files[i].from, published->files[i].from);
            QCOMPARE(again->files[i].to, published->files[i].to);
        }
        QCOMPARE(QFileInfo(inFolder(shared.path(), current, QStringLiteral("2026-10.json"))).lastModified(), october);
        const Peers peers = PeerReader(shared.path(), self, 0).read(now + 60);
        QCOMPARE(peers.computers.size(), std::size_t(1));
        QVERIFY2(peers.computers[0]->problem.isEmpty(), qPrintable(peers.computers[0]->problem));
    }

    // The real horavel-cli without the app: October's file is damaged, which the report of a December day never
    // meets, while all time does (and then counts nothing of that computer, whose record does not read).
    void cliReadsOnlyTheFilesOfThePeriod()
    {
        CliFixture cli;
        QTemporaryDir shared;
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(cli.home.filePath(QStringLiteral("config"))));
        QCOMPARE(cli.run({QStringLiteral("computers"), QStringLiteral("share"), shared.path()}).exitCode, 0);
        QVERIFY(publishRecord(shared.path(), current, 4) > 0);
        cli.writeLedger(Ledger{});
        const Instant now = SystemClock().now();
        const DateInterval day = *range(Period::day, QDate(2026, 12, 10), calendarIn("UTC"));
        const Peers whole = PeerReader(shared.path(), self, 0).read(now);
        QCOMPARE(whole.computers.size(), std::size_t(1));
        const Duration expected = reportOfComputers({self, QStringLiteral("Here"), true},
                                                    Report(ActivityIndex(), {}, nullptr, day), whole, day, now)
                                      .computers()
                                      .at(1)
                                      .active;
        QVERIFY(expected > 0);

        const QString october = inFolder(shared.path(), current, QStringLiteral("2026-10.json"));
        QByteArray bytes = fileBytes(october);
        QVERIFY(bytes.size() > 100);
        bytes[bytes.size() / 2] = bytes[bytes.size() / 2] == '1' ? '2' : '1';
        writeFile(october, bytes);

        const auto peerActive = [&](const QString& period) {
            const CliRun report =
                cli.run({QStringLiteral("report"), QStringLiteral("--computers"), QStringLiteral("all"),
                         QStringLiteral("--period"), period, QStringLiteral("--date"), QStringLiteral("2026-12-10"),
                         QStringLiteral("--format"), QStringLiteral("json")});
            [&] { QCOMPARE(report.exitCode, 0); }();
            const QJsonArray computers = QJsonDocument::fromJson(report.outBytes).object().value("computers").toArray();
            return computers.size() == 2 ? computers.at(1).toObject().value("active").toDouble() : -1.0;
        };
        QCOMPARE(peerActive(QStringLiteral("day")), expected);
        QCOMPARE(peerActive(QStringLiteral("all")), 0.0);
        qunsetenv("XDG_CONFIG_HOME");
    }

    void manifestTimesOfAFile_data()
    {
        QTest::addColumn<QByteArray>("times");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("none") << QByteArray() << true;
        QTest::newRow("both") << QByteArray(R"("from":100.25,"to":200.5)") << true;
        QTest::newRow("one instant") << QByteArray(R"("from":100,"to":100)") << true;
        QTest::newRow("from alone") << QByteArray(R"("from":100)") << false;
        QTest::newRow("to alone") << QByteArray(R"("to":100)") << false;
        QTest::newRow("from after to") << QByteArray(R"("from":200,"to":100)") << false;
        QTest::newRow("not a number") << QByteArray(R"("from":"100","to":200)") << false;
        QTest::newRow("before 2001") << QByteArray(R"("from":-1,"to":200)") << false;
        QTest::newRow("after 9999") << QByteArray(R"("from":100,"to":1e300)") << false;
    }

    void manifestTimesOfAFile()
    {
        QFETCH(QByteArray, times);
        QFETCH(bool, accepted);
        // Built from its parts (moc cannot read raw strings that hold quotes before a parenthesis).
        QJsonObject file{{QStringLiteral("name"), QStringLiteral("2026-11.json")},
                         {QStringLiteral("stretches"), 1},
                         {QStringLiteral("size"), 2},
                         {QStringLiteral("crc32c"), QStringLiteral("00000000")},
                         {QStringLiteral("last"), QJsonValue()},
                         {QStringLiteral("sealed"), true}};
        const QJsonObject given = QJsonDocument::fromJson("{" + times + "}").object();
        for (auto it = given.begin(); it != given.end(); ++it)
            file.insert(it.key(), it.value());
        const QByteArray bytes = QJsonDocument(QJsonObject{{QStringLiteral("format"), 1},
                                                           {QStringLiteral("computer"), current},
                                                           {QStringLiteral("name"), QStringLiteral("A")},
                                                           {QStringLiteral("nonce"), QStringLiteral("n")},
                                                           {QStringLiteral("published"), 1},
                                                           {QStringLiteral("lastEnd"), 1},
                                                           {QStringLiteral("files"), QJsonArray{file}}})
                                     .toJson();
        QString error;
        const auto manifest = Manifest::decode(bytes, &error);
        QCOMPARE(manifest.has_value(), accepted);
        if (!accepted) {
            QCOMPARE(error, QStringLiteral("files[0]: from and to are not the times of its stretches"));
            return;
        }
        // What is read is what is written again.
        const auto again = Manifest::decode(manifest->encode());
        QVERIFY(again);
        QCOMPARE(again->files.at(0).from, manifest->files.at(0).from);
        QCOMPARE(again->files.at(0).to, manifest->files.at(0).to);
        QCOMPARE(manifest->files.at(0).from.has_value(), !times.isEmpty());
    }
};

QTEST_GUILESS_MAIN(PeerPeriodTest)
#include "PeerPeriodTest.moc"
