// Two computers' records in one shared folder, on the real file system: what each publishes, what the other reads,
// and what neither ever does (write outside its own folder, count itself twice, take a broken file for a record).
#include "SharedFolderSupport.h"
#include "tracking/DurableFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace horavel;
using namespace horavel::testing;

class SharedFolderTest final : public QObject {
    Q_OBJECT

private slots:
    void publishedOnceSealedNeverRewritten()
    {
        QTemporaryDir shared;
        Ledger ledger;
        record(ledger, utc(2026, 11, 20), 10); // an earlier month
        record(ledger, utc(2026, 12, 16), 5);
        Publisher a(shared.path(), idA, QStringLiteral("Desk"), QStringLiteral("n1"), QString());
        QVERIFY(publish(a, ledger, utc(2026, 12, 16, 12)));
        const QString own = SharedFolder::computerFolder(shared.path(), idA);
        QCOMPARE(QDir(own).entryList(QDir::Files), (QStringList{"2026-11.json", "2026-12.json", "manifest.json"}));
        QVERIFY(!a.prepare(ledger, utc(2026, 12, 16, 12, 1))); // nothing changed, nothing written

        // More stretches the same day go to the day's file only; the sealed months stay as they were.
        const auto before = files(shared.path());
        QTest::qSleep(20);
        record(ledger, utc(2026, 12, 16, 12), 2);
        ledger.current = stretch(utc(2026, 12, 16, 14), utc(2026, 12, 16, 14, 30));
        QVERIFY(publish(a, ledger, utc(2026, 12, 16, 14, 30)));
        auto after = files(shared.path());
        QCOMPARE(after["Horavel/" + idA + "/2026-11.json"], before.at("Horavel/" + idA + "/2026-11.json"));
        QCOMPARE(after["Horavel/" + idA + "/2026-12.json"], before.at("Horavel/" + idA + "/2026-12.json"));
        QVERIFY(after.count("Horavel/" + idA + "/2026-12-16.json"));

        // The other computer reads every stretch, the open one as far as it went, and never its own folder.
        PeerReader reader(shared.path(), idB, 0);
        Peers peers = reader.read(utc(2026, 12, 16, 15));
        QCOMPARE(peers.computers.size(), std::size_t(1));
        QCOMPARE(peers.computers[0]->name, QStringLiteral("Desk"));
        QCOMPARE(total(peers), 17 * 3000.0 + 1800);
        QVERIFY(peers.computers[0]->problem.isEmpty());
        QCOMPARE(PeerReader(shared.path(), idA, 0).read(utc(2026, 12, 16, 15)).computers.size(), std::size_t(0));

        // The day turns: its file is sealed; the month turns: the days become one month file, the days go.
        ledger.current.reset();
        record(ledger, utc(2026, 12, 17), 3);
        QVERIFY(publish(a, ledger, utc(2026, 12, 17, 5)));
        record(ledger, utc(2027, 1, 1), 1);
        QVERIFY(publish(a, ledger, utc(2027, 1, 1, 2)));
        const QStringList now = QDir(own).entryList(QDir::Files);
        QCOMPARE(now,
                 (QStringList{"2026-11.json", "2026-12.2.json", "2026-12.json", "2027-01-01.json", "manifest.json"}));
        after = files(shared.path());
        QCOMPARE(after["Horavel/" + idA + "/2026-11.json"], before.at("Horavel/" + idA + "/2026-11.json"));
        QCOMPARE(total(reader.read(utc(2027, 1, 1, 3))), 21 * 3000.0);

        // A restart takes up where the last run left: nothing is written again but the manifest.
        Publisher again(shared.path(), idA, QStringLiteral("Desk"), QStringLiteral("n2"), QStringLiteral("n1"));
        const auto publication = again.prepare(ledger, utc(2027, 1, 1, 3));
        QVERIFY(publication);
        QVERIFY(publication->files.empty());
    }

