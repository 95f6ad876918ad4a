// Showing a file in the file manager, against a stand-in file manager on a private dbus-daemon.
#include "gui/FileManager.h"
#include "gui/GuiTest.h"

#include <QDBusConnection>
#include <QDesktopServices>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace horavel;
using namespace horavel::testing;

namespace {

// A file manager on the bus: it notes what it was asked to show.
class FileManagerStandIn final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    QStringList shown;
    QString startupId = QStringLiteral("<none>");

public slots:
    Q_SCRIPTABLE void ShowItems(const QStringList& uris, const QString& id)
    {
        shown = uris;
        startupId = id;
    }
};

// What the desktop would open a folder with.
class FolderOpener final : public QObject {
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened << url; }
};

} // namespace

class FileManagerTest final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_daemon.start("dbus-daemon", {"--session", "--nofork", "--nopidfile", "--print-address"});
        QVERIFY(m_daemon.waitForStarted());
        QVERIFY(QTest::qWaitFor([&] { return m_daemon.canReadLine(); }, 5000));
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        QVERIFY(!m_address.isEmpty());
        QDesktopServices::setUrlHandler("file", &m_opener, "open");
        QVERIFY(m_folder.isValid());
    }

    void cleanupTestCase()
    {
        QDesktopServices::unsetUrlHandler("file");
        m_daemon.terminate();
        m_daemon.waitForFinished();
    }

    // The file itself goes to the file manager, as a URI (spaces and brackets escaped), and no folder opens.
    void theFileManagerShowsTheFile()
    {
        QDBusConnection manager = QDBusConnection::connectToBus(m_address, "manager");
        FileManagerStandIn standIn;
        QVERIFY(
            manager.registerObject("/org/freedesktop/FileManager1", &standIn, QDBusConnection::ExportScriptableSlots));
        QVERIFY(manager.registerService(FileManager::service));
        m_opener.opened.clear();

        const QString file = m_folder.filePath("ledger (this computer, 2026-12-18 04.34).json");
        FileManager::showItem(QDBusConnection::connectToBus(m_address, "program-a"), file);
        QTRY_COMPARE_WITH_TIMEOUT(standIn.shown, QStringList{QUrl::fromLocalFile(file).toString()}, 10000);
        QCOMPARE(standIn.startupId, QString());
        QVERIFY(standIn.shown.first().startsWith("file:///"));
        QVERIFY(m_opener.opened.isEmpty());

        manager.unregisterService(FileManager::service);
        QDBusConnection::disconnectFromBus("manager");
    }

    // Without a file manager on the bus, the file's folder opens instead.
    void withoutOneTheFolderOpens()
    {
        m_opener.opened.clear();
        const QString file = m_folder.filePath("kept.json");
        FileManager::showItem(QDBusConnection::connectToBus(m_address, "program-b"), file);
        QTRY_COMPARE_WITH_TIMEOUT(m_opener.opened, QList<QUrl>{QUrl::fromLocalFile(m_folder.path())}, 10000);
    }

private:
    QProcess m_daemon;
    QString m_address;
    QTemporaryDir m_folder;
    FolderOpener m_opener;
};

HORAVEL_GUI_TEST_MAIN(FileManagerTest)
#include "FileManagerTest.moc"
