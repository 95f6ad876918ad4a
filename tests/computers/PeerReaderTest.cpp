// Other computers' folders as a sync tool may leave them, on the real file system: links (Syncthing carries them),
// named pipes, folders and huge files where a record should be, manifests that list too much or name impossible
// times. A reading always ends, names the problem as that computer's, and still reads the good computers beside it;
// the real horavel-cli shows the same.
#include "computers/PeerReader.h"
#include "cli/CliFixture.h"
#include "computers/Publisher.h"
#include "reports/ReportSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

using namespace horavel;
using namespace horavel::testing;

namespace {

// Most tests here run the same path: the real publisher writes whole folders, one of them is
// damaged on disk, and a PeerReader reading as the computer with the id self is checked for what
// it lists, sums and names as a problem. The three ids tell the folders apart: good stays whole,
// hostile is the one broken, and nothing is published under self. Publish before damaging, since
// the damage replaces or edits files that must already be there. Time is passed in as a number, so
// no test sleeps to get past a waiting period.
const QString self = QStringLiteral("bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb");
const QString good = QStringLiteral("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");
const QString hostile = QStringLiteral("cccccccccccccccccccccccccccccccc");
// Lies in December, while the published stretches start on 20 November, so a short history falls
// wholly into a month that is over.
const Instant now = utc(2026, 12, 16, 15);

// A computer's record published into the shared folder by the real publisher: stretches an hour apart, 50 minutes
// long, over the last two months.
void publish(const QString& shared, const QString& id, const QString& name, int stretches)
{
    Ledger ledger;
    // Each stretch takes 3000 of its 3600 seconds, which leaves a 600 second gap so that
    // neighbours stay apart. The sum expected later is therefore simply the count times 3000.
    for (int i = 0; i < stretches; ++i)
        ledger.history.push_back(stretch(utc(2026, 11, 20) + i * 3600, utc(2026, 11, 20) + i * 3600 + 3000));
    Publisher publisher(shared, id, name, QStringLiteral("n1"), QString());
    auto publication = publisher.prepare(ledger, now);
    // The check comes before the dereference, as prepare may return nothing. A failed QVERIFY
    // marks the test as failed but by default returns only from this helper, not from the test
    // that called it.
    QVERIFY(publication);
    QVERIFY(publication->carryOut().ok);
}

// Goes through SharedFolder for the computer's folder, so the tests damage the path that the
// library itself uses for that id.
QString inFolder(const QString& shared, const QString& id, const QString& name)
{
    return QDir(SharedFolder::computerFolder(shared, id)).filePath(name);
}

// Creates the file if needed, otherwise empties and refills the same file instead of putting a new
// one in its place. The test that mends a record relies on this.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// A file that cannot be opened gives the same empty bytes as an empty file, so a caller that needs
// to tell them apart must check first.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The reading on a thread of its own, given up after a generous bound: a reading that blocks (on a pipe, or on a
// device without end) fails the test instead of hanging it.
std::optional<Peers> readWithin(std::shared_ptr<PeerReader> reader, Instant at)
{
    // The promise and the reader are held by shared pointers copied into the thread. After a
    // timeout this function returns while the thread may still be using both, so neither may live
    // on this stack.
    auto done = std::make_shared<std::promise<Peers>>();
    auto peers = done->get_future();
    // Detached because joining a blocked reading would hang the test just as the reading does.
    std::thread([reader, done, at] { done->set_value(reader->read(at)); }).detach();
    // An empty result means only that the time ran out. A caller must not use the reader again
    // then, since the thread may still be inside read.
    if (peers.wait_for(std::chrono::seconds(20)) != std::future_status::ready) return std::nullopt;
    return peers.get();
}

// Adds up the lengths in seconds over all the record's files; a record without files gives 0.
// Thirty published stretches give 30 * 3000 = 90000.
Duration total(const PeerRecord& record)
{
    Duration sum = 0;
    for (const auto& f : record.files)
        for (std::size_t i = 0; i < f->stretches.size(); ++i)
            sum += f->stretches[i].end - f->stretches[i].start;
    return sum;
}

// Null means the reading did not list the computer at all, which differs from listing it with a
// problem. Callers check for it before looking inside.
std::shared_ptr<const PeerRecord> find(const Peers& peers, const QString& id)
{
    for (const auto& c : peers.computers)
        if (c->id == id) return c;
    return nullptr;
}

// A manifest of this computer listing count record files (none of them there).
QByteArray manifestListing(const QString& id, int count)
{
    QByteArray out = R"({"format":1,"computer":")" + id.toLatin1() +
                     R"(","name":"Many","nonce":"n","published":1,"lastEnd":1,"files":[)";
    // The names must differ, so the number after the dot runs from 1 to 9000 and then the leading
    // number goes up: i = 0 gives 1000-01.1.json, i = 8999 gives 1000-01.9000.json and i = 9000
    // gives 1001-01.1.json.
    for (int i = 0; i < count; ++i) {
        out += i ? "," : "";
        out += R"({"name":")" + QByteArray::number(1000 + i / 9000) + "-01." + QByteArray::number(i % 9000 + 1) +
               R"(.json","stretches":0,"size":0,"crc32c":"00000000","last":null,"sealed":true})";
    }
    return out + "]}";
}