    void readersIgnoreWhatIsNotARecordAndKeepTheLastGoodCopy()
    {
        QTemporaryDir shared;
        Ledger ledger;
        record(ledger, utc(2026, 12, 16), 4);
        Publisher a(shared.path(), idA, QStringLiteral("Desk"), QStringLiteral("n1"), QString());
        QVERIFY(publish(a, ledger, utc(2026, 12, 16, 12)));
        PeerReader reader(shared.path(), idB, 0);
        QCOMPARE(total(reader.read(utc(2026, 12, 16, 12))), 4 * 3000.0);

        // A sync tool's conflict copy, a temporary file and a stray computer folder change nothing.
        const QDir own(SharedFolder::computerFolder(shared.path(), idA));
        const QByteArray copy = [&] {
            QFile f(own.filePath("2026-12.json"));
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }();
        for (const QString& name :
             {QStringLiteral("2026-12.sync-conflict-20261216-120000-ABCDEFG.json"),
              QStringLiteral(".syncthing.2026-12.json.tmp"), QStringLiteral("2026-12 (conflicted copy).json")})
            QVERIFY(DurableFile::write(own.filePath(name), {copy + copy}));
        QVERIFY(QDir().mkpath(SharedFolder::root(shared.path()) + "/not-a-computer"));
        Peers peers = reader.read(utc(2026, 12, 16, 12, 5));
        QCOMPARE(total(peers), 4 * 3000.0);
        QVERIFY(peers.computers[0]->problem.isEmpty());

        // A file cut in half: the last good copy counts, and the problem is named.
        record(ledger, utc(2026, 12, 16, 4), 2);
        QVERIFY(publish(a, ledger, utc(2026, 12, 16, 13)));
        QFile day(own.filePath("2026-12-16.json"));
        QVERIFY(day.exists());
        QVERIFY(day.resize(day.size() / 2));
        peers = reader.read(utc(2026, 12, 16, 13, 1));
        QCOMPARE(total(peers), 4 * 3000.0);
        QVERIFY2(peers.computers[0]->problem.contains("2026-12-16.json"), qPrintable(peers.computers[0]->problem));

        // A manifest of a format this version does not know: named, last good copy kept.
        QVERIFY(DurableFile::write(own.filePath("manifest.json"), {R"({"format":2})"}));
        peers = reader.read(utc(2026, 12, 16, 13, 2));
        QCOMPARE(total(peers), 4 * 3000.0);
        QVERIFY2(peers.computers[0]->problem.contains("format 2"), qPrintable(peers.computers[0]->problem));

        // A reader that never read it whole names the problem and counts nothing.
        peers = PeerReader(shared.path(), idB, 0).read(utc(2026, 12, 16, 13, 2));
        QCOMPARE(total(peers), 0.0);
        QVERIFY(!peers.computers[0]->problem.isEmpty());
    }

    void anotherCopyWithTheSameIdIsNoticed()
    {
        QTemporaryDir shared;
        Ledger ledger;
        record(ledger, utc(2026, 12, 16), 2);
        Publisher first(shared.path(), idA, QStringLiteral("Desk"), QStringLiteral("n1"), QString());
        QVERIFY(publish(first, ledger, utc(2026, 12, 16, 12)));

        // A copied home folder starts with the same id and an older nonce: it notices before writing anything.
        const auto before = files(shared.path());
        Publisher copy(shared.path(), idA, QStringLiteral("Desk"), QStringLiteral("n9"), QStringLiteral("n0"));
        QVERIFY(!copy.prepare(ledger, utc(2026, 12, 16, 13)));
        QVERIFY(copy.duplicate());
        QCOMPARE(files(shared.path()), before);

        // A copy that published first is noticed by the other at its next publication, which writes nothing.
        Publisher second(shared.path(), idA, QStringLiteral("Laptop"), QStringLiteral("n2"), QStringLiteral("n1"));
        QVERIFY(publish(second, ledger, utc(2026, 12, 16, 13)));
        record(ledger, utc(2026, 12, 16, 3), 1);
        const auto publication = first.prepare(ledger, utc(2026, 12, 16, 14));
        QVERIFY(publication);
        const auto beforeSecond = files(shared.path());
        const auto outcome = publication->carryOut();
        QVERIFY(outcome.duplicate && !outcome.ok);
        QCOMPARE(outcome.otherName, QStringLiteral("Laptop"));
        QCOMPARE(files(shared.path()), beforeSecond);
    }

    void aReplacedHistoryIsPublishedAgainWhole()
    {
        QTemporaryDir shared;
        Ledger ledger;
        record(ledger, utc(2026, 11, 16), 3);
        Publisher a(shared.path(), idA, QStringLiteral("Desk"), QStringLiteral("n1"), QString());
        QVERIFY(publish(a, ledger, utc(2026, 12, 16, 12)));
        Ledger restored;
        record(restored, utc(2026, 11, 10), 2);
        QVERIFY(publish(a, restored, utc(2026, 12, 16, 13)));
        QCOMPARE(QDir(SharedFolder::computerFolder(shared.path(), idA)).entryList(QDir::Files),
                 (QStringList{"2026-11.2.json", "manifest.json"}));
        QCOMPARE(total(PeerReader(shared.path(), idB, 0).read(utc(2026, 12, 16, 14))), 2 * 3000.0);
    }
};

QTEST_GUILESS_MAIN(SharedFolderTest)
#include "SharedFolderTest.moc"
