// What publishing does to this computer's folder when the folder is not as it left it, on the real file system:
// links that would lead it into the person's files, a chosen folder that is gone, files removed or changed by
// another tool, files nobody listed, what a crash or a failed publication left.
#include "SharedFolderSupport.h"
#include "tracking/DurableFile.h"
#include "tracking/FileChecksum.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

using namespace horavel;
using namespace horavel::testing;

namespace {

QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool put(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Every file below the folder with its bytes.
std::map<QString, QByteArray> withContents(const QString& folder)
{
    std::map<QString, QByteArray> out;
    for (const auto& [name, status] : files(folder))
        out[name] = contents(QDir(folder).filePath(name));
    return out;
}

ino_t inode(const QString& path)
{
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_ino : 0;
}

// Two months and a day of work, as it stands on the day.
Ledger threeMonths()
{
    Ledger ledger;
    record(ledger, utc(2026, 10, 5), 6);
    record(ledger, utc(2026, 11, 9), 6);
    record(ledger, utc(2026, 12, 16), 3);
    return ledger;
}
const Instant onTheDay = utc(2026, 12, 16, 12);

// The manifest on disk lists only files that are there with its sizes and checksums; what the other computer reads
// adds up to the whole ledger.
void verifyFolderMatches(const QString& shared, const Ledger& ledger, Instant now = onTheDay + 3600)
{
    const auto manifest = Manifest::decode(contents(SharedFolder::manifestPath(shared, idA)));
    QVERIFY(manifest);
    for (const PublishedFile& f : manifest->files) {
        const QByteArray bytes = contents(QDir(SharedFolder::computerFolder(shared, idA)).filePath(f.name));
        QVERIFY2(bytes.size() == f.size && FileChecksum::of(bytes) == f.checksum, qPrintable(f.name));
    }
    const Peers peers = PeerReader(shared, idB, 0).read(now);
    QCOMPARE(peers.computers.size(), std::size_t(1));
    QVERIFY2(peers.computers[0]->problem.isEmpty(), qPrintable(peers.computers[0]->problem));
    QCOMPARE(total(peers), double(ledger.history.size()) * 3000);
}

} // namespace

class PublishingTest final : public QObject {
    Q_OBJECT

private slots:
    void refusedFolders_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("problem");
        QTest::newRow("this computer's folder is a link") << "own link"
                                                          << "is a link";
        QTest::newRow("the Horavel folder is a link") << "root link"
                                                      << "is a link";
        QTest::newRow("the chosen folder is gone") << "gone"
                                                   << "is not there";
    }

    // Nothing is written through a link or into a folder made up again, the person's files stay as they are, and the
    // publication names why.
    void refusedFolders()
    {
        QFETCH(QString, setup);
        QFETCH(QString, problem);
        QTemporaryDir top;
        const QString mine = top.filePath("mine"), shared = top.filePath("Sync");
        QVERIFY(QDir().mkpath(mine + "/" + idA));
        for (const QString& name : {QStringLiteral("2026-01-15.json"), QStringLiteral("2026-02.json")}) {
            QVERIFY(put(mine + "/" + name, "the person's own " + name.toUtf8()));
            QVERIFY(put(mine + "/" + idA + "/" + name, "also the person's " + name.toUtf8()));
        }
        if (setup != "gone") QVERIFY(QDir().mkpath(shared + "/Horavel"));
        if (setup == "own link") QVERIFY(QFile::link(mine, SharedFolder::computerFolder(shared, idA)));
        if (setup == "root link") {
            QVERIFY(QDir(shared + "/Horavel").removeRecursively());
            QVERIFY(QFile::link(mine, SharedFolder::root(shared)));
        }
        const auto before = withContents(mine);

        Ledger ledger;
        record(ledger, utc(2026, 1, 15), 3);
        record(ledger, utc(2026, 2, 2), 3);
        Publisher publisher(shared, idA, QStringLiteral("Desk"), QStringLiteral("n1"), QString());
        for (const Instant now : {utc(2026, 2, 2, 12), utc(2026, 3, 1, 12)}) {
            const auto outcome = publishOnce(publisher, ledger, now);
            QVERIFY(!outcome.ok);
            QVERIFY2(outcome.error.contains(problem), qPrintable(outcome.error));
            record(ledger, utc(2026, 2, 2, 4), 1);
        }
        QCOMPARE(withContents(mine), before);
        if (setup == "gone") QVERIFY(!QFileInfo::exists(shared));
    }

