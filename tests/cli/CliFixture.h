/*
 * Runs horavel-cli as a child process inside a temporary folder and builds the ledger data that
 * tests give it. The paths, time zone, locale and bus address reach the child through
 * environment(), which is read afresh at each run, so a field must be changed before the run it is
 * meant for. Stretch values become activities through activity(), go into a Ledger, and reach the
 * disk through writeLedger(). The folder goes away with the fixture.
 */
#pragma once

#include "ledger/LedgerEncoder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <sys/stat.h>

namespace horavel::testing {

// The exit code stays -1 and the texts stay empty when the program did not start or ran out of
// time; a crash gives -1 too, but keeps what was printed.
struct CliRun {
    int exitCode = -1;
    QString out;
    QString err;
    QByteArray outBytes;
};

// horavel-cli as a user runs it: the real binary, with a data folder, a runtime folder (for the app's socket), a
// time zone and a locale of the test's own.
struct CliFixture {
    QTemporaryDir home;
    QString timeZone = QStringLiteral("UTC");
    QString locale = QStringLiteral("C.UTF-8");
    // No session bus unless a test gives one: a Horavel running on the developer's own bus must not answer.
    QString sessionBus;

    CliFixture()
    {
        QDir(home.path()).mkpath(QStringLiteral("data"));
        QDir(home.path()).mkpath(QStringLiteral("runtime"));
        ::chmod(QFile::encodeName(runtimeDir()).constData(), 0700);
    }

    QString dataHome() const { return home.filePath(QStringLiteral("data")); }
    QString runtimeDir() const { return home.filePath(QStringLiteral("runtime")); }
    QString cacheHome() const { return home.filePath(QStringLiteral("cache")); }
    QString ledgerPath(bool qa = false) const
    {
        return dataHome() + (qa ? QStringLiteral("/Horavel QA/ledger.json") : QStringLiteral("/Strevo/ledger.json"));
    }

    QProcessEnvironment environment() const
    {
        // The developer's environment is the base, so PATH still reaches the child; the inserts
        // below replace what would lead it to real data.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir());
        env.insert(QStringLiteral("XDG_CACHE_HOME"), cacheHome());
        env.insert(QStringLiteral("TMPDIR"), home.path());
        env.insert(QStringLiteral("TZ"), timeZone);
        env.insert(QStringLiteral("LC_ALL"), locale);
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                   sessionBus.isEmpty() ? QStringLiteral("unix:path=") + home.filePath(QStringLiteral("no-bus"))
                                        : sessionBus);
        // LC_ALL outranks LANG, while LANGUAGE is a separate list of preferred languages that
        // could still come through from the developer's shell.
        env.remove(QStringLiteral("LANG"));
        env.remove(QStringLiteral("LANGUAGE"));
        return env;
    }

    // Runs horavel-cli to its end; the event loop turns meanwhile, so an app in this process can answer it.
    CliRun run(const QStringList& arguments, const QString& workingDirectory = QString()) const
    {
        QProcess process;
        process.setProcessEnvironment(environment());
        if (!workingDirectory.isEmpty()) process.setWorkingDirectory(workingDirectory);
        process.start(QStringLiteral(HORAVEL_CLI), arguments);
        CliRun result;
        if (!process.waitForStarted(10000)) return result;
        if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 60000)) {
            process.kill();
            // Reaps the killed child before process is destroyed.
            process.waitForFinished();
            return result;
        }
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.outBytes = process.readAllStandardOutput();
        result.out = QString::fromUtf8(result.outBytes);
        result.err = QString::fromUtf8(process.readAllStandardError());
        return result;
    }

    void writeFile(const QString& path, const QByteArray& bytes) const
    {
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(f.write(bytes), bytes.size());
    }
    void writeLedger(const Ledger& ledger, bool qa = false) const
    {
        writeFile(ledgerPath(qa), LedgerEncoder::encodeWhole(ledger));
    }
    // A file that is missing or cannot be opened gives the same empty result as an empty file.
    QByteArray fileBytes(const QString& path) const
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

// The instant of a local date and time in a time zone.
inline Instant localInstant(const QString& zone, int y, int m, int d, int hour, int minute = 0)
{
    const QDateTime t(QDate(y, m, d), QTime(hour, minute), QTimeZone(zone.toUtf8()));
    // An Instant counts seconds from a point unixEpochToReference seconds after 1970; dividing as
    // double keeps the milliseconds as a fraction.
    return double(t.toMSecsSinceEpoch()) / 1000.0 - unixEpochToReference;
}

// Tests fill this by position, as in {ten, 600} for ten minutes of application time, so start and
// seconds must stay first.
struct Stretch {
    Instant start;
    Duration seconds;
    Kind kind = Kind::app;
    QString name = QStringLiteral("Firefox");
    std::optional<QString> project = std::nullopt;
    std::optional<QString> task = std::nullopt;
    std::optional<QUuid> taskID = std::nullopt;
    bool switched = false;
};

inline Activity activity(const Stretch& s)
{
    Activity a;
    // Two calls with the same stretch give activities with different identifiers.
    a.id = QUuid::createUuid();
    a.start = s.start;
    a.end = s.start + s.seconds;
    a.kind = s.kind;
    a.name = s.name;
    if (s.kind == Kind::app) a.appID = s.name.toLower();
    a.project = s.project;
    a.task = s.task;
    a.recurringTaskID = s.taskID;
    a.switched = s.switched;
    return a;
}

} // namespace horavel::testing