// The manifest with one of its fields set to a value.
void setInManifest(const QString& path, const QString& key, double value)
{
    // The other fields are kept and the file is written back as valid JSON, so the changed value
    // is what the reader has to object to.
    QJsonObject o = QJsonDocument::fromJson(fileBytes(path)).object();
    o.insert(key, value);
    writeFile(path, QJsonDocument(o).toJson());
}

// Each value is one damage, done by make and expected by one row of the test data, so a new value
// needs both a case and a row.
enum class Hostile {
    manifestLinkToZero,
    manifestPipe,
    manifestFolder,
    manifestDevice,
    manifestTooLarge,
    manifestOf100000,
    manifestOf6000,
    recordLinkToZero,
    recordPipe,
    recordBadChecksum,
    lastEndHuge,
    publishedBefore2001,
    folderLink,
};

// Makes the hostile computer's folder so; its record is published whole first.
void make(Hostile what, const QString& shared, const QString& elsewhere)
{
    const QString manifest = inFolder(shared, hostile, SharedFolder::manifestName);
    // Thirty stretches an hour apart from 20 November end on the 21st, so this month's file holds
    // all of them.
    const QString record = inFolder(shared, hostile, QStringLiteral("2026-11.json"));
    // Only removes what is there; the case puts the new thing in its place. Making a link, a pipe,
    // a folder or a device fails while the name is still taken.
    const auto replace = [](const QString& path) { QVERIFY(QFile::remove(path)); };
    switch (what) {
    case Hostile::manifestLinkToZero:
        replace(manifest);
        // Reading /dev/zero never reaches an end, so a reader that followed the link and read to
        // the end would not come back.
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), manifest));
        break;
    case Hostile::manifestPipe:
        replace(manifest);
        // Opening a pipe to read normally blocks until someone opens it to write, and nobody does
        // here.
        QCOMPARE(::mkfifo(QFile::encodeName(manifest).constData(), 0600), 0);
        break;
    case Hostile::manifestFolder:
        replace(manifest);
        QVERIFY(QDir().mkdir(manifest));
        break;
    case Hostile::manifestDevice:
        // A device node as the sync tool cannot make it, but root can: it is never opened.
        replace(manifest);
        QCOMPARE(::mknod(QFile::encodeName(manifest).constData(), S_IFCHR | 0600, makedev(1, 5)), 0);
        break;
    case Hostile::manifestTooLarge:
        // Spaces after the closing brace are still valid JSON, so the size alone is what is wrong
        // with this manifest.
        writeFile(manifest, fileBytes(manifest) + QByteArray(5 * 1024 * 1024, ' '));
        break;
    case Hostile::manifestOf100000:
        // Each entry takes over 90 bytes, so the whole comes to more than 9 MB and is refused for
        // its size before its entries are counted.
        writeFile(manifest, manifestListing(hostile, 100000));
        break;
    case Hostile::manifestOf6000:
        // At under 100 bytes an entry this stays below 0.6 MB. It passes the size limit and so
        // reaches the limit on the number of files, which the larger listing does not.
        writeFile(manifest, manifestListing(hostile, 6000));
        break;
    case Hostile::recordLinkToZero:
        replace(record);
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), record));
        break;
    case Hostile::recordPipe:
        replace(record);
        QCOMPARE(::mkfifo(QFile::encodeName(record).constData(), 0600), 0);
        break;
    case Hostile::recordBadChecksum: {
        QByteArray bytes = fileBytes(record);
        // The new byte always differs from the old one: a '1' becomes '2', anything else becomes
        // '1'. The length stays the same, so the size in the manifest still agrees and only the
        // checksum gives the change away.
        bytes[bytes.size() / 2] = bytes[bytes.size() / 2] == '1' ? '2' : '1';
        writeFile(record, bytes);
        break;
    }
    case Hostile::lastEndHuge:
        // Close to the largest finite double. JSON can carry it as a number, while it has no way
        // to write infinity.
        setInManifest(manifest, QStringLiteral("lastEnd"), 1e308);
        break;
    case Hostile::publishedBefore2001:
        // In seconds, this is about 158 years before the clock's zero.
        setInManifest(manifest, QStringLiteral("published"), -5e9);
        break;
    case Hostile::folderLink: {
        // The computer's folder is a link to a folder that reads well: it is still not followed.
        const QString folder = SharedFolder::computerFolder(shared, hostile);
        const QString moved = QDir(elsewhere).filePath(hostile);
        // The folder is moved whole and then linked from its old name, so everything behind the
        // link is sound and the link is the only reason to refuse it.
        QVERIFY(QDir().rename(folder, moved));
        QVERIFY(QFile::link(moved, folder));
        break;
    }
    }
}

} // namespace