    // Removing what the manifest no longer lists takes only files of this computer's own manifest, as listed there:
    // never a file named like a record that it did not list, nor one changed since it was listed.
    void onlyItsOwnListedFilesAreRemoved()
    {
        QTemporaryDir shared;
        Ledger ledger;
        record(ledger, utc(2026, 11, 20), 2);
        Publisher publisher(shared.path(), idA, QStringLiteral("Desk"), QStringLiteral("n1"), QString());
        QVERIFY(publish(publisher, ledger, utc(2026, 12, 15, 12)));
        for (int day = 16; day <= 18; ++day) { // each day's file, sealed as the next day begins
            QVERIFY(publish(publisher, ledger, utc(2026, 12, day)));
            record(ledger, utc(2026, 12, day, 1), 2);
            QVERIFY(publish(publisher, ledger, utc(2026, 12, day, 12)));
        }
        const QDir own(SharedFolder::computerFolder(shared.path(), idA));
        QVERIFY(own.exists("2026-12-16.json") && own.exists("2026-12-17.json"));

        // The person keeps a file of theirs there and changes a sealed day; then the month turns, and its days are
        // gathered into one file.
        QVERIFY(put(own.filePath("2026-10.json"), "the person's"));
        const QByteArray changed = contents(own.filePath("2026-12-16.json")).replace("Firefox", "Firefax");
        QVERIFY(put(own.filePath("2026-12-16.json"), changed));
        record(ledger, utc(2027, 1, 1), 1);
        QVERIFY(publish(publisher, ledger, utc(2027, 1, 1, 12)));
        QCOMPARE(contents(own.filePath("2026-10.json")), QByteArray("the person's"));
        QCOMPARE(contents(own.filePath("2026-12-16.json")), changed);
        QVERIFY(!own.exists("2026-12-17.json")); // listed, unchanged: gathered and removed
        QVERIFY(!own.exists("2026-12-18.json"));
        QVERIFY(own.exists("2026-12.json"));
    }

