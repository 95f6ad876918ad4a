// The autostart entry as the programs that start it at login read it: GLib (GNOME and the desktops built on it)
// launches it, and systemd's xdg-autostart generator (KDE Plasma) finds the program in it. For program files in
// folders with odd names, each must come back as the exact path with the exact arguments. A path no entry can
// carry is refused, with the reason.
#include "shell/AutostartEntry.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace horavel;

namespace {

const QString generator = QStringLiteral("/usr/lib/systemd/user-generators/systemd-xdg-autostart-generator");
// The system's Python: the one with GLib's bindings.
const QString python = QStringLiteral("/usr/bin/python3");

// Launches the entry as GLib does, and waits until the program has written down how it was called.
const char* glibLaunch = R"(
import sys, os, time
import gi
gi.require_version('Gio', '2.0')
from gi.repository import Gio
entry, record = sys.argv[1], sys.argv[2]
info = Gio.DesktopAppInfo.new_from_filename(entry)
if info is None:
    sys.exit('GLib does not read the entry')
info.launch([], None)
for _ in range(200):
    if os.path.exists(record):
        sys.exit(0)
    time.sleep(0.05)
sys.exit('the program did not run')
)";

} // namespace

class AutostartEntryTest final : public QObject {
    Q_OBJECT

private slots:
    void oddInstallPathsComeBackWhole_data();
    void oddInstallPathsComeBackWhole();
    void percentSignIsRefusedWithTheReason();
};

void AutostartEntryTest::oddInstallPathsComeBackWhole_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("qa");
    // systemd's generator cannot name a program whose path holds a backslash, however the entry is written: it
    // unescapes backslashes once more than the rule.
    QTest::addColumn<bool>("systemdReadsIt");
    QTest::newRow("plain") << "bin" << false << true;
    QTest::newRow("space") << "my programs" << true << true;
    QTest::newRow("dollar") << "cost$HOME${HOME}" << false << true;
    QTest::newRow("double quote") << "say \"hi\"" << false << true;
    QTest::newRow("backtick") << "run `id`" << true << true;
    QTest::newRow("apostrophe") << "Anna's tools" << false << true;
    QTest::newRow("non-ASCII") << "Ünïcødé 時間 😀" << false << true;
    QTest::newRow("shell characters") << "a&b;c|d<e>f(g)h*i?j#k=l~m" << false << true;
    QTest::newRow("all at once") << "a $b \"c\" `d` 'e' é" << true << true;
    QTest::newRow("backslash") << "back\\slash \\\\two" << false << false;
}

void AutostartEntryTest::percentSignIsRefusedWithTheReason()
{
    // GLib looks for the program before it undoes the doubled %%, systemd's generator never undoes it there, and a
    // single % starts a field code: no entry starts such a program, so none is written.
    QTemporaryDir root;
    QVERIFY(root.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root.filePath(QStringLiteral("config"))));
    const QString program = root.filePath(QStringLiteral("100% %f/horavel"));
    const AutostartEntry entry(false, program);
    QString error;
    QVERIFY(!entry.setEnabled(true, &error));
    QVERIFY2(error.contains(program) && error.contains(QStringLiteral("percent sign")), qPrintable(error));
    QCOMPARE(entry.unwritable(), error);
    QVERIFY(!QFile::exists(entry.path()));
    QVERIFY(AutostartEntry(false, root.filePath(QStringLiteral("bin/horavel"))).unwritable().isEmpty());
}

void AutostartEntryTest::oddInstallPathsComeBackWhole()
{
    QFETCH(QString, folder);
    QFETCH(bool, qa);
    QFETCH(bool, systemdReadsIt);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString config = root.filePath(QStringLiteral("config"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));

    // The program: a script that writes down the path it was started by and its arguments.
    const QString dir = root.filePath(folder);
    QVERIFY(QDir().mkpath(dir));
    const QString program = dir + QStringLiteral("/horavel");
    const QString record = root.filePath(QStringLiteral("called"));
    {
        QFile script(program);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nprintf '%s\\0' \"$0\" \"$@\" > \"$HORAVEL_CALLED\"\n");
        script.close();
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    const AutostartEntry entry(qa, program);
    QString error;
    QVERIFY2(entry.setEnabled(true, &error), qPrintable(error));
    QVERIFY(entry.path().startsWith(config));
    QStringList expected = {program};
    if (qa) expected << QStringLiteral("--qa");
    expected << QStringLiteral("--autostart");

    QProcess glib;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HORAVEL_CALLED"), record);
    glib.setProcessEnvironment(environment);
    glib.start(python, {QStringLiteral("-c"), QString::fromUtf8(glibLaunch), entry.path(), record});
    QVERIFY(glib.waitForFinished(30000));
    QVERIFY2(glib.exitCode() == 0, glib.readAllStandardError().constData());
    QFile called(record);
    QVERIFY(called.open(QIODevice::ReadOnly));
    QStringList arguments = QString::fromUtf8(called.readAll()).split(QChar(0));
    QCOMPARE(arguments.takeLast(), QString()); // after the last terminator
    QCOMPARE(arguments, expected);

    if (!QFile::exists(generator)) QSKIP("systemd's xdg-autostart generator is not installed (scripts/deps)");
    if (!systemdReadsIt) return;
    // The generator writes a unit only when it finds the program file the entry names: here only that one exists.
    const QString units = root.filePath(QStringLiteral("units"));
    QVERIFY(QDir().mkpath(units));
    QProcess systemd;
    environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_DIRS"), root.filePath(QStringLiteral("none")));
    environment.insert(QStringLiteral("SYSTEMD_LOG_LEVEL"), QStringLiteral("debug"));
    systemd.setProcessEnvironment(environment);
    systemd.start(generator, {units, units, units});
    QVERIFY(systemd.waitForFinished(30000));
    const QByteArray log = systemd.readAllStandardError();
    const QString unit = units + (qa ? QStringLiteral("/app-org.palix.Horavel.QA@autostart.service")
                                     : QStringLiteral("/app-org.palix.Horavel@autostart.service"));
    QVERIFY2(QFile::exists(unit), log.constData());
    QFile service(unit);
    QVERIFY(service.open(QIODevice::ReadOnly));
    const QByteArray text = service.readAll();
    QVERIFY2(text.contains(qa ? "--qa --autostart\n" : " --autostart\n"), text.constData());
}

QTEST_GUILESS_MAIN(AutostartEntryTest)
#include "AutostartEntryTest.moc"