// Lets QTest keep a Hostile in a data column and fetch it again. The macro has to stand outside
// any namespace, after the enum.
Q_DECLARE_METATYPE(Hostile)

class PeerReaderTest final : public QObject {
    Q_OBJECT

private slots:
    void hostileFolderIsThatComputersProblem_data()
    {
        QTest::addColumn<Hostile>("what");
        QTest::addColumn<QStringList>("problem"); // words the problem names
        // The values are streamed in the order the columns were added; the other way round, QTest
        // would reject the row for its types.
        const auto row = [](const char* name, Hostile what, QStringList words) {
            QTest::newRow(name) << what << words;
        };
        row("manifest: link to /dev/zero", Hostile::manifestLinkToZero, {"manifest.json", "link"});
        row("manifest: named pipe", Hostile::manifestPipe, {"manifest.json", "named pipe"});
        row("manifest: folder", Hostile::manifestFolder, {"manifest.json", "folder"});
        row("manifest: device", Hostile::manifestDevice, {"manifest.json", "device"});
        row("manifest: 5 MB", Hostile::manifestTooLarge, {"manifest.json", "bytes, more than"});
        row("manifest: 100,000 files", Hostile::manifestOf100000, {"manifest.json", "bytes, more than"});
        // Names the limit itself, so changing how many files a manifest may list means changing
        // this row too.
        row("manifest: 6,000 files", Hostile::manifestOf6000, {"manifest.json", "6000 listed, more than the 5000"});
        row("record: link to /dev/zero", Hostile::recordLinkToZero, {"2026-11.json", "link"});
        row("record: named pipe", Hostile::recordPipe, {"2026-11.json", "named pipe"});
        row("record: bad checksum", Hostile::recordBadChecksum, {"2026-11.json", "checksum"});
        row("lastEnd 1e308", Hostile::lastEndHuge, {"lastEnd", "1e+308", "between 2001 and 9999"});
        row("published before 2001", Hostile::publishedBefore2001, {"published", "between 2001 and 9999"});
        row("computer's folder: link", Hostile::folderLink, {"its folder", "link"});
    }

