// The entry: one copy per user, the machine's backends, the application controller, and a clean end on quit,
// on SIGTERM, SIGINT and SIGHUP and when the desktop session ends.
#include "gui/AccessibleValue.h"
#include "gui/InterfaceSettings.h"
#include "platform/Clock.h"
#include "platform/DesktopSession.h"
#include "platform/PlatformFactory.h"
#include "platform/SingleInstance.h"
#include "platform/dbus/ControlBus.h"
#include "reports/BrowserImport.h"
#include "shell/ControlService.h"
#include "shell/Delegate.h"
#include "shell/DesktopMotion.h"
#include "shell/DialogFilePicker.h"
#include "shell/LaunchOptions.h"
#include "shell/TerminationSignals.h"
#include "workspace/PaneKit.h"

#include <QApplication>
#include <QDBusConnection>
#include <QFontMetrics>
#include <QIcon>
#include <QProcessEnvironment>
#include <QSessionManager>
#include <QTextStream>
#include <cstdlib>
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

horavel::Delegate* running = nullptr;

// Qt ends the process with exit() when the X server goes away (the desktop session ended without asking): the
// session is still closed and written.
void stopAtExit()
{
    if (running) running->terminate();
}

} // namespace

int main(int argc, char* argv[])
{
#ifdef __GLIBC__
    // malloc raises both thresholds as the program frees large blocks (images as windows resize, say), and then
    // keeps up to twice the largest such block free at the top of every thread's arena. The ledger's read has a
    // thread and an arena of its own: its freed buffers stayed resident for the life of the process. Fixed
    // thresholds keep blocks of a megabyte and more in maps of their own and return what an arena frees at its top.
    mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024);
#endif
    // --help and --version answer before the application object, which needs a display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const horavel::LaunchOptions early = horavel::LaunchOptions::parse(arguments);
    if (early.help || early.version) {
        QTextStream(stdout) << (early.help ? horavel::LaunchOptions::helpText()
                                           : QStringLiteral("horavel %1\n").arg(QStringLiteral(HORAVEL_VERSION)));
        return EXIT_SUCCESS;
    }

    // On GNOME and KDE the interface goes through XWayland, where the strip can keep its corner.
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (const QByteArray qpa = horavel::DesktopSession::fromEnvironment(environment).qtPlatform(environment);
        !qpa.isEmpty())
        qputenv("QT_QPA_PLATFORM", qpa);

    QApplication app(argc, argv);
    QApplication::setApplicationVersion(QStringLiteral(HORAVEL_VERSION));
    QApplication::setOrganizationName(horavel::InterfaceSettings::organization());
    // A StatusNotifier tray publishes the application's name as the item's title, which assistive technology reads:
    // the same text as the XEmbed icon's name. The settings file is named on its own (InterfaceSettings).
    QApplication::setApplicationName(QStringLiteral("Horavel by Palix"));
    QApplication::setDesktopFileName(horavel::ControlBus::desktopAppID());
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/horavel.svg")));
    horavel::pane::applyDarkTheme();
    horavel::installAccessibleValues();

    const horavel::LaunchOptions options = horavel::LaunchOptions::parse(app.arguments());
    if (!options.error.isEmpty())
        QTextStream(stderr) << "horavel: ignoring unknown argument " << options.error << Qt::endl;
    const bool qa = options.qa;
    horavel::InterfaceSettings::useQa(qa);

    // Before anything reads the ledger: a second copy asks the first to show itself and leaves.
    QString socketError;
    horavel::SingleInstance instance(horavel::SingleInstance::socketPath(qa, &socketError));
    switch (instance.claim()) {
    case horavel::SingleInstance::Role::secondary:
        return EXIT_SUCCESS;
    case horavel::SingleInstance::Role::unguarded:
        QTextStream(stderr) << "Horavel cannot make sure it runs only once: "
                            << (socketError.isEmpty() ? instance.errorString() : socketError) << Qt::endl;
        break;
    case horavel::SingleInstance::Role::primary:
        break;
    }

    // The ledger file is read on a thread of its own while the interface starts (the machine's backends and the
    // fonts, loaded by the first text measured); its history is made once the strip stands.
    auto ledger = horavel::Tracker::preload(qa);
    horavel::Platform platform = horavel::PlatformFactory::create();
    QFontMetrics(QApplication::font()).height();
    horavel::SystemClock clock;
    horavel::DialogFilePicker files;
    horavel::Delegate delegate(qa, {clock, *platform.frontmost, *platform.idle, files}, std::move(ledger));

    QObject::connect(&instance, &horavel::SingleInstance::showRequested, &delegate, &horavel::Delegate::showReports);
    // horavel-cli hands its imports to this copy, the only one that writes the ledger while it runs.
    instance.setImportHandler(
        [&delegate](const QByteArray& backup) -> horavel::SingleInstance::ImportAnswer {
            horavel::Tracker& tracker = delegate.tracker();
            tracker.ensureLoaded();
            if (tracker.blocked()) return {false, tracker.storageError()};
            const bool taken = tracker.importBackupBytes(backup);
            const QString detail = tracker.messageDetail();
            return {taken, detail.isEmpty() ? tracker.message() : tracker.message() + u'\n' + detail};
        },
        horavel::maxBackupBytes);
    // Shortcuts, status bars, launchers and horavel-cli reach the running copy on the session bus.
    horavel::ControlService control(delegate, clock);
    if (QString error; !control.publish(QDBusConnection::sessionBus(), qa, &error))
        QTextStream(stderr) << "Horavel cannot be controlled over D-Bus: " << error << Qt::endl;
    horavel::DesktopMotion motion(QDBusConnection::sessionBus());
    delegate.setReduceMotion(motion.reduced());
    QObject::connect(&motion, &horavel::DesktopMotion::changed, &delegate, &horavel::Delegate::setReduceMotion);

    horavel::TerminationSignals termination;
    QObject::connect(&termination, &horavel::TerminationSignals::received, &delegate, &horavel::Delegate::quit);
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &delegate,
                     [&delegate](QSessionManager&) { delegate.checkpoint(); });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, &horavel::Delegate::terminate);
    running = &delegate;
    std::atexit(stopAtExit);

    delegate.setStartedAtLogin(options.atLogin);
    delegate.launch(platform.events.get());
    const int status = QApplication::exec();
    delegate.terminate();
    running = nullptr;
    return status;
}