    void theFolderIsMended_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<bool>("restart");
        for (const bool restart : {false, true}) {
            const char* when = restart ? ", then a restart" : "";
            QTest::addRow("the folder deleted%s", when) << "folder" << restart;
            QTest::addRow("a month file deleted%s", when) << "deleted" << restart;
            QTest::addRow("a month file cut short%s", when) << "cut" << restart;
        }
    }

    // The first publication of a year: the last day's file, still the current one, is sealed and gathered into its
    // month in one publication; the manifest lists only files as they are.
    void theMonthTurnsWhileADayIsCurrent()
    {
        QTemporaryDir shared;
        Ledger ledger;
        record(ledger, utc(2026, 11, 20), 2);
        Publisher publisher(shared.path(), idA, QStringLiteral("Desk"), QStringLiteral("n1"), QString());
        QVERIFY(publish(publisher, ledger, utc(2026, 12, 15)));
        record(ledger, utc(2026, 12, 31, 9), 2);
        QVERIFY(publish(publisher, ledger, utc(2026, 12, 31, 12)));
        record(ledger, utc(2027, 1, 1, 9), 1);
        QVERIFY(publish(publisher, ledger, utc(2027, 1, 1, 12)));
        QCOMPARE(QDir(SharedFolder::computerFolder(shared.path(), idA)).entryList(QDir::Files),
                 (QStringList{"2026-11.json", "2026-12.json", "manifest.json"}));
        verifyFolderMatches(shared.path(), ledger, utc(2027, 1, 1, 13));
    }

    // Before the manifest is written, every file it lists is checked: what another tool removed or changed is
    // published again, and the other computers never read a manifest that names files that are not there.
    void theFolderIsMended()
    {
        QFETCH(QString, damage);
        QFETCH(bool, restart);
        QTemporaryDir shared;
        Ledger ledger = threeMonths();
        auto publisher = std::make_unique<Publisher>(shared.path(), idA, QStringLiteral("Desk"), "n1", QString());
        QVERIFY(publish(*publisher, ledger, onTheDay));
        const QDir own(SharedFolder::computerFolder(shared.path(), idA));
        if (damage == "folder") QVERIFY(QDir(own).removeRecursively());
        if (damage == "deleted") QVERIFY(QFile::remove(own.filePath("2026-10.json")));
        if (damage == "cut") QVERIFY(QFile(own.filePath("2026-11.json")).resize(100));
        if (restart) publisher = std::make_unique<Publisher>(shared.path(), idA, QStringLiteral("Desk"), "n2", "n1");

        record(ledger, utc(2026, 12, 16, 3), 1);
        auto outcome = publishOnce(*publisher, ledger, onTheDay + 3 * 3600);
        for (int round = 0; !outcome.ok && !outcome.missing.isEmpty() && round < 2; ++round)
            outcome = publishOnce(*publisher, ledger, onTheDay + 3 * 3600);
        QVERIFY2(outcome.ok, qPrintable(outcome.error));
        verifyFolderMatches(shared.path(), ledger);
    }

    // A crash between writing a temporary file and renaming it leaves it behind, and a sync tool carries it to every
    // computer: publishing removes this computer's own, at its start, and nothing else.
    void ownLeftoversGoAtStart()
    {
        QTemporaryDir shared;
        const QDir own(SharedFolder::computerFolder(shared.path(), idA));
        const QDir other(SharedFolder::computerFolder(shared.path(), idB));
        QVERIFY(QDir().mkpath(own.path()) && QDir().mkpath(other.path()));
        const QStringList ours{".2019-10.json.horavel-AbC123", ".manifest.json.horavel-zz9ZZ9",
                               ".2026-12-16.json.horavel-000000"};
        const QStringList notOurs{".notes.txt.horavel-AbC123", "2019-10.json.horavel-AbC123",
                                  ".2019-10.json.horavel-AbC12", ".2019-10.json.horavel-AbC1234"};
        for (const QString& name : ours + notOurs)
            QVERIFY(put(own.filePath(name), "left"));
        QVERIFY(put(other.filePath(ours[0]), "the other computer's"));

        Publisher publisher(shared.path(), idA, QStringLiteral("Desk"), QStringLiteral("n1"), QString());
        QVERIFY(publish(publisher, threeMonths(), onTheDay));
        for (const QString& name : ours)
            QVERIFY2(!own.exists(name), qPrintable(name));
        for (const QString& name : notOurs)
            QVERIFY2(own.exists(name), qPrintable(name));
        QVERIFY(other.exists(ours[0]));
    }

    // A publication that fails after its month files reached the disk (here: the manifest cannot be put in place)
    // leaves them as they are: the next one writes the manifest, not every month again.
    void aFailedPublicationKeepsWhatReachedTheDisk()
    {
        QTemporaryDir shared;
        Ledger ledger;
        for (int month = 1; month <= 6; ++month)
            record(ledger, utc(2026, month, 3), 4);
        Publisher publisher(shared.path(), idA, QStringLiteral("Desk"), QStringLiteral("n1"), QString());
        DurableFile::observe([](DurableFile::Step step, const QString&, const QString& to) {
            return !(step == DurableFile::Step::renamed && to.endsWith(SharedFolder::manifestName));
        });
        const auto failed = publishOnce(publisher, ledger, utc(2026, 7, 1));
        DurableFile::observe({});
        QVERIFY(!failed.ok);
        const QDir own(SharedFolder::computerFolder(shared.path(), idA));
        QVERIFY(!own.exists(SharedFolder::manifestName));
        std::map<QString, ino_t> written;
        for (const QString& name : own.entryList(QDir::Files))
            written[name] = inode(own.filePath(name));
        QCOMPARE(written.size(), std::size_t(6));

        const auto again = publisher.prepare(ledger, utc(2026, 7, 1, 0, 1));
        QVERIFY(again);
        QCOMPARE(again->files.size(), std::size_t(0));
        const auto outcome = again->carryOut();
        QVERIFY2(outcome.ok, qPrintable(outcome.error));
        publisher.succeeded(outcome);
        for (const auto& [name, number] : written)
            QCOMPARE(inode(own.filePath(name)), number);
        QCOMPARE(total(PeerReader(shared.path(), idB, 0).read(utc(2026, 7, 1, 1))), 24 * 3000.0);
    }
};

QTEST_GUILESS_MAIN(PublishingTest)
#include "PublishingTest.moc"