    void hostileFolderIsThatComputersProblem()
    {
        QFETCH(Hostile, what);
        QFETCH(QStringList, problem);
        // Skips this one row; the other rows need no special rights.
        if (what == Hostile::manifestDevice && ::geteuid() != 0)
            QSKIP("making a device node takes root (CI runs as root)");
        QTemporaryDir shared, elsewhere;
        publish(shared.path(), good, QStringLiteral("Desk"), 30);
        publish(shared.path(), hostile, QStringLiteral("Laptop"), 30);
        make(what, shared.path(), elsewhere.path());

        // Read as the app reads (with the grace for files still arriving) and as horavel-cli does (once).
        for (const Instant grace : {Instant(0), PeerReader::arrivalGrace}) {
            // A new reader for each grace, so nothing remembered from the first round, nor its
            // byte count, helps the second.
            auto reader = std::make_shared<PeerReader>(shared.path(), self, grace);
            auto peers = readWithin(reader, now);
            QVERIFY2(peers, "the reading did not end");
            // With a grace, the first reading may hold the problem back because the file could
            // still be arriving. The same reader is asked again a full grace later, when it must
            // show. With a grace of 0 the first reading must show it already.
            if (grace > 0) peers = readWithin(reader, now + grace); // the grace is over: it shows
            QVERIFY2(peers, "the reading did not end");
            const auto other = find(*peers, good);
            QVERIFY(other);
            QVERIFY2(other->problem.isEmpty(), qPrintable(other->problem));
            QCOMPARE(total(*other), 30 * 3000.0);
            const auto bad = find(*peers, hostile);
            QVERIFY2(bad, "the hostile computer is not named");
            for (const QString& word : problem)
                QVERIFY2(bad->problem.contains(word), qPrintable(bad->problem));
            // Nothing of the broken computer is used, even where its manifest reads well and only
            // a record is bad: no files, and no last end taken from the manifest.
            QCOMPARE(bad->files.size(), std::size_t(0));
            QCOMPARE(bad->lastEnd, 0.0);
            // This problem speaks for the shared folder as a whole, so one bad computer must leave
            // it empty.
            QVERIFY(peers->problem.isEmpty());
            // The bound lies below both oversized manifests, of over 5 MB and over 9 MB, so it
            // shows that they were refused without being read through. It covers every reading
            // this reader made, the good computer's files included.
            QVERIFY2(reader->bytesRead() < 2 * 1024 * 1024, qPrintable(QString::number(reader->bytesRead())));
        }
    }

    void aLinkedHoravelFolderIsNotFollowed()
    {
        QTemporaryDir shared, elsewhere;
        publish(elsewhere.path(), good, QStringLiteral("Desk"), 3);
        // The link stands one level higher than in the folderLink case: the folder that holds all
        // the computers is linked, not a single computer's.
        QVERIFY(QFile::link(SharedFolder::root(elsewhere.path()), SharedFolder::root(shared.path())));
        const auto peers = readWithin(std::make_shared<PeerReader>(shared.path(), self, 0), now);
        QVERIFY(peers);
        // The computer behind the link is sound but must not appear. With no computer to pin the
        // problem on, it is reported on the reading itself.
        QCOMPARE(peers->computers.size(), std::size_t(0));
        QVERIFY2(peers->problem.contains("Horavel") && peers->problem.contains("link"), qPrintable(peers->problem));
        QString error;
        // Reading a single file must refuse the link by itself, as it is called here without a
        // PeerReader.
        QVERIFY(!readSharedFile(shared.path(), good, SharedFolder::manifestName, Manifest::sizeLimit, &error));
        QVERIFY2(error.contains("link"), qPrintable(error));
        // The same file by its real path does read, which shows that the link was the reason for
        // the refusal above.
        QVERIFY(readSharedFile(elsewhere.path(), good, SharedFolder::manifestName, Manifest::sizeLimit, &error));
    }

    void aRecordThatFailedIsReadAgainOnlyOnceItChanged()
    {
        QTemporaryDir shared;
        // 400 hours from 20 November run into 6 December, so 264 stretches start in November and
        // 136 in December. The November file must be larger than the manifest, as the byte counts
        // below tell the two apart by size.
        publish(shared.path(), hostile, QStringLiteral("Laptop"), 400);
        const QString record = inFolder(shared.path(), hostile, QStringLiteral("2026-11.json"));
        const QByteArray sound = fileBytes(record);
        QByteArray broken = sound;
        broken[broken.size() / 2] = broken[broken.size() / 2] == '1' ? '2' : '1';
        writeFile(record, broken);
        // Taken after the damage, so that the mended file can later be given exactly the times the
        // reader saw on the broken one.
        struct stat before {};
        QCOMPARE(::stat(QFile::encodeName(record).constData(), &before), 0);

        // As the app reads: every 30 seconds, past the grace.
        PeerReader reader(shared.path(), self);
        qint64 read = 0;
        for (int i = 0; i < 4; ++i) {
            const Peers peers = reader.read(now + 30 * i);
            // Gives the bytes of this round alone: exchange returns the old total and stores the
            // new one. With totals of 50 and then 60, the rounds give 50 and 10.
            const qint64 got = reader.bytesRead() - std::exchange(read, reader.bytesRead());
            if (i == 0)
                QVERIFY(got > sound.size());
            else
                QVERIFY2(got < sound.size(), qPrintable(QString::number(got))); // the manifest alone
            // The first round is left out because the grace may still hold the problem back. Later
            // rounds must keep naming it although the record is not read again.
            if (i > 0)
                QVERIFY2(peers.computers.at(0)->problem.contains("checksum"),
                         qPrintable(peers.computers.at(0)->problem));
        }

        // Mended in place, of the same size and with its time put back: its change time tells, and it is read.
        writeFile(record, sound);
        const timespec times[2] = {before.st_atim, before.st_mtim};
        // Puts back the access and modification times. The call cannot set the change time, which
        // the system moves forward by itself, so that is the one sign left that the file is
        // different.
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(record).constData(), times, 0), 0);
        const Peers peers = reader.read(now + 200);
        // Here read still holds the total from the last round of the loop, so the difference is
        // what this one reading took, and it must cover the whole record.
        QVERIFY(reader.bytesRead() - read >= sound.size());
        QVERIFY2(peers.computers.at(0)->problem.isEmpty(), qPrintable(peers.computers.at(0)->problem));
        QCOMPARE(total(*peers.computers.at(0)), 400 * 3000.0);
    }

    // A name shared by several computers gets the first eight characters of the id behind it, on
    // every computer that bears it, this one included. Names are compared exactly, so vm and VM do
    // not collide.
    void collidingNamesComeWithTheirIds_data()
    {
        QTest::addColumn<QStringList>("names"); // this computer's, then the others'
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("all apart") << QStringList{"Desk", "vm", "Laptop"} << QStringList{"Desk", "vm", "Laptop"};
        QTest::newRow("two others") << QStringList{"Desk", "vm", "vm"}
                                    << QStringList{"Desk", "vm (22222222)", "vm (33333333)"};
        QTest::newRow("this and another")
            << QStringList{"vm", "vm", "Laptop"} << QStringList{"vm (11111111)", "vm (22222222)", "Laptop"};
        QTest::newRow("letter case differs") << QStringList{"vm", "VM"} << QStringList{"vm", "VM"};
    }

    void collidingNamesComeWithTheirIds()
    {
        QFETCH(QStringList, names);
        QFETCH(QStringList, shown);
        Peers peers;
        for (qsizetype i = 1; i < names.size(); ++i) {
            auto record = std::make_shared<PeerRecord>();
            // The position gives the id: i = 1 becomes thirty-two 2s, i = 2 thirty-two 3s. This
            // computer has the 1s, so each id can be recognised in the expected names.
            record->id = QString(32, QChar(char16_t(u'1' + i)));
            record->name = names[i];
            peers.computers.push_back(record);
        }
        const Computer me{QString(32, u'1'), names[0], true};
        QStringList listed, reported;
        for (const Computer& c : computerList(me, peers))
            listed << c.name;
        // The order counts too: this computer first, then the others as they stand in peers.
        QCOMPARE(listed, shown);
        // The report names its rows' computers by the same names.
        const ActivityIndex index;
        const std::vector<Activity> none;
        // Built from an empty index and no activities, since only the names matter here. Computers
        // without any time must still be listed.
        const MergedReport report = reportOfComputers(me, Report(index, none, nullptr, {0, 1}), peers, {0, 1}, 1);
        for (const Computer& c : report.computerList())
            reported << c.name;
        QCOMPARE(reported, shown);
    }

    // The real horavel-cli, without the app: a pipe as a manifest, an impossible time and two computers of one name
    // beside a good one.
    void cliComputersNamesTheProblems()
    {
        CliFixture cli;
        QTemporaryDir shared;
        // Set before the first run, so that the name and the shared folder saved by the next two
        // commands land in the fixture's home and are found by the later runs.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(cli.home.filePath(QStringLiteral("config"))));
        QCOMPARE(cli.run({QStringLiteral("computers"), QStringLiteral("name"), QStringLiteral("Desk")}).exitCode, 0);
        QCOMPARE(cli.run({QStringLiteral("computers"), QStringLiteral("share"), shared.path()}).exitCode, 0);
        const QString other = QStringLiteral("dddddddddddddddddddddddddddddddd");
        publish(shared.path(), good, QStringLiteral("vm"), 3);
        const QString twin = QStringLiteral("eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee");
        // The same name as the good computer under another id, so both must be shown with their
        // ids.
        publish(shared.path(), twin, QStringLiteral("vm"), 3);
        publish(shared.path(), other, QStringLiteral("Tablet"), 3);
        publish(shared.path(), hostile, QStringLiteral("Laptop"), 3);
        const QString manifest = inFolder(shared.path(), hostile, SharedFolder::manifestName);
        QVERIFY(QFile::remove(manifest));
        QCOMPARE(::mkfifo(QFile::encodeName(manifest).constData(), 0600), 0);
        setInManifest(inFolder(shared.path(), other, SharedFolder::manifestName), QStringLiteral("lastEnd"), 1e308);

        QElapsedTimer took;
        took.start();
        const CliRun text = cli.run({QStringLiteral("computers")});
        QVERIFY2(took.elapsed() < 30000, "horavel-cli computers did not return");
        // Problems in other computers' folders are part of the answer and not a failure of the
        // command, so the exit code stays 0.
        QCOMPARE(text.exitCode, 0);
        QVERIFY2(text.out.contains(QStringLiteral("manifest.json: is a named pipe")), qPrintable(text.out));
        QVERIFY2(text.out.contains(QStringLiteral("lastEnd: 1e+308 is not a time")), qPrintable(text.out));
        QVERIFY2(text.out.contains(QStringLiteral("vm (aaaaaaaa)")) &&
                     text.out.contains(QStringLiteral("vm (eeeeeeee)")),
                 qPrintable(text.out));
        QVERIFY2(!text.out.contains(QStringLiteral("-292275056")), qPrintable(text.out));

        const CliRun json = cli.run({QStringLiteral("computers"), QStringLiteral("--format"), QStringLiteral("json")});
        QCOMPARE(json.exitCode, 0);
        const QJsonArray list = QJsonDocument::fromJson(json.outBytes).array();
        // This computer and the four published ones; the two with problems are listed as well.
        QCOMPARE(list.size(), 5);
        for (const QJsonValue& v : list) {
            const QJsonObject c = v.toObject();
            if (c.value("id") == other || c.value("id") == hostile) {
                // The last stretch must be null and not some date worked out from the impossible
                // time.
                QVERIFY(c.value("lastStretch").isNull());
                QVERIFY(c.value("problem").isString());
            } else {
                QVERIFY(c.value("problem").isNull());
            }
        }

        // The report of every computer reads the same folders: it returns, and counts the good ones.
        cli.writeLedger(Ledger{});
        const CliRun report = cli.run({QStringLiteral("report"), QStringLiteral("--computers"), QStringLiteral("all"),
                                       QStringLiteral("--period"), QStringLiteral("all"), QStringLiteral("--format"),
                                       QStringLiteral("json")});
        QCOMPARE(report.exitCode, 0);
        const QJsonArray computers = QJsonDocument::fromJson(report.outBytes).object().value("computers").toArray();
        // The broken computers keep their place in the report, so it is visible that they were
        // asked for.
        QCOMPARE(computers.size(), 5);
        QStringList names;
        for (const QJsonValue& c : computers)
            names << c.toObject().value("name").toString();
        QVERIFY2(names.contains("vm (aaaaaaaa)") && names.contains("vm (eeeeeeee)"), qPrintable(names.join(", ")));
        // The variable belongs to the whole test process, so it is taken back for whatever runs
        // after this.
        qunsetenv("XDG_CONFIG_HOME");
    }
};

// Runs without a display, as nothing here opens a window. The moc file has to be included below
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(PeerReaderTest)
#include "PeerReaderTest.moc"
